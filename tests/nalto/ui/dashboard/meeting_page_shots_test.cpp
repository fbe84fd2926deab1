// The meeting page in the dashboard window as the desktop draws it, under Xvfb: the window shows the
// selected meeting's page in its detail column and publishes it as the focused meeting, the search
// field's settled text finds in it and Return in the field steps, Esc goes to Today; a done page with
// the find bar, a failed page and a recording page in the light and the dark scheme, at the first size
// and the smallest, each fitting (the pictures saved in <build>/screenshots/tray); and the find
// bar's controls read back over the accessibility bus.

#include "nalto/ui/state/sidebar_search.h"
#include "nalto/ui/dashboard/today_view.h"
#include "nalto/ui/meeting/page/find_bar.h"
#include "nalto/ui/meeting/page/meeting_page.h"

#include "atspi_readback.h"
#include "dashboard_window_fixture.h"
#include "services.h"
#include "view_shots.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace nalto::ui;
using nalto::ui::MeetingPage;
using nalto::ui::DashboardWindow;
using namespace std::chrono_literals;

namespace {

QJsonObject turn(double start, const char* track, const char* speaker, const char* text)
{
    return QJsonObject{{"start", start}, {"end", start + 4}, {"track", track}, {"speaker", speaker}, {"text", text}};
}

QJsonObject meetings()
{
    const QJsonArray turns{
        turn(0, "remote", "Speaker 1", "Before we get to hiring, the road map needs one more pass from everyone here"),
        turn(5, "mic", "Me", "Fine, I will send the road map around tonight"),
        turn(12, "remote", "Speaker 2", "The road map goes out on Friday, with the budget attached")};
    const QJsonObject sync{{"key", "sync"},
                           {"title", "Weekly product sync with the Northwind procurement team"},
                           {"start", now.addDays(-1).toString(Qt::ISODate)},
                           {"seconds", 3600},
                           {"speakerNames", QJsonObject{{"Speaker 1", "Jürgen Müller"}}},
                           {"turns", turns},
                           {"summary", QJsonObject{{"text", "- @ME shares the road map draft."}, {"model", "m"}}}};
    const QJsonObject broken{{"key", "broken"},
                             {"title", "Budget review"},
                             {"state", "failed"},
                             {"start", now.addDays(-2).toString(Qt::ISODate)},
                             {"seconds", 1500}};
    const QJsonObject live{{"key", "live"},
                           {"title", "Design review"},
                           {"state", "recording"},
                           {"start", now.addSecs(-600).toString(Qt::ISODate)},
                           {"turns", turns}};
    return QJsonObject{{"meetings", QJsonArray{sync, broken, live}}};
}

class MeetingPageShots : public DashboardWindowFixture {
protected:
    void SetUp() override
    {
        testsupport::publishOwnTree();
        NALTO_NEED_SERVICE(testsupport::display());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        DashboardWindowFixture::SetUp();
        library->add(meetings());
        const auto broken = library->meeting(id("broken"));
        broken->setErrorMessage(QStringLiteral("The recording could not be read: the file ended early."));
        ASSERT_TRUE(library->store().save().ok());
    }

    void TearDown() override { window.reset(); }

    void makeWindow(QSize size = DashboardWindow::firstSize)
    {
        window.reset();
        DashboardWindow::Environment environment = windowEnvironment();
        environment.isSignedIn = [] { return true; };
        window = std::make_unique<DashboardWindow>(std::move(environment), windowPages());
        showAt(*window, size);
    }

    MeetingPage* page() const { return window->meetingPage(); }

    // Types the query and lets it settle.
    void searchFor(const QString& query)
    {
        window->searchField()->clear();
        QTest::keyClicks(window->searchField(), query);
        stateClock.advance(200ms);
        EXPECT_TRUE(QTest::qWaitFor([&] { return dashboard.list().settledSearchQuery() == query; }, 10000));
        settleLayout();
    }

    std::unique_ptr<DashboardWindow> window;
};

TEST_F(MeetingPageShots, TheWindowShowsTheSelectedMeetingsPageAndFindsInIt)
{
    dashboard.navigation().setSelection(Destination::meeting(id("sync")));
    makeWindow();
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(window->detail()->currentWidget(), page());
    ASSERT_NE(page()->meeting(), nullptr);
    EXPECT_EQ(page()->meeting()->id(), id("sync"));
    EXPECT_EQ(page()->titleLabel()->text(), "Weekly product sync with the Northwind procurement team");
    EXPECT_EQ(dashboard.focusedMeeting(), id("sync"));

    searchFor(QStringLiteral("road map"));
    ASSERT_TRUE(page()->findBar()->isVisible());
    EXPECT_EQ(page()->findBar()->countText(), "1 of 4 for \u201Croad map\u201D");
    QTest::keyClick(window->searchField(), Qt::Key_Return);
    EXPECT_EQ(page()->currentMatch(), 1);
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(page()->currentMatch(), 2);

    // "Done" empties the field, and the bar goes with the settled query.
    page()->findBar()->doneButton()->click();
    EXPECT_EQ(window->searchField()->text(), "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page()->findBar()->isVisible(); }, 5000));

    // Today, and the page no longer names a focused meeting.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(dashboard.navigation().isShowingToday());
    EXPECT_EQ(window->detail()->currentWidget(), static_cast<QWidget*>(window->todayView()));
    EXPECT_EQ(dashboard.focusedMeeting(), std::nullopt);
}

TEST_F(MeetingPageShots, DoneFailedAndRecordingPagesFitInBothSchemesAndSizes)
{
    struct Page {
        const char* key;
        const char* name;
        QStringList controls;
    };
    const std::vector<Page> pages = {
        {"sync", "done-find", {"Done", "Previous match", "Next match"}},
        {"broken", "failed", {"Retry"}},
        {"live", "recording", {}},
    };
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        const SchemePalette palette(scheme);
        for (const bool smallest : {false, true}) {
            makeWindow(smallest ? QSize(0, 0) : DashboardWindow::firstSize);
            for (const Page& shown : pages) {
                SCOPED_TRACE(std::string(shown.name) + " " + qPrintable(schemeName(scheme)) + (smallest ? " smallest" : ""));
                dashboard.navigation().setSelection(Destination::meeting(id(shown.key)));
                if (QString::fromLatin1(shown.key) == "sync")
                    searchFor(QStringLiteral("road map"));
                settleLayout();
                ASSERT_EQ(window->detail()->currentWidget(), page());
                EXPECT_EQ(page()->findBar()->isVisible(), QString::fromLatin1(shown.key) == "sync");
                EXPECT_EQ(page()->failureNotice()->isVisible(), QString::fromLatin1(shown.key) == "broken");
                const QStringList problems = layoutProblems(*window, shown.controls);
                EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join("; "));
                saveScreenshot(*window, QStringLiteral("meeting-page-%1-%2%3")
                                            .arg(QString::fromLatin1(shown.name), schemeName(scheme),
                                                 smallest ? QStringLiteral("-smallest") : QString()));
            }
        }
    }
}

TEST_F(MeetingPageShots, TheFindBarsControlsReadBackOverTheBus)
{
    NALTO_NEED_SERVICE(testsupport::atspi());
    dashboard.navigation().setSelection(Destination::meeting(id("sync")));
    makeWindow();
    searchFor(QStringLiteral("road map"));
    ASSERT_TRUE(page()->findBar()->isVisible());
    const auto tree = testsupport::ownBusTree();
    ASSERT_TRUE(tree) << "this process's widgets did not reach the accessibility bus";
    const QStringList buttons = testsupport::busNames(*tree, QStringLiteral("push button"));
    for (const QString& button : {"Previous match", "Next match", "Done"})
        EXPECT_TRUE(buttons.contains(button)) << qPrintable(button) << " among " << qPrintable(buttons.join(", "));
    const QStringList labels = testsupport::busNames(*tree, QStringLiteral("label"));
    EXPECT_TRUE(labels.contains("1 of 4 for \u201Croad map\u201D")) << qPrintable(labels.join(", "));
}

} // namespace
