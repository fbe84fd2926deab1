// A Google Meet call recorded through the coordinator with the app's own speaker readers on the test's
// accessibility bus, against Chromium showing a Meet-like call page under the test display: the roster
// the reader finds is stored with the meeting. The recorder's devices are the capture tests' openers,
// so nothing but the reading is real audio-free here.
#include "../../store/store_fixture.h"
#include "capture_fixture.h"
#include "chromium_window.h"
#include "nalto/capture/meet_tile_locator.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/speakers/accessibility_tree.h"
#include "platform/defaults/user_defaults.h"

#include <QCoreApplication>
#include <QFile>

#include <future>

namespace {

QString page(const char* path)
{
    QFile file(QString::fromUtf8(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return QString::fromUtf8(file.readAll());
}

class SessionOrchestratorSpeakersTest : public StoreFixture {};

TEST_F(SessionOrchestratorSpeakersTest, AMeetCallStoresTheRosterItsReaderFinds)
{
    NALTO_NEED_CHROMIUM();
    // The call's page, once the browser has published its tiles on the bus. A browser that has not
    // within a minute (seen once on a loaded machine) is started again.
    ChromiumWindows browser;
    AtspiTree tree;
    const bool shown = browser.openUntilShown(
        "meeting.html", page(NALTO_MEET_PAGE),
        [&] {
            // Read off the main thread, as the app reads.
            return !std::async(std::launch::async, [&] {
                        return MeetTileLocator::locateTiles(tree, MeetTileLocator::meetBrowsers(), QStringLiteral("Meet"));
                    }).get().empty();
        },
        60000);
    ASSERT_TRUE(shown) << browser.logTail().toStdString();

    platform::UserDefaults defaults(testsupport::freshDir() + QStringLiteral("/settings.conf"));
    defaults.set(QStringLiteral("autoRecord"), false);
    SessionStore store(context());
    SessionOrchestrator::Services services;
    services.key = KeySource::keyring();
    services.store = &store;
    services.defaults = &defaults;
    SessionOrchestrator coordinator(std::move(services));
    RecordingEnvironment env;
    env.microphoneAccess = [] { return brisko::Status<PermissionsError>(); };
    env.captureTarget = [] { return CaptureTarget::processes({41}, capturetest::meetingApp("Google Chrome")); };
    env.clock = std::make_shared<capturetest::ManualClock>();
    env.recorder.mic.openEngine = [](MicRecorder&, uint64_t) -> brisko::Result<std::unique_ptr<MicEngine>, CaptureError> {
        return std::make_unique<MicEngine>();
    };
    env.recorder.tap.openTap = [](ProcessTapRecorder&, const CaptureTarget&) -> brisko::Result<std::unique_ptr<TapEngine>, CaptureError> {
        return std::make_unique<TapEngine>();
    };
    env.recorder.tap.listProcesses = [] { return brisko::Result<std::vector<AudioProcess>, CaptureError>({}); };
    coordinator.setRecordingEnvironment(std::move(env)); // the speaker readers over the bus

    coordinator.recording().startRecording();
    ASSERT_TRUE(capturetest::waitFor([&] {
        QCoreApplication::processEvents();
        return !coordinator.recording().startQueued() && !coordinator.recording().isStarting();
    }));
    ASSERT_TRUE(coordinator.recording().phase().isRecording()) << coordinator.recording().phase().message().toStdString();
    const SessionStore::MeetingPtr meeting = coordinator.recording().currentSession();
    EXPECT_EQ(meeting->platform(), Platform::Meet);
    EXPECT_TRUE(coordinator.recording().speakerSource());
    EXPECT_FALSE(coordinator.recording().speakersNeedAccessibility()) << "the accessibility bus answers";

    const QStringList roster{"Anna Lind", "Bartek Nowak", "Chlo\u00e9 Martin", "Dev Patel"};
    EXPECT_TRUE(capturetest::waitFor(
        [&] {
            QCoreApplication::processEvents();
            return meeting->participantNames() == roster;
        },
        90000))
        << meeting->participantNames().join(", ").toStdString() << "\n"
        << browser.logTail().toStdString();

    coordinator.recording().stopRecording();
    ASSERT_TRUE(capturetest::waitFor([&] {
        QCoreApplication::processEvents();
        return !coordinator.recording().phase().isRecording();
    }));
    EXPECT_FALSE(coordinator.recording().speakerSource());
    EXPECT_EQ(meeting->participantNames(), roster);
}

} // namespace
