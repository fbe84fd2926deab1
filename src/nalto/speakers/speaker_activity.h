#pragma once
// One change of who is speaking, read from the meeting window while recording.

#include <QString>

struct SpeakerActivity {
    double at = 0;   // seconds since the recording started
    QString name;    // the participant's name as the window shows it
    bool speaking = false;

    friend bool operator==(const SpeakerActivity&, const SpeakerActivity&) = default;
};
