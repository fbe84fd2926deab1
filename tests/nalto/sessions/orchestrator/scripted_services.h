#pragma once
// The scripted services that the recording coordinator and each of its parts are made with in tests: a
// summary model whose summarizer answers from a script, a power source the test switches, call
// reminders and live models that trace what they are asked, a collector that keeps the measured
// steps, and an on-screen model loader that writes a fact for each slide it recognises; and the
// fixture that holds them over a real store file and a settings file in the test's private data root.
#include "../../store/session_store_fixture.h"
#include "base/uuid_text.h"
#include "log_capture.h"
#include "nalto/files/audio_key.h"
#include "nalto/files/audio_seal.h"
#include "nalto/files/data_directory.h"
#include "nalto/onscreen/on_screen_reader.h"
#include "nalto/onscreen/on_screen_run.h"
#include "nalto/attachments/session_attachments.h"
#include "nalto/sessions/orchestrator/meeting_passes.h"
#include "nalto/sessions/orchestrator/orchestrator_services.h"
#include "nalto/summaries/summary_run.h"
#include "platform/defaults/user_defaults.h"
#include "services.h"
#include "settings_file.h"
#include "slide_image.h"
#include "task_wait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTest>
#include <QSignalSpy>

#include <algorithm>
#include <atomic>
#include <future>
#include <iterator>
#include <mutex>
#include <string>

class CalendarService;

namespace orchestratortest {

using Kind = SummaryModel::State::Kind;
using PassStatus = MeetingPasses::PassStatus;
using Trace = std::shared_ptr<std::vector<std::string>>;
namespace SA = SessionAttachments;

// A point a worker waits at until the test lets it go; the test can see that it arrived.
struct Hold {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> arrived = false;
    void wait()
    {
        arrived = true;
        released.wait();
    }
};

// Waits on the main thread, serving its events (and sleeping, not spinning, while none come), until
// `condition` holds.
inline bool serveUntil(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 20000);
}

// What the scripted model answers, shared by every summarizer it hands out.
struct SummaryScript {
    QString second = QStringLiteral("## Overview\nPricing was agreed.");
    QString title = QStringLiteral("Pricing review");
    std::optional<SummarizerError> failWith;
    std::optional<QString> titlePrompt; // the title prompt of the last run, when it had one
    int runs = 0;
    Hold* hold = nullptr;
};

class ScriptedSummarizer : public Summarizer {
public:
    explicit ScriptedSummarizer(std::shared_ptr<SummaryScript> script) : m_script(std::move(script)) {}
    QString modelName() const override { return QStringLiteral("Scripted 9B"); }
    LocalModel::Family family() const override { return LocalModel::Family::qwen; }
    brisko::Result<Replies, SummarizerError> run(const QString&, const QString&,
                                                  const std::function<QString(const QString&)>& followUp,
                                                  const std::optional<QString>& titlePrompt, std::stop_token) override
    {
        ++m_script->runs;
        m_script->titlePrompt = titlePrompt;
        if (m_script->hold)
            m_script->hold->wait();
        if (m_script->failWith)
            return brisko::fail(*m_script->failWith);
        (void)followUp(QStringLiteral("- None"));
        Replies replies{QStringLiteral("- None"), m_script->second, std::nullopt, {}};
        if (titlePrompt)
            replies.title = m_script->title;
        return replies;
    }

private:
    std::shared_ptr<SummaryScript> m_script;
};

class ScriptedSummaryModel : public CoordinatorSummaryModel {
public:
    ScriptedSummaryModel(Trace trace, Kind state, bool installed, std::shared_ptr<SummaryScript> script)
        : m_trace(std::move(trace)), m_state(state), m_installed(installed), m_script(std::move(script))
    {
    }
    Kind state() const override { return m_state; }
    void download() override { m_trace->push_back("download"); }
    void setOnReady(std::function<void()>) override {}
    std::optional<LocalModel> modelInUse() const override
    {
        return m_installed ? LocalModel::model(QStringLiteral("qwen3.5-9b")) : std::nullopt;
    }
    std::optional<ModelFiles> files(const LocalModel&) const override
    {
        if (!m_installed)
            return std::nullopt;
        return ModelFiles{QStringLiteral("/models/qwen"), QStringLiteral("model.gguf"), {}};
    }
    std::unique_ptr<Summarizer> summarizer() const override
    {
        return m_installed ? std::make_unique<ScriptedSummarizer>(m_script) : nullptr;
    }

private:
    Trace m_trace;
    Kind m_state;
    bool m_installed;
    std::shared_ptr<SummaryScript> m_script;
};

struct PowerState {
    bool hasBattery = true;
    bool onBattery = false;
};

class ScriptedPower : public CoordinatorPowerSource {
public:
    explicit ScriptedPower(std::shared_ptr<PowerState> state) : m_state(std::move(state)) {}
    bool onBattery() const override { return m_state->onBattery; }
    bool hasBattery() const override { return m_state->hasBattery; }
    void setOnChange(std::function<void()>) override {}

private:
    std::shared_ptr<PowerState> m_state;
};

class TracedReminders : public CoordinatorCallReminders {
public:
    explicit TracedReminders(Trace trace) : m_trace(std::move(trace)) {}
    void startObserving() override {}
    void restart() override { m_trace->push_back("restartReminders"); }

private:
    Trace m_trace;
};

class TracedLiveModels : public CoordinatorLiveModels {
public:
    explicit TracedLiveModels(Trace trace) : m_trace(std::move(trace)) {}
    void prepare(std::vector<TranscriptionLocale> languages, std::function<bool()>, bool live) override
    {
        m_trace->push_back("prepare " + std::to_string(languages.size()) + (live ? " live" : ""));
    }
    void resume() override {}
    void cancel() override {}

private:
    Trace m_trace;
};

// What the collector was handed, with sharing on.
struct Collected {
    std::vector<brisko::diagnostics::MetricStep> steps;
    std::optional<brisko::diagnostics::MetricAttachments> attachments;
};

class CollectingPerformance : public CoordinatorPerformance {
public:
    explicit CollectingPerformance(std::shared_ptr<Collected> into) : m_into(std::move(into)) {}
    bool measuring() const override { return true; }
    void record(const brisko::diagnostics::MetricStep& step, const QUuid&) override { m_into->steps.push_back(step); }
    void record(const brisko::diagnostics::StepLog* log, const QUuid&) override
    {
        if (log)
            std::ranges::copy(log->recorded(), std::back_inserter(m_into->steps));
    }
    std::optional<bool> presentation(const QUuid&) const override { return std::nullopt; }
    void setSpeakers(const QUuid&, const brisko::diagnostics::MetricSpeakers&) override {}
    void setAttachments(const QUuid&, const brisko::diagnostics::MetricAttachments& figures) override
    {
        m_into->attachments = figures;
    }
    void submitReport(const MeetingSession&) override {}
    void discard(const QUuid&) override {}

private:
    std::shared_ptr<Collected> m_into;
};

// A fact for each slide that shows "Atlas" or "Billing"; none for the others.
inline brisko::Result<QString, platform::llm::Error> factPerSlide(const OnScreenRun::ChatRequest& request)
{
    if (request.prompt.contains(QStringLiteral("| Atlas")))
        return QStringLiteral("ADDED:\n- The Atlas roadmap lists Phase 2 with owner Dana.");
    if (request.prompt.contains(QStringLiteral("| Billing")))
        return QStringLiteral("ADDED:\n- The Billing migration is in progress.");
    return QStringLiteral("ADDED:\n- None");
}

class ScriptedText : public OnScreenRun::ChatModel {
public:
    ScriptedText(std::function<void()> before) : m_before(std::move(before)) {}
    brisko::Result<QString, platform::llm::Error> reply(const OnScreenRun::ChatRequest& request) override
    {
        if (m_before)
            m_before();
        return factPerSlide(request);
    }

private:
    std::function<void()> m_before;
};

class ScriptedLoader : public OnScreenRun::ModelLoader {
public:
    std::atomic<int> textLoads = 0;
    std::function<void()> beforeEachPrompt; // runs on the reader's thread

    brisko::Result<std::unique_ptr<OnScreenRun::VisionModel>, platform::llm::Error> loadVision(const ModelFiles&) override
    {
        return brisko::fail(platform::llm::Error{platform::llm::Error::Kind::missingFile, "No vision model here."});
    }
    brisko::Result<std::unique_ptr<OnScreenRun::ChatModel>, platform::llm::Error> loadText(const ModelFiles&) override
    {
        ++textLoads;
        return std::unique_ptr<OnScreenRun::ChatModel>(std::make_unique<ScriptedText>(beforeEachPrompt));
    }
};

inline QByteArray slide(const QStringList& lines)
{
    return testsupport::slidePng(lines);
}

// A slide shown at `offset` seconds into the meeting (taken at `taken`), attached to it and sealed
// with `key` in the attachments folder, as the recorder keeps one. Not saved.
inline std::shared_ptr<MeetingAttachment> attachSlide(const std::shared_ptr<MeetingSession>& meeting, double offset,
                                                      const QDateTime& taken, const QStringList& lines,
                                                      const AudioSeal::Key& key)
{
    const QByteArray bytes = slide(lines);
    auto a = std::make_shared<MeetingAttachment>(
        QUuid::createUuid(), QStringLiteral("slide.png"), QStringLiteral("public.png"), AttachmentKind::Image,
        bytes.size(), QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()), taken);
    a->setOffset(offset);
    a->setSession(meeting);
    auto sealed = AudioSeal::seal(bytes, key, 65536);
    EXPECT_TRUE(sealed.ok());
    EXPECT_TRUE(SA::writeSealed(*sealed, SA::fileURL(a->id(), meeting->id(), DataDirectory::attachmentsURL(), SA::FileRole::Copy),
                                true)
                    .ok());
    return a;
}

inline int revisionsOf(const MeetingSession& meeting, const QString& field)
{
    int n = 0;
    for (const auto& r : meeting.revisions())
        n += r->fieldRaw() == field ? 1 : 0;
    return n;
}


// The store file, the settings file and the scripted services, for the coordinator or one of its parts
// to be made with.
class ServicesFixture : public SessionStoreFixture {
protected:
    void SetUp() override
    {
        SessionStoreFixture::SetUp();
        settingsPath = testsupport::freshDir() + QStringLiteral("/settings.conf");
        ASSERT_TRUE(DataDirectory::prepare(DataDirectory::root()).ok());
    }

    // The settings file holds exactly `settings`; read afresh.
    platform::UserDefaults& writeSettings(const QByteArray& settings)
    {
        defaults.reset();
        EXPECT_TRUE(testsupport::writeSettingsFile(settingsPath, settings));
        defaults = std::make_unique<platform::UserDefaults>(settingsPath);
        return *defaults;
    }

    std::shared_ptr<MeetingSession> spokenMeeting()
    {
        return finishedMeeting({{5, AudioTrack::Remote, QStringLiteral("Speaker 1"), QStringLiteral("The price is agreed.")},
                                {9, AudioTrack::Mic, QStringLiteral("Me"), QStringLiteral("Good, I'll write it up.")}});
    }

    QString settingsText() const
    {
        defaults->sync();
        QFile file(settingsPath);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QString settingsPath;
    std::unique_ptr<platform::UserDefaults> defaults;
    Trace trace = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<SummaryScript> script = std::make_shared<SummaryScript>();
    std::shared_ptr<PowerState> power = std::make_shared<PowerState>();
    std::shared_ptr<Collected> collected = std::make_shared<Collected>();
    std::shared_ptr<ScriptedLoader> loader = std::make_shared<ScriptedLoader>();
    CalendarService* calendar = nullptr;
};

} // namespace orchestratortest
