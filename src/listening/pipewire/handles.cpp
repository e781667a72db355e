/*
 * Copies PipeWire's C property lists into plain values and describes signed 16-bit audio as a
 * format pod.
 */
#include "listening/pipewire/handles.h"

#include <spa/param/audio/format-utils.h>

namespace pipewire {

Properties propertiesOf(const spa_dict* dict)
{
    Properties properties;
    if (!dict)
        return properties;
    const spa_dict_item* item = nullptr;
    spa_dict_for_each(item, dict)
    {
        // Items lacking a key or a value are skipped; of two items with the same key, the later
        // one wins.
        if (item->key && item->value)
            properties.insert_or_assign(item->key, item->value);
    }
    return properties;
}

const spa_pod* rawFormat(spa_pod_builder& builder, uint32_t rate, uint32_t channels)
{
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_S16;
    info.rate = rate;
    info.channels = channels;
    if (channels == 1) {
        info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    } else {
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
    }
    // The pod lives in the builder's buffer, so that buffer must outlast its use.
    return spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info);
}

} // namespace pipewire
