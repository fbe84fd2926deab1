// The dashboard window with its pages on a real X server: the toolbar's recording status, the
// next-meeting strip atop the sidebar and the Today page read from a store file and a calendar, all over
// one stand-in coordinator. Pictures go to <build>/screenshots/tray for review.

#include "nalto/calendar/calendar_service.h"
#include "nalto/calendar/today_calendar.h"
#include "nalto/ui/kit/dashboard_activity_status.h"
#include "nalto/ui/kit/mouse_navigation.h"
#include "nalto/ui/dashboard/next_meeting_strip.h"
#include "nalto/ui/kit/recording_timer.h"
#include "nalto/ui/dashboard/today_row.h"
#include "nalto/ui/dashboard/today_summary.h"
#include "nalto/ui/dashboard/today_view.h"
#include "nalto/ui/dashboard/dashboard_notices.h"
#include "nalto/ui/dashboard/dashboard_window.h"
#include "nalto/ui/dashboard/meeting_list_view.h"
#include "nalto/store/session_store.h"
#include "platform/defaults/user_defaults.h"

#include "../state/manual_state_clock.h"
#include "../../store/store_fixture.h"
#include "../tray/fake_controls.h"
#include "manual_clock.h"
#include "memory_calendar.h"
#include "services.h"
#include "test_env.h"
#include "queued_work.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTreeView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

using namespace nalto::ui;
using nalto::ui::Destination;

namespace {

const auto* const zoneUtc = ::testing::AddGlobalTestEnvironment(new testsupport::ZoneUtc);

QDateTime onDay(int hour, int minute)
{
    return QDateTime(QDate(2026, 3, 10), QTime(hour, minute), Qt::UTC);
}

class WindowPages : public StoreFixture {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::display());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        StoreFixture::SetUp();
        defaults.set(CalendarService::accessKey, QStringLiteral("granted"));
        service = std::make_unique<CalendarService>(calendarStore, defaults,
                                                    [](std::function<void(bool)> answer) { answer(true); });
        calendar = std::make_unique<TodayCalendar>(*service, clock);
        calendar->setSource(TodayCalendar::Source{service.get(), true, onDay(0, 0)});
        platform::calendar::StoreEvent review;
        review.identifier = QStringLiteral("local/review");
        review.title = QStringLiteral("Design review");
        review.start = onDay(10, 30);
        review.end = onDay(11, 0);
        review.url = QStringLiteral("https://example.zoom.us/j/123");
        calendarStore.list = {review};
        calendar->reload();
        testsupport::runQueuedWork(); // the calendar answers on the event loop

        auto standup = std::make_shared<MeetingSession>(QUuid::createUuid(), Platform::Zoom, onDay(9, 0),
                                                        TranscriptionLocale::enUS, QStringLiteral("Team standup"));
        context().insert(standup);
        standup->setEndedAt(onDay(9, 25));
        standup->setStateRaw(QStringLiteral("done"));
        standup->setSummaryMarkdown(QStringLiteral("## Overview\nThe launch.\n\n## Action items\n"
                                                   "- @ME: send the deck to the sales team before the launch review\n"
                                                   "- @ME: book the room for Thursday\n"
                                                   "- @ME: ask legal about the press release wording\n"));
        standupID = standup->id();
        save();

        controls.startedAt = onDay(9, 40);
        sessionStore = std::make_unique<SessionStore>(context());
        DashboardWindow::Environment environment{dashboard, controls, defaults, [this] { calls << "activate"; }, {}};
        environment.isSignedIn = [this] { return signedIn; };
        environment.showSignInStep = [this] { calls << "sign-in step"; };
        environment.openWindow = [this](const QString& id) { calls << "open " + id; };
        environment.openPermissionSettings = [this](PermissionHelp help) {
            calls << "settings " + rawValue(help);
        };
        environment.pendingInvite = [this] { return invite; };
        window = std::make_unique<DashboardWindow>(
            std::move(environment),
            DashboardWindow::Pages{clock, *calendar, *sessionStore, [] { return QStringLiteral("Mia"); }});
    }

    void shoot(const QString& name)
    {
        QDir().mkpath(QStringLiteral(NALTO_SCREENSHOT_DIR));
        const QString path = QStringLiteral(NALTO_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
        EXPECT_TRUE(window->grab().save(path)) << qPrintable(path);
    }

    platform::UserDefaults defaults{testsupport::freshDir() + QStringLiteral("/Nalto.conf")};
    testsupport::MemoryCalendar calendarStore;
    testsupport::ManualClock clock{onDay(9, 50)};
    ManualStateClock stateClock{onDay(9, 50)};
    nalto::ui::DashboardState dashboard{
        {defaults, stateClock, QStringLiteral("2.1.0"), {}, std::nullopt, std::nullopt}};
    FakeControls controls;
    std::unique_ptr<CalendarService> service;
    std::unique_ptr<TodayCalendar> calendar;
    std::unique_ptr<SessionStore> sessionStore;
    std::unique_ptr<DashboardWindow> window;
    QUuid standupID;
    bool signedIn = false;
    std::optional<QUrl> invite;
    QStringList calls;
};

TEST_F(WindowPages, ShowTheStatusTheNextCallAndTodayFromTheStore)
{
    window->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    // The status strip sits in the window's toolbar, the next call atop the sidebar.
    auto* status = window->activityStatus();
    ASSERT_NE(status, nullptr);
    auto* toolbar = window->findChild<QToolBar*>(QStringLiteral("toolbar"));
    ASSERT_NE(toolbar, nullptr);
    EXPECT_TRUE(toolbar->isAncestorOf(status));
    EXPECT_FALSE(status->showsStatus());
    ASSERT_NE(window->nextMeetingStrip(), nullptr);
    EXPECT_EQ(window->nextMeetingStrip()->text(), QStringLiteral("Next: Design review"));
    EXPECT_LT(window->nextMeetingStrip()->mapTo(window.get(), QPoint()).y(),
              window->meetingList()->mapTo(window.get(), QPoint()).y());

    // Today lists the store's meeting of the day and the calendar's call.
    ASSERT_NE(window->todayView(), nullptr);
    bool recording = false;
    bool call = false;
    for (const auto* row : window->todayView()->rows()) {
        const auto& item = row->item();
        recording = recording || (!item.sessions.empty() && item.sessions.front().id == standupID);
        call = call || (item.event && item.event->title == QStringLiteral("Design review"));
    }
    EXPECT_TRUE(recording);
    EXPECT_TRUE(call);

    // Shown, the window's mouse navigation serves it.
    ASSERT_NE(window->mouseNavigation(), nullptr);
    EXPECT_TRUE(window->mouseNavigation()->isInstalled());
    EXPECT_EQ(window->mouseNavigation()->window(), window.get());
    shoot(QStringLiteral("dashboard-window-idle"));
}

TEST_F(WindowPages, TheToolbarAndTheMenusDriveTheOneCoordinator)
{
    window->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* status = window->activityStatus();

    status->startButton()->click();
    EXPECT_EQ(controls.starts, 1);
    EXPECT_TRUE(status->showsStatus());
    EXPECT_EQ(status->timer()->text(), QStringLiteral("10:00"));
    EXPECT_TRUE(window->stopAction()->isVisible());

    // The toolbar's pause and the menu's resume act on the same recording.
    status->pauseButton()->click();
    EXPECT_TRUE(controls.paused);
    EXPECT_TRUE(window->resumeAction()->isVisible());
    EXPECT_EQ(status->pauseButton()->accessibleName(), QStringLiteral("Resume"));
    shoot(QStringLiteral("dashboard-window-paused"));
    window->resumeAction()->trigger();
    EXPECT_FALSE(controls.paused);
    EXPECT_EQ(status->pauseButton()->accessibleName(), QStringLiteral("Pause"));
    shoot(QStringLiteral("dashboard-window-recording"));

    status->stopButton()->click();
    EXPECT_EQ(controls.stops, 1);
    EXPECT_FALSE(status->showsStatus());
}

TEST_F(WindowPages, TheToolbarShowsToday)
{
    dashboard.navigation().setSelection(Destination::dictionary());
    dashboard.setTodayEvent(QStringLiteral("standup"));
    window->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->windowTitle(), "Dictionary");
    EXPECT_EQ(window->todayButton()->toolTip(), "Today (Esc)");
    window->todayButton()->trigger();
    EXPECT_TRUE(dashboard.navigation().isShowingToday());
    EXPECT_FALSE(dashboard.todayEvent());
    EXPECT_EQ(window->windowTitle(), "Today");
}

// Whether the widget is drawn whole inside the page, none of it scrolled or cut away.
bool wholeInside(const QWidget* widget, const QWidget* page)
{
    if (!widget || !widget->isVisible())
        return false;
    const QRect inPage(widget->mapTo(page, QPoint()), widget->size());
    if (!page->rect().contains(inPage))
        return false;
    // A scroll area's content shows only through its viewport.
    for (const QWidget* up = widget->parentWidget(); up && up != page; up = up->parentWidget())
        if (const auto* area = qobject_cast<const QScrollArea*>(up)) {
            const QRect inViewport(widget->mapTo(area->viewport(), QPoint()), widget->size());
            if (!area->viewport()->rect().contains(inViewport))
                return false;
        }
    return true;
}

TEST_F(WindowPages, AtItsSmallestTheWindowKeepsTodaysTallyAndActionItemsInView)
{
    // The day so far: the standup with the user's three action items, and no call ahead.
    calendarStore.list.clear();
    calendar->reload();
    testsupport::runQueuedWork();

    window->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->resize(window->minimumSize());
    QTRY_COMPARE(window->size(), window->minimumSize());
    QApplication::processEvents();

    auto* today = window->todayView();
    ASSERT_NE(today, nullptr);
    EXPECT_TRUE(today->isWide());
    ASSERT_NE(today->summary(), nullptr);
    ASSERT_FALSE(today->summary()->tally().isEmpty());
    QLabel* tally = nullptr;
    for (auto* label : today->summary()->findChildren<QLabel*>())
        if (label->text() == today->summary()->tally())
            tally = label;
    EXPECT_TRUE(wholeInside(tally, today)) << qPrintable(today->summary()->tally());
    ASSERT_NE(today->summary()->actions(), nullptr);
    const auto entries = today->summary()->actions()->shownEntries();
    ASSERT_EQ(entries.size(), 3);
    for (const auto* entry : entries)
        EXPECT_TRUE(wholeInside(entry, today)) << qPrintable(entry->text());
    // The list's rows are as wide as the list and whole too.
    ASSERT_FALSE(today->rows().empty());
    for (const auto* row : today->rows())
        EXPECT_TRUE(wholeInside(row, today));
    shoot(QStringLiteral("dashboard-window-min-size"));
}

TEST_F(WindowPages, AnEmptyStoreWithNobodySignedInAsksForASignIn)
{
    window->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    calls.clear();
    auto* stack = window->todayView()->parentWidget();
    ASSERT_NE(stack, nullptr);
    EXPECT_TRUE(window->todayView()->isVisible()) << "a stored meeting shows Today, signed in or not";

    // The last meeting goes: nobody is signed in, so the sign-in takes Today's place.
    auto meetings = context().fetch<MeetingSession>({entityIndex(MeetingEntity::session), {}, {}, std::nullopt});
    ASSERT_TRUE(meetings.ok());
    for (const auto& meeting : *meetings)
        context().deleteRecord(meeting);
    save();
    EXPECT_TRUE(window->signedOutView()->isVisible());
    EXPECT_FALSE(window->todayView()->isVisible());

    // A pending invitation: "Sign In…" opens the setup on its sign-in step and brings the app forward.
    invite = QUrl("nalto://invite/abc");
    window->refreshDetail();
    ASSERT_NE(window->signedOutView()->signInButton(), nullptr);
    window->signedOutView()->signInButton()->click();
    EXPECT_EQ(calls, (QStringList{"sign-in step", "open setup", "activate"}));

    signedIn = true;
    window->refreshDetail();
    EXPECT_TRUE(window->todayView()->isVisible()) << "signed in, the empty store shows Today";
}

TEST_F(WindowPages, AFailedStartShowsItsBannerAboveTheDetail)
{
    window->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    calls.clear();
    auto* area = window->startFailureArea();
    ASSERT_NE(area, nullptr);
    EXPECT_FALSE(area->isVisible());
    controls.setPhase(RecordingPhase::failed("Nalto can't use the microphone.", RecordingPhase::StartFailure::microphone));
    ASSERT_TRUE(area->hasNotice());
    EXPECT_TRUE(area->isVisible());
    EXPECT_LT(area->geometry().bottom(), window->todayView()->mapTo(area->parentWidget(), QPoint(0, 0)).y() + 1);
    QPushButton* settings = nullptr;
    for (QPushButton* each : area->findChildren<QPushButton*>())
        if (each->text() == "Microphone Settings")
            settings = each;
    ASSERT_NE(settings, nullptr);
    settings->click();
    EXPECT_EQ(calls, QStringList{"settings microphone"});
    shoot(QStringLiteral("dashboard-start-failure"));
}

} // namespace
