// The dashboard's strips drawn on a real X server, for review: the recording status strip in a toolbar
// (idle, recording, paused, microphone stalled) and the next-meeting strip over a sidebar list ("Next"
// and "Join"). Screenshots in <build>/screenshots/dashboard.

#include "nalto/calendar/calendar_service.h"
#include "nalto/calendar/today_calendar.h"
#include "nalto/ui/kit/dashboard_activity_status.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/dashboard/next_meeting_strip.h"
#include "platform/defaults/user_defaults.h"

#include "../state/fake_recorder.h"
#include "manual_clock.h"
#include "../state/manual_state_clock.h"
#include "memory_calendar.h"
#include "test_env.h"
#include "today_items.h"
#include "view_shots.h"
#include "queued_work.h"

#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QToolBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace nalto::ui;
using namespace std::chrono_literals;
using todaytest::at;

namespace {

const auto* const zoneUtc = ::testing::AddGlobalTestEnvironment(new testsupport::ZoneUtc);

class Strips : public OnDisplay {
protected:
    platform::UserDefaults defaults{testsupport::freshDir() + QStringLiteral("/Nalto.conf")};
    ManualStateClock stateClock{at(9, 49)};
    DashboardState state{{defaults, stateClock, QStringLiteral("1.0.0"), {}, std::nullopt, std::nullopt}};
    testsupport::ManualClock clock{at(9, 49)};
    FakeRecorder recorder;
};

TEST_F(Strips, StatusInTheToolbar)
{
    QMainWindow window;
    auto* toolbar = window.addToolBar(QStringLiteral("Dashboard"));
    toolbar->setMovable(false);
    toolbar->addWidget(new QLabel(QStringLiteral("  Today  ")));
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    auto* strip = new DashboardActivityStatus(recorder, state, clock);
    toolbar->addWidget(strip);
    window.setCentralWidget(new QWidget);
    window.resize(520, 60);
    showAndWait(window);
    const int width = strip->width();
    saveScreenshot(*toolbar, QStringLiteral("status-strip-idle"));

    recorder.setCaptureDescription(QStringLiteral("Capturing Zoom"));
    recorder.setRecordingStart(at(9, 47, 12));
    settleLayout();
    saveScreenshot(*toolbar, QStringLiteral("status-strip-recording"));
    recorder.setPaused(true);
    settleLayout();
    saveScreenshot(*toolbar, QStringLiteral("status-strip-paused"));
    recorder.setPaused(false);
    recorder.setWarnings(true, false);
    settleLayout();
    saveScreenshot(*toolbar, QStringLiteral("status-strip-microphone-stalled"));
    EXPECT_EQ(strip->width(), width);
}

TEST_F(Strips, NextMeetingAboveTheSidebar)
{
    testsupport::MemoryCalendar store;
    defaults.set(CalendarService::accessKey, QStringLiteral("granted"));
    CalendarService service(store, defaults, [](std::function<void(bool)> answer) { answer(true); });
    TodayCalendar calendar(service, clock);
    calendar.setSource(TodayCalendar::Source{&service, true, QDateTime(QDate(2026, 3, 10), QTime(0, 0), Qt::UTC)});
    platform::calendar::StoreEvent review;
    review.identifier = QStringLiteral("review");
    review.title = QStringLiteral("Design review with the platform team");
    review.start = at(10, 0);
    review.end = at(10, 30);
    review.url = QStringLiteral("https://example.zoom.us/j/123");
    platform::calendar::Participant guest;
    guest.name = QStringLiteral("Dana Lee");
    review.attendees = QList<platform::calendar::Participant>{guest};
    store.list = {review};
    calendar.reload();
    testsupport::runQueuedWork(); // the calendar answers on the event loop

    QWidget sidebar;
    auto* column = new QVBoxLayout(&sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* strip = new NextMeetingStrip(state, calendar, clock, [](const QUrl&) { return true; });
    column->addWidget(strip);
    auto* list = new QListWidget;
    list->setFrameShape(QFrame::NoFrame);
    for (const char* title : {"Standup", "1:1 with Anna", "Budget planning"})
        list->addItem(QString::fromUtf8(title));
    column->addWidget(list);
    sidebar.resize(260, 200);
    showAndWait(sidebar);
    EXPECT_EQ(strip->text(), QStringLiteral("Next: Design review with the platform team"));
    saveScreenshot(sidebar, QStringLiteral("next-meeting-strip-next"));

    clock.advanceTo(at(9, 52));
    EXPECT_TRUE(strip->isJoinable());
    settleLayout();
    saveScreenshot(sidebar, QStringLiteral("next-meeting-strip-join"));
}

} // namespace
