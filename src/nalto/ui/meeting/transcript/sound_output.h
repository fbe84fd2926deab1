#pragma once
// The app's sound output for the transcript player: the audio file's bytes decoded in memory, played
// once through a PipeWire stream to the default sink (or the node named `target`) over one connection
// made on first use.

#include "nalto/ui/meeting/transcript/transcript_player.h"

namespace nalto::ui {

SoundOutput pipeWireSoundOutput(const QString& target = {});

} // namespace nalto::ui
