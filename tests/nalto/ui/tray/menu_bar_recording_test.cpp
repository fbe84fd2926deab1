// The panel over the real recording coordinator on the test's private audio server: "Start
// Transcribing" in the panel records a stand-in meeting app (the header turns to "Transcribing" with
// its timer), and "Stop" hands the meeting on, which the recent list shows as "Finishing transcript".

#include "nalto/ui/tray/menu_bar_view.h"
#include "nalto/ui/tray/recent_sessions_view.h"

#include "../state/manual_state_clock.h"
#include "../../store/store_fixture.h"
#include "capture_fixture.h"
#include "nalto/sessions/orchestrator/orchestrator_controls.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "platform/clock/clock.h"
#include "platform/defaults/user_defaults.h"
#include "services.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace capturetest;
using namespace nalto::ui;

namespace {

class PanelRecordingTest : public StoreFixture {};

TEST_F(PanelRecordingTest, StartAndStopFromThePanel)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    NALTO_NEED_SERVICE(testsupport::pipewire());
    ASSERT_TRUE(virtualSpeaker(QStringLiteral("panel-speaker")));
    auto mic = virtualMic(QStringLiteral("panel-mic"));
    ASSERT_TRUE(mic);
    // A stand-in meeting app on a call: it plays the other side and records the microphone.
    auto zoomPlays = play(QStringLiteral("panel-speaker"), toneFile(440, 30), QStringLiteral("zoom"));
    auto zoomListens = listen(QStringLiteral("panel-mic"), QStringLiteral("zoom"));
    ASSERT_TRUE(waitFor([] { return isInACall(QStringLiteral("zoom")); }));

    platform::UserDefaults defaults(testsupport::freshDir() + QStringLiteral("/settings.conf"));
    defaults.set(QStringLiteral("autoRecord"), false);
    SessionStore store(context());
    SessionOrchestrator::Services services;
    services.key = KeySource::keyring();
    services.store = &store;
    services.defaults = &defaults;
    SessionOrchestrator coordinator(std::move(services));
    RecordingEnvironment env;
    env.recorder.mic.source = QStringLiteral("panel-mic");
    coordinator.setRecordingEnvironment(std::move(env));
    OrchestratorControls controls(coordinator);

    ManualStateClock stateClock(QDateTime::currentDateTime());
    nalto::ui::DashboardState dashboard({defaults, stateClock, QStringLiteral("2.1.0"), {}, std::nullopt,
                                                std::nullopt});
    MenuBarView panel(PanelEnvironment{controls, dashboard, defaults, platform::clock::systemClock(), {}, {},
                                       [] { return true; }, {}, [] { return true; }, [] { return true; }, {}, {}, {},
                                       {}});
    panel.show();
    EXPECT_EQ(panel.statusTitleText(), "Ready");
    EXPECT_EQ(panel.recentView()->emptyText(), "No meetings yet.");

    panel.startButton()->click();
    ASSERT_TRUE(runEventsUntil([&] { return !coordinator.recording().startQueued() && !coordinator.recording().isStarting(); }));
    ASSERT_TRUE(coordinator.recording().phase().isRecording()) << coordinator.recording().phase().message().toStdString();
    EXPECT_EQ(panel.statusTitleText(), "Transcribing");
    EXPECT_EQ(panel.stateSymbol(), "record.circle.fill");
    EXPECT_TRUE(panel.showsLiveTranscript());
    // The clock runs: past 00:00 within a few seconds (a loaded machine may show a later second first).
    const QRegularExpression clockText(QStringLiteral("^00:(0[1-9]|[1-5][0-9])$"));
    EXPECT_TRUE(runEventsUntil([&] { return clockText.match(panel.timerText()).hasMatch(); }, 5000))
        << qPrintable(panel.timerText());
    EXPECT_EQ(panel.inlineNoteText(), "· Capturing Zoom");

    panel.stopButton()->click();
    ASSERT_TRUE(runEventsUntil([&] { return !coordinator.recording().phase().isRecording(); }));
    EXPECT_EQ(panel.statusTitleText(), "Ready");
    EXPECT_TRUE(panel.showsRecent());
    const auto& rows = panel.recentView()->rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->titleText(), "Zoom meeting");
    EXPECT_EQ(rows[0]->statusText(), "Finishing transcript");
    EXPECT_EQ(panel.backgroundText(), "Finishing 1 transcript in the background. You can start another.");
}

} // namespace
