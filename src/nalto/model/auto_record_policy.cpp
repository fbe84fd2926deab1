#include "nalto/model/auto_record_policy.h"

AutoRecordPolicy::Decision AutoRecordPolicy::observe(bool appHoldsMic, bool isRecording)
{
    if (appHoldsMic && isRecording) {
        positivePolls = 0;
        if (autoRecording)
            negativePolls = 0;
        return Decision::none;
    }
    if (appHoldsMic) {
        // An app on the microphone with nothing recording: whatever recorded before is over.
        autoRecording = false;
        negativePolls = 0;
        positivePolls += 1;
        if (positivePolls < startAfterPolls)
            return Decision::none;
        positivePolls = 0;
        autoRecording = true;
        return Decision::start;
    }
    if (!isRecording) {
        positivePolls = 0;
        negativePolls = 0;
        autoRecording = false;
        return Decision::none;
    }
    positivePolls = 0;
    // A recording started by hand is left alone.
    if (!autoRecording)
        return Decision::none;
    negativePolls += 1;
    if (negativePolls < stopAfterPolls)
        return Decision::none;
    negativePolls = 0;
    autoRecording = false;
    return Decision::stop;
}
