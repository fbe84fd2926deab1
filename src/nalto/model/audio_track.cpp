#include "nalto/model/audio_track.h"

QString rawValue(AudioTrack track)
{
    return track == AudioTrack::Mic ? QStringLiteral("mic") : QStringLiteral("remote");
}

std::optional<AudioTrack> audioTrackFromRaw(const QString& raw)
{
    if (raw == u"mic")
        return AudioTrack::Mic;
    if (raw == u"remote")
        return AudioTrack::Remote;
    return std::nullopt;
}
