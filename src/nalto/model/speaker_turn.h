#pragma once
// One turn of one voice as the diarizer hears it in the remote recording. A plain value.

#include <QString>

struct SpeakerTurn {
    double start = 0; // seconds from the start of the file
    double end = 0;
    QString speaker;  // the voice's label, "Speaker " and a number

    friend bool operator==(const SpeakerTurn&, const SpeakerTurn&) = default;
};
