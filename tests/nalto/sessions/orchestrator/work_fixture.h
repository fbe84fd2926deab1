#pragma once
// The work after a call alone, over a real store file, real track files in the test's private data root
// and the real sealing, made with the scripted services (scripted_services.h) and a stand-in of the
// coordinator: it counts the revisions raised, holds the recording's state and the settings the work
// reads, and traces the rest of what it is asked. The pipeline, the recordings key and the clock are
// scripted; the drains are real.
#include "base/uuid_text.h"
#include "nalto/files/audio_key.h"
#include "nalto/files/data_directory.h"
#include "nalto/files/sound_file.h"
#include "nalto/sessions/orchestrator/after_call_work.h"
#include "nalto/sessions/orchestrator/background_work.h"
#include "scripted_services.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QThread>

#include <atomic>
#include <mutex>

namespace worktest {

using namespace orchestratortest;
using Field = AfterCallWork::Field;
using Output = TranscriptionPipeline::Output;
using Answer = brisko::Result<Output, TranscriptionError>;
using MeetingPtr = SessionStore::MeetingPtr;

// What the scripted pipeline was asked and answers; it may hold a run until released.
struct PipelineScript {
    std::mutex mutex;
    std::vector<QUuid> runs; // the meeting of each run, from the path of its remote track
    QStringList micPaths;
    std::function<Answer(const QString& mic)> answer;
    std::atomic<bool> hold{false};
    std::atomic<int> holding{0};
    std::atomic<bool> stopped{false}; // the last run was asked to stop
};

class LiveScript : public CoordinatorLiveModels {
public:
    explicit LiveScript(std::vector<std::string>* trace, bool* preparing) : m_trace(trace), m_preparing(preparing) {}
    void prepare(std::vector<TranscriptionLocale>, std::function<bool()> when, bool) override
    {
        m_trace->push_back(when() ? "prepare" : "prepare refused");
    }
    void resume() override {}
    void cancel() override
    {
        m_trace->push_back("cancel");
        *m_preparing = false;
    }
    bool isPreparing() const override { return *m_preparing; }

private:
    std::vector<std::string>* m_trace;
    bool* m_preparing;
};

class StandInWorkCoordinator : public AfterCallWork::Coordinator {
public:
    explicit StandInWorkCoordinator(std::vector<std::string>* trace) : m_trace(trace) {}
    void raiseRevision() override { ++revision; }
    bool isRecording() const override { return recording; }
    bool isStarting() const override { return starting; }
    void prepareLiveModels() override { m_trace->push_back("prepareLiveModels"); }
    QCoro::Task<> matchCalendarAfterCall(MeetingPtr) override { co_return; }
    void dropLivePreview(const QUuid&) override {}
    bool summariesEnabled() const override { return summaries; }
    bool summariesOnBattery() const override { return summariesOnBatteryAllowed; }
    std::vector<TranscriptionLocale> enabledLanguages() const override { return {TranscriptionLocale::enUS}; }
    TranscriptionLocale usualLanguage() const override { return TranscriptionLocale::enUS; }

    int revision = 0;
    bool recording = false;
    bool starting = false;
    bool summaries = false;
    bool summariesOnBatteryAllowed = false;

private:
    std::vector<std::string>* m_trace;
};

AudioSeal::Key testKey()
{
    AudioSeal::Key key;
    for (size_t i = 0; i < key.bytes.size(); ++i)
        key.bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    return key;
}

MergedSegment remoteTurn(double start, double end, const QString& speaker, const QString& text = QStringLiteral("Hello"))
{
    return MergedSegment{start, end, speaker, text, AudioTrack::Remote, std::nullopt, {}};
}

class WorkFixture : public ServicesFixture {
protected:
    void SetUp() override
    {
        ServicesFixture::SetUp();
        root = DataDirectory::root();
        QDir(root).removeRecursively();
        ASSERT_TRUE(DataDirectory::prepare(root).ok());
        storeNow = at(0);
        SessionStore::Environment env = SessionStore::Environment::standard();
        env.now = [this] { return storeNow; };
        env.deleteSessionAudio = [this](const QUuid& id, const QString& dataRoot) {
            if (beforeAudioDeleted)
                beforeAudioDeleted(id);
            return DataDirectory::deleteSessionAudio(id, dataRoot);
        };
        store = std::make_unique<SessionStore>(context(), std::function<void(const QSet<QUuid>&)>{}, env);
        power->hasBattery = false;
        script->answer = [](const QString&) {
            return Answer(Output{{remoteTurn(0, 2, QStringLiteral("Speaker 1"))}, TranscriptionLocale::enUS});
        };
    }

    void TearDown() override
    {
        script->hold = false;
        alone.reset();
        // Background work of a work gone mid-run finishes on its own threads, and may call back into
        // this fixture until it has.
        BackgroundWork::pool().waitForDone();
        QCoreApplication::processEvents();
        ServicesFixture::TearDown();
    }

    // Fresh work and a fresh stand-in, with the summary model in `modelState`.
    AfterCallWork& make(Kind modelState = Kind::absent, bool installed = false)
    {
        alone.reset();
        writeSettings("userName=Ana");
        coordinator = std::make_unique<StandInWorkCoordinator>(&liveTrace);
        summaryModel = std::make_unique<ScriptedSummaryModel>(trace, modelState, installed, ServicesFixture::script);
        powerSource = std::make_unique<ScriptedPower>(power);
        liveModels = std::make_unique<LiveScript>(&liveTrace, &livePreparing);
        alone = std::make_unique<AfterCallWork>(
            *coordinator, AfterCallWork::Services{*store, *defaults, pipeline, *summaryModel, *powerSource, *liveModels,
                                                  performance, loader, std::make_shared<RecordingGate>(), KeySource::keyring()});
        alone->setEnvironment(environment());
        return *alone;
    }
    int revision() const { return coordinator->revision; }
    // The work under test.
    virtual AfterCallWork& work() { return *alone; }

    // The scripted clock, keys, account and pipeline.
    AfterCallWork::Environment environment()
    {
        AfterCallWork::Environment work = AfterCallWork::Environment::standard(KeySource::keyring());
        work.now = [this] { return clock; };
        work.openingKey = [this] { return openingKey(); };
        work.sealingKey = [] { return brisko::Result<AudioSeal::Key, KeyError>(testKey()); };
        work.fullUserName = [] { return QStringLiteral("Test User"); };
        work.transcribe = [s = script](const TranscriptionPipeline&, const QString& mic, const QString& remote,
                                       TranscriptionLocale, std::stop_token stop) {
            {
                std::lock_guard lock(s->mutex);
                // Sessions/{ID}/remote.caf, or Scratch/{ID}-remote.caf for a sealed track.
                const QFileInfo file(remote);
                const QString name = file.fileName().startsWith(u"remote") ? file.dir().dirName() : file.fileName();
                s->runs.push_back(QUuid::fromString(name.left(36)));
                s->micPaths << mic;
            }
            s->holding += 1;
            while (s->hold && !stop.stop_requested())
                QThread::msleep(5);
            s->stopped = stop.stop_requested();
            s->holding -= 1;
            return s->answer(mic);
        };
        return work;
    }

    // A meeting that was recorded: both tracks in its folder, `seconds` long, marked for processing.
    MeetingPtr recorded(const QString& title, double seconds = 3, bool markProcessing = true)
    {
        auto made = store->createSession(Platform::Zoom, TranscriptionLocale::enUS);
        EXPECT_TRUE(made.ok());
        MeetingPtr meeting = *made;
        EXPECT_TRUE(store->edits().rename(meeting, title).ok());
        writeTracks(meeting->id(), seconds);
        if (markProcessing) {
            EXPECT_TRUE(store->markProcessing(meeting, meeting->startedAt().addMSecs(qint64(seconds * 1000))).ok());
        }
        return meeting;
    }

    void writeTracks(const QUuid& id, double seconds)
    {
        ASSERT_TRUE(DataDirectory::createSessionFolder(id).ok());
        std::vector<float> samples(size_t(seconds * 16000));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.3f * float(std::sin(double(i) * 0.17));
        for (const char* track : {"/mic.caf", "/remote.caf"})
            ASSERT_TRUE(SoundFile::writeCaf(folder(id) + QLatin1StringView(track), 16000, 1, samples).ok());
    }

    QString folder(const QUuid& id) const { return DataDirectory::sessionFolder(id, root); }
    bool has(const QUuid& id, const QString& name) const { return QFileInfo::exists(folder(id) + u'/' + name); }
    QStringList scratch() const
    {
        return QDir(DataDirectory::scratchURL()).entryList({QStringLiteral("*.caf")}, QDir::Files);
    }

    // Runs the event loop until the drain task has ended.
    bool drained(int timeoutMs = 20000)
    {
        return QTest::qWaitFor([this] { return !work().isDraining(); }, timeoutMs);
    }

    // Runs the event loop until no retention run is under way.
    bool retained(int timeoutMs = 20000)
    {
        return QTest::qWaitFor([this] { return !work().retention().isRunning(); }, timeoutMs);
    }

    // A finished meeting with a transcript and both tracks, ended long enough ago for retention.
    MeetingPtr dueForRetention(const QString& title)
    {
        const MeetingPtr m = recorded(title);
        EXPECT_TRUE(store->reprocess(m, {remoteTurn(0, 2, QStringLiteral("Speaker 1"))}, TranscriptionLocale::enUS, {}).ok());
        return m;
    }

    std::vector<QUuid> runs()
    {
        std::lock_guard lock(script->mutex);
        return script->runs;
    }

    QString root;
    QDateTime storeNow;
    QDateTime clock = at(0);
    // The pipeline's script; the summary model's is ServicesFixture::script.
    std::shared_ptr<PipelineScript> script = std::make_shared<PipelineScript>();
    std::function<brisko::Result<AudioSeal::Key, KeyError>()> openingKey = [] {
        return brisko::Result<AudioSeal::Key, KeyError>(testKey());
    };
    // Called on retention's thread just before a meeting's audio is removed.
    std::function<void(const QUuid&)> beforeAudioDeleted;
    std::vector<std::string> liveTrace;
    bool livePreparing = false;

    TranscriptionPipeline pipeline;
    std::unique_ptr<StandInWorkCoordinator> coordinator;
    std::unique_ptr<ScriptedSummaryModel> summaryModel;
    std::unique_ptr<ScriptedPower> powerSource;
    std::unique_ptr<LiveScript> liveModels;
    UnsharedPerformance performance;
    std::unique_ptr<AfterCallWork> alone;
};

} // namespace worktest
