#pragma once
// --summary-test <copy of a meeting store> <meeting id> [model folder]: runs the two-pass summary on
// one meeting of a store copy and writes everything the model said, and what the app would store and
// show, to "summary-test.md". The copy is opened for reading only and the app's own store is refused,
// however it is named; the summary fields change in memory only and are rolled back.

#include "nalto/summaries/local_model.h"
#include "nalto/summaries/summarizer.h"
#include "nalto/summaries/summary_prompt.h"
#include "nalto/summaries/summary_run.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class UserDefaults;
}

namespace TapSelfTest {

std::optional<int> summaryTestIfRequested(const QStringList& arguments, platform::UserDefaults& defaults);

struct SummaryTestEnvironment {
    QString liveStore;    // the app's own store file
    QString modelsFolder; // the data root's Models folder
    platform::UserDefaults* defaults = nullptr; // "summaryModel" and the user's name
    // The summarizer over a model file; LlamaSummarizer in the app.
    std::function<std::unique_ptr<Summarizer>(const QString& modelFile,
                                                                const LocalModel& entry)>
        summarizer;
};

// The catalogue entry "summaryModel" names, else the "qwen3.5-9b" entry.
LocalModel summaryTestModel(const platform::UserDefaults& defaults);

// The whole test on the arguments after the flag; `done` gets the report text, on this thread's loop.
// What it returns holds the run until `done` has been called.
std::shared_ptr<void> runSummaryTest(const QStringList& arguments, const SummaryTestEnvironment& environment,
                                     std::function<void(const QString& report)> done);

// The report of a run that gave a summary.
QString summaryTestReport(const QString& meetingTitle, qint64 seconds,
                          const SummaryPrompt::Transcript& transcript,
                          const SummaryRun& run, const QString& stored, const QString& shown);

} // namespace TapSelfTest
