// The app killed mid-recording and mid-processing, for real: the coordinator runs in a child process
// on the test's private audio server and keyring, records a stand-in "zoom" call and gets SIGKILL. A
// new coordinator on the same data root then recovers the meeting: its tracks reach to within a
// second of the kill, it ends where its audio ends, it is processed (the pipeline scripted), sealed
// and sampled, and the store file is sound. A meeting whose processing was cut off twice ends failed
// with its audio kept.
#include "base/uuid_text.h"
#include "capture_fixture.h"
#include "log_capture.h"
#include "nalto/files/audio_key.h"
#include "nalto/files/data_directory.h"
#include "nalto/files/sound_file.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/meeting_schema.h"
#include "platform/defaults/user_defaults.h"
#include "platform/objectstore/container.h"
#include "services.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>

using namespace capturetest;

namespace {

using MeetingPtr = SessionStore::MeetingPtr;

QString childProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("session_kill_child"));
}

// Runs the child until it prints a line starting with `word`; answers the rest of that line.
std::optional<QString> awaitLine(QProcess& child, const QString& word, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        while (child.canReadLine()) {
            const QString line = QString::fromUtf8(child.readLine()).trimmed();
            if (line.startsWith(word + u' '))
                return line.mid(word.size() + 1);
        }
        if (child.state() == QProcess::NotRunning)
            return std::nullopt;
        child.waitForReadyRead(200);
    }
    return std::nullopt;
}

void kill(QProcess& child)
{
    child.kill(); // SIGKILL: nothing of the child's own tidying runs
    child.waitForFinished(10000);
}

QString integrityCheck(const QString& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return QStringLiteral("cannot open");
    QString answer;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        answer = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return answer;
}

// The length in seconds of a track as it is now, clear or sealed.
double trackSeconds(const QUuid& id, const QString& track)
{
    auto file = SessionAudio::openTrack(id, DataDirectory::root(), track, KeySource::keyring().opening);
    return file.ok() && (*file)->sampleRate() > 0 ? double((*file)->frames()) / (*file)->sampleRate() : 0;
}

class SessionOrchestratorKillTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::sessionBus());
        NALTO_NEED_SERVICE(testsupport::keyring());
        NALTO_NEED_SERVICE(testsupport::pipewire());
        QDir(DataDirectory::root()).removeRecursively();
        ASSERT_TRUE(DataDirectory::prepare(DataDirectory::root()).ok());
        ASSERT_TRUE(virtualSpeaker(QStringLiteral("kill-speaker")));
        mic = virtualMic(QStringLiteral("kill-mic"));
        ASSERT_TRUE(mic);
        talking = play(QStringLiteral("kill-mic-in"), toneFile(660, 60));
        zoom = play(QStringLiteral("kill-speaker"), toneFile(440, 60), QStringLiteral("zoom"));
        // The call's app plays the other side and listens to the microphone, as a meeting app does.
        zoomListens = std::make_unique<Child>(
            QDir(QFileInfo(zoom->process().program()).path()).filePath(QStringLiteral("zoom")),
            QStringList{"--record", "--target", "kill-mic", QDir(testsupport::freshDir()).filePath("in.wav")});
        ASSERT_TRUE(waitFor([] { return isInACall(QStringLiteral("zoom")); }));
        // A meeting of an earlier day that nothing here may change.
        open();
        auto other = store->createSession(Platform::Zoom, TranscriptionLocale::enUS);
        ASSERT_TRUE(other.ok());
        ASSERT_TRUE(store->markProcessing(*other, (*other)->startedAt().addSecs(60)).ok());
        ASSERT_TRUE(store->reprocess(*other, {MergedSegment{0, 2, QStringLiteral("Speaker 1"), QStringLiteral("Earlier"),
                                                             AudioTrack::Remote, std::nullopt, {}}},
                                     TranscriptionLocale::enUS, {})
                        .ok());
        otherID = (*other)->id();
        otherEnd = *(*other)->endedAt();
        close();
    }

    void TearDown() override
    {
        coordinator.reset();
        close();
    }

    void open()
    {
        auto opened = objectstore::Container::open(DataDirectory::storeURL(), makeMeetingSchema(), {});
        ASSERT_TRUE(opened.ok()) << qPrintable(opened.error().description());
        container = std::move(*opened);
        store = std::make_unique<SessionStore>(container->mainContext());
        defaults = std::make_unique<platform::UserDefaults>(testsupport::freshDir() + QStringLiteral("/settings.conf"));
    }
    void close()
    {
        store.reset();
        container.reset();
    }

    // Records in a child for eight seconds and kills it; answers the meeting and how long it recorded.
    std::pair<QUuid, double> recordAndKill()
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(childProgram(), {QStringLiteral("record"), QStringLiteral("kill-mic")});
        EXPECT_TRUE(child.waitForStarted());
        const auto id = awaitLine(child, QStringLiteral("recording"));
        EXPECT_TRUE(id.has_value()) << "the child never recorded";
        QElapsedTimer recording;
        recording.start();
        QTest::qWait(8000);
        const double killedAfter = double(recording.elapsed()) / 1000.0;
        kill(child);
        return {QUuid::fromString(id.value_or(QString())), killedAfter};
    }

    // Starts the coordinator in a child that processes until killed, and kills it mid-run.
    void processAndKill(const QUuid& id)
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(childProgram(), {QStringLiteral("process")});
        ASSERT_TRUE(child.waitForStarted());
        const auto processing = awaitLine(child, QStringLiteral("processing"));
        kill(child);
        ASSERT_TRUE(processing.has_value()) << "the child never processed";
        EXPECT_EQ(QUuid::fromString(*processing), id);
    }

    // A coordinator of this process on the same root: the real keyring, the pipeline scripted.
    SessionOrchestrator& startCoordinator()
    {
        open();
        SessionOrchestrator::Services services;
        services.key = KeySource::keyring();
        services.store = store.get();
        services.defaults = defaults.get();
        coordinator = std::make_unique<SessionOrchestrator>(std::move(services));
        AfterCallWork::Environment work = AfterCallWork::Environment::standard(KeySource::keyring());
        work.transcribe = [](const TranscriptionPipeline&, const QString&, const QString&, TranscriptionLocale,
                             std::stop_token) {
            return brisko::Result<TranscriptionPipeline::Output, TranscriptionError>(TranscriptionPipeline::Output{
                {MergedSegment{0.5, 4, QStringLiteral("Speaker 1"), QStringLiteral("Hello"), AudioTrack::Remote,
                               std::nullopt, {}}},
                TranscriptionLocale::enUS});
        };
        coordinator->work().setEnvironment(std::move(work));
        coordinator->start();
        return *coordinator;
    }

    bool settled(SessionOrchestrator& c)
    {
        return QTest::qWaitFor([&] { return !c.work().isDraining() && c.work().sealingJobs() == 0; }, 60000);
    }

    void expectOtherUnchanged()
    {
        auto other = store->reads().session(otherID);
        ASSERT_TRUE(other.ok() && *other);
        EXPECT_EQ((*other)->state(), SessionState::done);
        EXPECT_EQ((*other)->endedAt(), otherEnd);
        EXPECT_EQ(SessionReads::mergedSegments(**other).size(), 1u);
        EXPECT_FALSE((*other)->audioDeletedAt());
    }

    std::unique_ptr<Child> mic, talking, zoom, zoomListens;
    std::unique_ptr<objectstore::Container> container;
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<SessionOrchestrator> coordinator;
    QUuid otherID;
    QDateTime otherEnd;
};

TEST_F(SessionOrchestratorKillTest, ARecordingKilledMidCallIsRecoveredProcessedSealedAndSampled)
{
    const auto [id, recordedFor] = recordAndKill();
    ASSERT_FALSE(id.isNull());
    // What a killed process left: clear tracks that read back to within a second of the kill.
    for (const char* track : {"mic", "remote"}) {
        const double seconds = trackSeconds(id, QString::fromLatin1(track));
        EXPECT_GE(seconds, recordedFor - 1.0) << track;
        EXPECT_LE(seconds, recordedFor + 3.0) << track; // the start itself comes a little before its line
    }

    LogCapture log;
    SessionOrchestrator& c = startCoordinator();
    ASSERT_TRUE(settled(c));
    EXPECT_EQ(log.count(QStringLiteral("Recovering interrupted session ") + brisko::uuidText(id)), 1)
        << log.messages().join('\n').toStdString();

    auto meeting = store->reads().session(id);
    ASSERT_TRUE(meeting.ok() && *meeting);
    const MeetingPtr m = *meeting;
    EXPECT_EQ(m->state(), SessionState::done) << m->errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(m->title(), QStringLiteral("Zoom meeting"));
    const QString folder = DataDirectory::sessionFolder(id, DataDirectory::root());
    for (const char* name : {"mic.nlta", "remote.nlta", "Samples"})
        EXPECT_TRUE(QFileInfo::exists(folder + u'/' + QLatin1StringView(name))) << name;
    for (const char* name : {"mic.caf", "remote.caf"})
        EXPECT_FALSE(QFileInfo::exists(folder + u'/' + QLatin1StringView(name))) << name;
    const double longer = std::max(trackSeconds(id, QStringLiteral("mic")), trackSeconds(id, QStringLiteral("remote")));
    ASSERT_TRUE(m->endedAt());
    EXPECT_NEAR(double(m->startedAt().msecsTo(*m->endedAt())) / 1000.0, longer, 0.01);
    expectOtherUnchanged();
    EXPECT_EQ(integrityCheck(DataDirectory::storeURL()), QStringLiteral("ok"));
}

TEST_F(SessionOrchestratorKillTest, AMeetingWhoseProcessingWasKilledTwiceEndsFailedWithItsAudio)
{
    const auto [id, recordedFor] = recordAndKill();
    ASSERT_FALSE(id.isNull());
    processAndKill(id);
    processAndKill(id);

    LogCapture log;
    SessionOrchestrator& c = startCoordinator();
    ASSERT_TRUE(settled(c));
    auto meeting = store->reads().session(id);
    ASSERT_TRUE(meeting.ok() && *meeting);
    EXPECT_EQ((*meeting)->state(), SessionState::failed);
    EXPECT_EQ((*meeting)->errorMessage(), QString::fromUtf8(AfterCallWork::interruptedTwice));
    EXPECT_FALSE((*meeting)->audioDeletedAt());
    EXPECT_GE(trackSeconds(id, QStringLiteral("remote")), recordedFor - 1.0);
    expectOtherUnchanged();
    EXPECT_EQ(integrityCheck(DataDirectory::storeURL()), QStringLiteral("ok"));
}

} // namespace
