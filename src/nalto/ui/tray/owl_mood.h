#pragma once
// What the tray's owl shows: asleep (eyes closed) while nothing happens, watching (eyes open) while a
// call is recorded, paused or not, thinking (squinting, now and then blinking) while finished calls
// are still being transcribed. The summary and on-screen queues play no part.

#include "nalto/model/recording_phase.h"

namespace nalto::ui {

enum class OwlMood { asleep, watching, thinking };

inline OwlMood owlMood(const RecordingPhase& phase, bool processingQueueEmpty)
{
    if (phase.isRecording())
        return OwlMood::watching;
    return processingQueueEmpty ? OwlMood::asleep : OwlMood::thinking;
}

} // namespace nalto::ui
