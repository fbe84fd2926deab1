#pragma once
// What this folder's PipeWire code shares: the error for a failed call, and the setting up and taking
// down of the capture and playback streams. For this folder's sources only, as it includes PipeWire
// headers. The stream calls run under the loop lock.

#include "platform/audio/pipewire_connection.h"

#include <pipewire/pipewire.h>
#include <spa/pod/builder.h>

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace platform::audio {

// The error for a negative errno-style result, with the system's text for it.
PipeWireError pipeWireError(int res);

// The properties of an audio stream of `category` ("Capture", "Playback") and `role`, with `name` as
// its node and media name, aimed at `target` (a node name or serial) unless that is empty.
pw_properties* audioStreamProperties(const char* category, const char* role, const QByteArray& name,
                                     const QString& target);

// The one format the streams offer: interleaved 32-bit float at `rate` with `channels`, positioned as
// mono or front left and right for one or two channels.
const spa_pod* floatFormat(spa_pod_builder& builder, uint32_t rate, uint32_t channels);

// Disconnects and destroys the stream and removes its listener. Disconnecting waits until the data
// thread has left the stream's node, so the listener goes only after the last process callback.
void destroyStream(pw_stream*& stream, spa_hook& listener);

} // namespace platform::audio
