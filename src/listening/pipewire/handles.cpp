#include "listening/pipewire/handles.h"

#include <charconv>

namespace pipewire {

std::optional<std::string> lookup(const spa_dict* props, const char* key)
{
    if (!props)
        return std::nullopt;
    if (const char* value = spa_dict_lookup(props, key))
        return std::string(value);
    return std::nullopt;
}

std::optional<qint32> number(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    qint32 value = 0;
    const char* end = text->data() + text->size();
    auto [at, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc() || at != end)
        return std::nullopt;
    return value;
}

std::optional<qint32> processId(const spa_dict* props, const char* key)
{
    auto value = number(lookup(props, key));
    if (value && *value > 0)
        return value;
    return std::nullopt;
}

} // namespace pipewire
