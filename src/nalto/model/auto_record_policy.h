#pragma once
// The thresholds and counters of automatic recording: three polls in a row that see a meeting app
// holding the microphone start a recording, eight polls in a row without one stop a recording that
// was started automatically.

struct AutoRecordPolicy {
    int startAfterPolls = 3;
    int stopAfterPolls = 8;
    int positivePolls = 0;
    int negativePolls = 0;
    bool autoRecording = false;

    friend bool operator==(const AutoRecordPolicy&, const AutoRecordPolicy&) = default;
};
