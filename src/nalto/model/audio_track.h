#pragma once
// The two tracks of a recording, stored and encoded as "mic" and "remote".

#include <QString>

#include <array>
#include <optional>

enum class AudioTrack { Mic, Remote };

constexpr std::array<AudioTrack, 2> allAudioTracks{AudioTrack::Mic, AudioTrack::Remote};

QString rawValue(AudioTrack track);
// Exactly "mic" or "remote"; any other text (also "Remote") is none.
std::optional<AudioTrack> audioTrackFromRaw(const QString& raw);
