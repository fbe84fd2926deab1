// "Retry" on a failed meeting in the panel over the real recording coordinator and its store: the
// coordinator takes exactly that meeting back into processing, although its answer draws the panel's
// list again (and so takes away the row that was pressed) before the meeting is queued. The panel is
// shown on a real X server and the button pressed with the mouse.

#include "nalto/ui/tray/menu_bar_view.h"
#include "nalto/ui/tray/recent_sessions_view.h"

#include "../state/manual_state_clock.h"
#include "../../store/store_fixture.h"
#include "nalto/sessions/orchestrator/orchestrator_controls.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "platform/clock/clock.h"
#include "platform/defaults/user_defaults.h"
#include "services.h"
#include "meeting_tracks.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace nalto::ui;

namespace {

class PanelRetryTest : public StoreFixture {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::display());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        StoreFixture::SetUp();
    }

    std::shared_ptr<MeetingSession> meeting(const QString& title, qint64 start, SessionState state)
    {
        auto m = newMeeting(title, start);
        m->setStateRaw(rawValue(state));
        m->setEndedAt(at(start + 1800));
        if (state == SessionState::failed)
            m->setErrorMessage(QStringLiteral("The transcription stopped."));
        return m;
    }
};

TEST_F(PanelRetryTest, RetryQueuesThePressedMeetingAndNoOther)
{
    auto newest = meeting(QStringLiteral("Newest"), 3 * 3600, SessionState::failed);
    auto pressed = meeting(QStringLiteral("Budget"), 2 * 3600, SessionState::failed);
    auto finished = meeting(QStringLiteral("Standup"), 3600, SessionState::done);
    auto oldest = meeting(QStringLiteral("Oldest"), 0, SessionState::failed);
    save();
    for (const auto& m : {newest, pressed, oldest})
        testsupport::placeTrack(m->id());

    platform::UserDefaults defaults(testsupport::freshDir() + QStringLiteral("/settings.conf"));
    SessionStore store(context());
    SessionOrchestrator::Services services;
    services.key = KeySource::keyring();
    services.store = &store;
    services.defaults = &defaults;
    SessionOrchestrator coordinator(std::move(services));
    OrchestratorControls controls(coordinator);
    ManualStateClock stateClock(QDateTime::currentDateTime());
    nalto::ui::DashboardState dashboard({defaults, stateClock, QStringLiteral("2.1.0"), {}, std::nullopt,
                                                std::nullopt});
    MenuBarView panel(PanelEnvironment{controls, dashboard, defaults, platform::clock::systemClock(), {}, {},
                                       [] { return true; }, {}, [] { return true; }, [] { return true; }, {}, {}, {},
                                       {}});
    panel.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const auto& rows = panel.recentView()->rows();
    ASSERT_EQ(rows.size(), 4u);
    SessionRow* row = rows[1];
    ASSERT_EQ(row->titleText(), "Budget");
    ASSERT_NE(row->retryButton(), nullptr);
    ASSERT_TRUE(row->retryButton()->isEnabled());
    ASSERT_TRUE(row->retryButton()->isVisible());

    int redraws = 0;
    QObject::connect(&controls, &SessionControls::changed, &panel, [&] { ++redraws; });
    QPushButton* retry = row->retryButton();
    QTest::mouseClick(retry, Qt::LeftButton, {}, retry->rect().center());
    EXPECT_GE(redraws, 1);

    // Queued once, and only it: the others keep their states.
    ASSERT_EQ(coordinator.work().processingQueue().size(), 1u);
    EXPECT_EQ(coordinator.work().processingQueue().front()->id(), pressed->id());
    EXPECT_EQ(pressed->state(), SessionState::processing);
    EXPECT_EQ(pressed->errorMessage(), std::nullopt);
    EXPECT_EQ(newest->state(), SessionState::failed);
    EXPECT_EQ(finished->state(), SessionState::done);
    EXPECT_EQ(oldest->state(), SessionState::failed);

    // The panel's new list says so, and the pressed row goes once the event loop is back.
    ASSERT_EQ(panel.recentView()->rows().size(), 4u);
    EXPECT_EQ(panel.recentView()->rows()[1]->titleText(), "Budget");
    EXPECT_EQ(panel.recentView()->rows()[1]->statusText(), "Finishing transcript");
    EXPECT_EQ(panel.backgroundText(), "Finishing 1 transcript in the background. You can start another.");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(coordinator.work().processingQueue().size(), 1u);
}

} // namespace
