#pragma once
// One whole summary run, from a meeting's rendered transcript to its SummaryRun: the instructions and
// the first prompt, the first reply's commitments checked against the transcript between the turns and
// listed in the second prompt, the title prompt for a meeting that still has its automatic title, and
// the replies read back. The orchestrator's summary pass and the summaries self-test both run it.

#include "nalto/model/transcription_locale.h"
#include "nalto/summaries/summarizer.h"
#include "nalto/summaries/summary_prompt.h"
#include "nalto/summaries/summary_run.h"

#include <stop_token>

struct SummaryRequest {
    SummaryPrompt::Transcript transcript; // the meeting's turns as the model reads them
    QString meetingTitle;
    TranscriptionLocale language = TranscriptionLocale::automatic; // the language the prompts ask for
    bool asksForTitle = false; // the meeting still has its automatic title
};

// Blocks while the summarizer runs; for a worker thread. A second reply that holds no summary fails
// the run with SummaryText's sentence (kind notASummary); a title reply that gives no usable title
// leaves the title out.
brisko::Result<SummaryRun, SummarizerError> runSummary(Summarizer& summarizer, const SummaryRequest& request,
                                                       std::stop_token stop = {});
