#pragma once
// The dashboard window over a real store file, as its list, search and sidebar tests make it: a meeting
// library in a fresh folder, the Today calendar over an empty calendar store, clocks that move only when
// the test says, the dashboard's state over fresh defaults and a stand-in coordinator, all in UTC. A test
// adds its meetings, sets what its window needs on top of windowEnvironment() and windowPages(), and
// shows the window with showAt() when it draws it.

#include "nalto/calendar/calendar_service.h"
#include "nalto/calendar/today_calendar.h"
#include "nalto/ui/dashboard/dashboard_window.h"
#include "platform/defaults/user_defaults.h"

#include "../state/manual_state_clock.h"
#include "../tray/fake_controls.h"
#include "manual_clock.h"
#include "meeting_library.h"
#include "memory_calendar.h"
#include "test_env.h"

#include <QTest>
#include <gtest/gtest.h>

// The days and times the window shows are read in UTC.
inline const auto* const zoneUtc = ::testing::AddGlobalTestEnvironment(new testsupport::ZoneUtc);

// Where both clocks stand when a test begins, and the store's "now".
inline const QDateTime now(QDate(2026, 3, 26), QTime(10, 0), Qt::UTC);

class DashboardWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        library = mcptest::MeetingLibrary::open(root + QStringLiteral("/default.store"), now);
        service = std::make_unique<CalendarService>(calendarStore, defaults, [](auto answer) { answer(true); });
        calendar = std::make_unique<TodayCalendar>(*service, clock);
    }

    // What every window here is made with; a test sets more of it before making its window.
    nalto::ui::DashboardWindow::Environment windowEnvironment()
    {
        return {dashboard, controls, defaults, [] {}, {}};
    }
    nalto::ui::DashboardWindow::Pages windowPages()
    {
        return {clock, *calendar, library->store(), [] { return QStringLiteral("Mia"); }};
    }

    // Shows the window on the display at `size`, or at the smallest it allows, and waits until it is drawn.
    static void showAt(nalto::ui::DashboardWindow& window, QSize size = nalto::ui::DashboardWindow::firstSize)
    {
        window.show();
        window.resize(size.expandedTo(window.minimumSize()));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // The meeting added under `key`.
    QUuid id(const char* key) const { return library->id(QString::fromLatin1(key)); }

    // The folder of the store file (and of anything a test keeps beside it).
    QString root = testsupport::freshDir();
    platform::UserDefaults defaults{testsupport::freshDir() + QStringLiteral("/Nalto.conf")};
    testsupport::MemoryCalendar calendarStore;
    testsupport::ManualClock clock{now};
    ManualStateClock stateClock{now};
    nalto::ui::DashboardState dashboard{
        {defaults, stateClock, QStringLiteral("2.1.0"), {}, std::nullopt, std::nullopt}};
    FakeControls controls;
    std::unique_ptr<mcptest::MeetingLibrary> library;
    std::unique_ptr<CalendarService> service;
    std::unique_ptr<TodayCalendar> calendar;
};
