#include "nalto/selftest/summary_test.h"

#include "nalto/files/data_directory.h"
#include "nalto/selftest/tap_self_test.h"
#include "nalto/store/meeting_schema.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/session_store.h"
#include "nalto/summaries/llama_summarizer.h"
#include "nalto/summaries/summary_model.h"
#include "nalto/summaries/summary_runner.h"
#include "nalto/summaries/summary_text.h"
#include "nalto/system/app_settings.h"

#include "platform/defaults/user_defaults.h"
#include "platform/objectstore/container.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

namespace TapSelfTest {


namespace {

QString fileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

// The model file of a folder given on the command line: its GGUF file, the first by name that is not
// a vision projector; the folder itself when it holds none, so that loading says what is wrong.
QString modelFileIn(const QString& folder)
{
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.gguf")}, QDir::Files, QDir::Name);
    for (const QString& file : files)
        if (!file.startsWith(u"mmproj"))
            return QDir(folder).filePath(file);
    return folder;
}

// What the run holds from the store's opening to the report.
struct SummaryTestRun {
    std::unique_ptr<objectstore::Container> container;
    std::unique_ptr<SessionStore> store;
    std::shared_ptr<MeetingSession> meeting;
    SummaryPrompt::Transcript transcript;
    std::unique_ptr<Summarizer> summarizer;
    SummaryRequest request;
    std::chrono::steady_clock::time_point started;
    std::unique_ptr<QThread> worker;
    QObject receiver; // where the run's result comes back to
};

QString failed(const QString& sentence)
{
    return QStringLiteral("Failed: ") + sentence + u'\n';
}

} // namespace

LocalModel summaryTestModel(const platform::UserDefaults& defaults)
{
    if (auto entry = LocalModel::model(AppSettings::summaryModel(defaults)))
        return *entry;
    return *LocalModel::model(QStringLiteral("qwen3.5-9b"));
}

QString summaryTestReport(const QString& meetingTitle, qint64 seconds, const SummaryPrompt::Transcript& transcript,
                          const SummaryRun& run, const QString& stored, const QString& shown)
{
    QStringList tokens = transcript.tokens.keys();
    std::sort(tokens.begin(), tokens.end());
    QStringList checked;
    for (const Commitments::Item& item : run.commitments)
        checked << QStringLiteral("- %1 | %2 | [%3] %4").arg(item.owner, item.task, item.time, item.quote);
    return QStringLiteral("<!-- ") + meetingTitle + QStringLiteral(": %1 s, tokens ").arg(seconds) + quotedList(tokens) +
           QStringLiteral(", hints ") + quotedList(transcript.header) + QStringLiteral(" -->\n\n") +
           QStringLiteral("# Commitments as written\n\n") + run.commitmentsReply +
           QStringLiteral("\n\n# Commitments checked\n\n") + checked.join(u'\n') + QStringLiteral("\n\n") +
           QStringLiteral("# Second reply\n\n") + run.reply + QStringLiteral("\n\n# Title\n\n") +
           run.title.value_or(QStringLiteral("(none)")) + QStringLiteral("\n\n# As stored\n\n") + stored +
           QStringLiteral("\n\n# As shown\n\n") + shown + u'\n';
}

std::shared_ptr<void> runSummaryTest(const QStringList& arguments, const SummaryTestEnvironment& environment,
                                     std::function<void(const QString& report)> done)
{
    auto run = std::make_shared<SummaryTestRun>();
    const auto fail = [&done](const QString& sentence) { done(failed(sentence)); };

    if (arguments.size() < 2) {
        fail(QStringLiteral("The summary test needs the path of a copy of the meeting store and a meeting\u2019s "
                            "identifier."));
        return run;
    }
    const QUuid id = QUuid::fromString(arguments[1]);
    if (id.isNull() || arguments[1].size() != 36) {
        fail(QStringLiteral("\u201c%1\u201d isn\u2019t a meeting\u2019s identifier.").arg(arguments[1]));
        return run;
    }
    // The app's own store is refused under any name: a link, another path, a mount. Only a file that
    // exists is opened, and only for reading.
    const QString path = arguments[0];
    const std::filesystem::path given(QFile::encodeName(path).toStdString());
    std::error_code error;
    if (!std::filesystem::exists(given, error)) {
        fail(QStringLiteral("The file \u201c%1\u201d doesn\u2019t exist.").arg(fileName(path)));
        return run;
    }
    if (std::filesystem::equivalent(given, std::filesystem::path(QFile::encodeName(environment.liveStore).toStdString()),
                                    error)) {
        fail(QStringLiteral("\u201c%1\u201d is the app\u2019s own meeting store, which the summary test doesn\u2019t "
                            "use; give it a copy.")
                 .arg(fileName(path)));
        return run;
    }
    auto opened = objectstore::Container::open(path, makeMeetingSchema(), {.readOnly = true});
    if (!opened) {
        fail(opened.error().description());
        return run;
    }
    run->container = std::move(opened).value();
    run->store = std::make_unique<SessionStore>(run->container->mainContext());
    auto meeting = run->store->reads().session(id);
    if (!meeting) {
        fail(meeting.error().description());
        return run;
    }
    run->meeting = *meeting;
    if (!run->meeting) {
        fail(QStringLiteral("No meeting with the identifier %1 is in \u201c%2\u201d.")
                 .arg(id.toString(QUuid::WithoutBraces).toUpper(), fileName(path)));
        return run;
    }

    const LocalModel entry = summaryTestModel(*environment.defaults);
    QString modelFile;
    if (arguments.size() == 2) {
        const auto folder = SummaryModel::directory(environment.modelsFolder, entry);
        const auto repository = SummaryModel::publishedRepository(entry);
        if (!folder || folder->isEmpty() || !repository) {
            fail(message(SummaryError::modelMissing));
            return run;
        }
        modelFile = QDir(*folder).filePath(repository->modelFile);
    } else {
        modelFile = modelFileIn(arguments[2]);
    }

    run->transcript = SummaryPrompt::transcript(SessionReads::mergedSegments(*run->meeting),
                                                run->meeting->speakerNames(), AppSettings::userName(*environment.defaults));
    run->started = std::chrono::steady_clock::now();
    run->summarizer = environment.summarizer(modelFile, entry);
    run->request.transcript = run->transcript;
    run->request.meetingTitle = run->meeting->title();
    run->request.language = run->meeting->effectiveLocale().value_or(run->meeting->locale());
    run->request.asksForTitle = true;

    // The model runs beside the loop; the summary fields change back here, with nothing in between that
    // could save, and are rolled back before the report goes.
    SummaryTestRun* r = run.get();
    r->worker.reset(QThread::create([r, done] {
        auto result = runSummary(*r->summarizer, r->request);
        QMetaObject::invokeMethod(
            &r->receiver,
            [r, done, result = std::move(result)] {
                if (!result) {
                    done(failed(result.error().message));
                    return;
                }
                const auto stored = SummaryText::summary(result->reply, result->commitments);
                if (!stored) {
                    done(failed(SummaryText::message(stored.error())));
                    return;
                }
                const qint64 seconds = secondsSince(r->started);
                r->meeting->setSummaryMarkdown(*stored);
                r->meeting->setSummaryTokens(r->transcript.tokens);
                const QString shown = r->meeting->summaryWithNames(QStringLiteral("Me")).value_or(QString());
                const QString report = summaryTestReport(r->meeting->title(), seconds, r->transcript, *result,
                                                         *stored, shown);
                r->container->mainContext().rollback();
                done(report);
            },
            Qt::QueuedConnection);
    }));
    r->worker->start();
    // The worker goes before what it uses.
    return std::shared_ptr<void>(run.get(), [run](void*) mutable {
        if (run->worker)
            run->worker->wait();
        run.reset();
    });
}

std::optional<int> summaryTestIfRequested(const QStringList& arguments, platform::UserDefaults& defaults)
{
    const auto rest = argumentsAfter(arguments, QStringLiteral("--summary-test"));
    if (!rest)
        return std::nullopt;
    const QString reportPath = reportLocation(QStringLiteral("summary-test.md"));
    return runOnMainLoop([rest = *rest, reportPath, &defaults](std::function<void(int)> done) -> std::shared_ptr<void> {
        SummaryTestEnvironment environment;
        environment.liveStore = DataDirectory::storeURL();
        environment.modelsFolder = DataDirectory::modelsURL();
        environment.defaults = &defaults;
        environment.summarizer = [](const QString& modelFile, const LocalModel& entry) -> std::unique_ptr<Summarizer> {
            return std::make_unique<LlamaSummarizer>(modelFile, entry.displayName, entry.family);
        };
        return runSummaryTest(rest, environment, [reportPath, done](const QString& report) {
            done(writeReport(report, reportPath, 0));
        });
    });
}

} // namespace TapSelfTest
