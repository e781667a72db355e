#pragma once

// PipeWire handles owned by std::unique_ptr, and readers for the properties of registry objects.
// Private to the PipeWire backend: it brings in PipeWire's own headers.

#include <QtGlobal>
#include <memory>
#include <optional>
#include <pipewire/pipewire.h>
#include <string>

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

using Loop = std::unique_ptr<pw_thread_loop, LoopDeleter>;
using Context = std::unique_ptr<pw_context, ContextDeleter>;
using Core = std::unique_ptr<pw_core, CoreDeleter>;
using StreamHandle = std::unique_ptr<pw_stream, StreamDeleter>;
template <typename T> using Proxy = std::unique_ptr<T, ProxyDeleter<T>>;

// The value of `key`, if the properties carry it.
std::optional<std::string> lookup(const spa_dict* props, const char* key);
// A whole decimal number, or nothing for text that is not one.
std::optional<qint32> number(const std::optional<std::string>& text);
// A process id as a property gives it; 0 and negative values name no process.
std::optional<qint32> processId(const spa_dict* props, const char* key);

} // namespace pipewire
