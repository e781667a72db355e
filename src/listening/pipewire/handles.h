#pragma once

// PipeWire handles owned by std::unique_ptr, listener hooks and loop sources that take
// themselves away, the properties of registry objects as plain values, and the one raw audio
// format we speak. Private to the PipeWire backend: it brings in PipeWire's own headers.

#include "listening/pipewire/graph.h"

#include <memory>
#include <pipewire/pipewire.h>

struct spa_pod;
struct spa_pod_builder;

namespace pipewire {

struct LoopDeleter {
    void operator()(pw_thread_loop* loop) const { pw_thread_loop_destroy(loop); }
};
struct ContextDeleter {
    void operator()(pw_context* context) const { pw_context_destroy(context); }
};
struct CoreDeleter {
    void operator()(pw_core* core) const { pw_core_disconnect(core); }
};
template <typename T> struct ProxyDeleter {
    void operator()(T* proxy) const { pw_proxy_destroy(reinterpret_cast<pw_proxy*>(proxy)); }
};
struct StreamDeleter {
    void operator()(pw_stream* stream) const { pw_stream_destroy(stream); }
};
// A source on a loop is destroyed through that loop.
struct SourceDeleter {
    pw_loop* loop = nullptr;
    void operator()(spa_source* source) const { pw_loop_destroy_source(loop, source); }
};

using Loop = std::unique_ptr<pw_thread_loop, LoopDeleter>;
using Context = std::unique_ptr<pw_context, ContextDeleter>;
using Core = std::unique_ptr<pw_core, CoreDeleter>;
using StreamHandle = std::unique_ptr<pw_stream, StreamDeleter>;
using Source = std::unique_ptr<spa_source, SourceDeleter>;
template <typename T> using Proxy = std::unique_ptr<T, ProxyDeleter<T>>;

// A listener hook that leaves its object's list when it goes. It must go before that object,
// so it is declared after it.
class Hook {
public:
    Hook() = default;
    ~Hook()
    {
        if (spa_list_is_initialized(&m_hook.link))
            spa_hook_remove(&m_hook);
    }
    Hook(const Hook&) = delete;
    Hook& operator=(const Hook&) = delete;
    spa_hook* get() { return &m_hook; }

private:
    spa_hook m_hook{};
};

// The properties as plain values; empty for none.
Properties propertiesOf(const spa_dict* dict);

// 16-bit interleaved samples at `rate`: one channel (mono) or two (front left and right).
const spa_pod* rawFormat(spa_pod_builder& builder, uint32_t rate, uint32_t channels);

} // namespace pipewire
