#include "platform/audio/pipewire_parts.h"

#include <spa/param/audio/format-utils.h>
#include <spa/utils/result.h>

namespace platform::audio {

PipeWireError pipeWireError(int res)
{
    return {res, QString::fromUtf8(spa_strerror(res))};
}

pw_properties* audioStreamProperties(const char* category, const char* role, const QByteArray& name,
                                     const QString& target)
{
    pw_properties* props =
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, category, PW_KEY_MEDIA_ROLE, role, nullptr);
    pw_properties_set(props, PW_KEY_NODE_NAME, name.constData());
    pw_properties_set(props, PW_KEY_MEDIA_NAME, name.constData());
    if (!target.isEmpty())
        pw_properties_set(props, PW_KEY_TARGET_OBJECT, target.toUtf8().constData());
    return props;
}

const spa_pod* floatFormat(spa_pod_builder& builder, uint32_t rate, uint32_t channels)
{
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = rate;
    info.channels = channels;
    if (channels == 1) {
        info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    } else if (channels == 2) {
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
    }
    return spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info);
}

void destroyStream(pw_stream*& stream, spa_hook& listener)
{
    pw_stream_disconnect(stream);
    spa_hook_remove(&listener);
    pw_stream_destroy(stream);
    stream = nullptr;
}

} // namespace platform::audio
