// The actions on one meeting in their four menus as the desktop draws them, under Xvfb with the real
// coordinator: the window's Meeting menu, a sidebar row's context menu, the page's "More" menu and a
// recent meeting's "…" menu in the panel, for a done meeting, in the light and the dark scheme, each
// fitting (the pictures saved in <build>/screenshots/tray); and the items' names and enabled states
// read back over the accessibility bus.

#include "session_menu_fixture.h"

#include "atspi_readback.h"
#include "services.h"
#include "view_shots.h"

#include <QToolButton>
#include <gtest/gtest.h>

using nalto::ui::Destination;

namespace {

class SessionMenuShots : public SessionMenuFixture {
protected:
    void SetUp() override
    {
        testsupport::publishOwnTree();
        NALTO_NEED_SERVICE(testsupport::display());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        SessionMenuFixture::SetUp();
    }

    // The four menus of "sync", each opened as its place opens it, named for the pictures.
    using Opener = std::pair<QString, std::function<QMenu*()>>;
    std::vector<Opener> menus()
    {
        return {
            Opener{QStringLiteral("meeting-menu"),
             [this] {
                 QMenu* menu = window->meetingMenu();
                 menu->popup(window->mapToGlobal(QPoint(60, 30)));
                 return menu;
             }},
            Opener{QStringLiteral("sidebar-row-menu"),
             [this] { return window->meetingList()->popUpMeetingMenu(id("sync"), window->mapToGlobal(QPoint(60, 160))); }},
            Opener{QStringLiteral("page-more-menu"),
             [this] {
                 QToolButton* more = page()->header()->moreButton();
                 QMenu* menu = page()->header()->moreMenu();
                 menu->popup(more->mapToGlobal(QPoint(0, more->height())));
                 return menu;
             }},
            Opener{QStringLiteral("panel-row-menu"), [this] { return row("sync")->popUpMoreMenu(); }},
        };
    }

    void openAll()
    {
        makeWindow();
        dashboard.navigation().setSelection(Destination::meeting(id("sync")));
        settleLayout();
        makePanel();
        panel->move(window->geometry().topRight() + QPoint(20, 0));
        settleLayout();
    }
};

TEST_F(SessionMenuShots, TheFourMenusFitInBothSchemes)
{
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        const SchemePalette palette(scheme);
        openAll();
        for (const auto& [name, open] : menus()) {
            SCOPED_TRACE(qPrintable(name + u' ' + schemeName(scheme)));
            QMenu* menu = open();
            ASSERT_NE(menu, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000));
            settleLayout();
            EXPECT_GE(menu->actions().size(), 15);
            const QStringList problems = layoutProblems(*menu);
            EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join("; "));
            saveScreenshot(*menu, QStringLiteral("session-%1-%2").arg(name, schemeName(scheme)));
            menu->hide();
        }
        panel.reset();
        window.reset();
    }
}

TEST_F(SessionMenuShots, TheItemsAndWhetherTheyAreEnabledReadBackOverTheBus)
{
    NALTO_NEED_SERVICE(testsupport::atspi());
    // A failed meeting: disabled items and Retry read back as they show.
    const QStringList failedNames{"Rename…", "Attach File…", "Copy Summary", "Copy Transcript", "Copy Link",
                                  "Export Transcript…", "History…", "Restore Original Transcript…", "Retry",
                                  "Reprocess…", "Summarize", "Delete…"};
    const QStringList doneNames{"Rename…", "Attach File…", "Copy Summary", "Copy Transcript", "Copy Link",
                                "Export Transcript…", "History…", "Restore Original Transcript…", "Reprocess…",
                                "Regenerate Summary…", "Delete…"};
    openAll();
    for (const auto& [name, open] : menus()) {
        SCOPED_TRACE(qPrintable(name));
        QMenu* menu = open();
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000));
        settleLayout();
        const auto items = testsupport::ownBusSubtree(menu);
        ASSERT_TRUE(items);
        QStringList names;
        QStringList enabled;
        for (const testsupport::BusElement& e : *items)
            if (e.role == QStringLiteral("menu item") && !e.name.isEmpty()) {
                names << e.name;
                if (e.states.contains(QStringLiteral("enabled")))
                    enabled << e.name;
            }
        if (name == QStringLiteral("meeting-menu")) {
            // Below the recording items.
            ASSERT_TRUE(names.size() > doneNames.size());
            names = names.mid(names.size() - doneNames.size());
            enabled.removeIf([&](const QString& n) { return !doneNames.contains(n); });
        }
        EXPECT_EQ(names, doneNames);
        EXPECT_EQ(enabled, doneNames) << "every item of this done meeting can be chosen";
        menu->hide();
    }

    // The failed meeting's row in the panel.
    QMenu* menu = row("broken")->popUpMoreMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000));
    const auto items = testsupport::ownBusSubtree(menu);
    ASSERT_TRUE(items);
    QStringList names;
    QStringList enabled;
    for (const testsupport::BusElement& e : *items)
        if (e.role == QStringLiteral("menu item") && !e.name.isEmpty()) {
            names << e.name;
            if (e.states.contains(QStringLiteral("enabled")))
                enabled << e.name;
        }
    EXPECT_EQ(names, failedNames);
    // "Retry" needs the audio, which this meeting still has; "Reprocess…" a done meeting.
    EXPECT_EQ(enabled, (QStringList{"Rename…", "Attach File…", "Copy Link", "Retry", "Delete…"}));
    menu->hide();
}

} // namespace
