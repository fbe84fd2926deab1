#pragma once
// The thresholds and counters of automatic recording: three polls in a row that see a meeting app
// holding the microphone start a recording, eight polls in a row without one stop a recording that
// was started automatically. A recording started by hand is never stopped by it.

struct AutoRecordPolicy {
    int startAfterPolls = 3;
    int stopAfterPolls = 8;
    int positivePolls = 0;
    int negativePolls = 0;
    bool autoRecording = false;

    // What one poll asks for. `start` is for the meeting app the poll saw holding the microphone: the
    // caller starts the recording with that app's capture target.
    enum class Decision { none, start, stop };

    // Feeds one poll: whether a meeting app holds the microphone, and whether a recording runs.
    Decision observe(bool appHoldsMic, bool isRecording);

    friend bool operator==(const AutoRecordPolicy&, const AutoRecordPolicy&) = default;
};
