// The actions on one meeting in their four places, over a real store file and the real coordinator,
// offscreen: the window's Meeting menu holds them with their shortcuts for the meeting its page shows
// (and none while it shows Today), and a shortcut acts on that meeting; a sidebar row's context menu,
// the page's "More" menu and a recent meeting's "…" menu in the panel hold the same items without
// shortcuts; the panel closes before History and Attach File bring the window forward.

#include "session_menu_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QToolButton>
#include <gtest/gtest.h>

using nalto::ui::Destination;

namespace {

const QStringList doneItems{"Rename…", "Attach File…", "—", "Copy Summary", "Copy Transcript", "Copy Link",
                            "Export Transcript…", "—", "History…", "Restore Original Transcript…", "—",
                            "Reprocess…", "Regenerate Summary…", "—", "Delete…"};

using SessionMenuHosts = SessionMenuFixture;

TEST_F(SessionMenuHosts, TheMeetingMenuActsOnTheMeetingThePageShows)
{
    makeWindow();
    dashboard.navigation().setSelection(Destination::today());
    QMenu* menu = window->meetingMenu();
    const int recordingItems = int(menu->actions().size());
    EXPECT_TRUE(window->meetingItems().isEmpty()) << "Today shows: no meeting's items";

    dashboard.navigation().setSelection(Destination::meeting(id("sync")));
    ASSERT_EQ(dashboard.focusedMeeting(), id("sync"));
    const QStringList withKeys{"Rename…", "Attach File…\tCtrl+Shift+A", "—", "Copy Summary\tCtrl+Alt+C",
                               "Copy Transcript\tCtrl+Shift+C", "Copy Link", "Export Transcript…\tCtrl+Shift+E", "—",
                               "History…", "Restore Original Transcript…", "—", "Reprocess…",
                               "Regenerate Summary…", "—", "Delete…"};
    EXPECT_EQ(menuEntries(window->meetingItems()), withKeys);
    EXPECT_EQ(menu->actions().mid(recordingItems), window->meetingItems());

    // The shortcut copies this meeting's transcript.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(dashboard.copied(), QStringLiteral("Transcript"));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("**[00:06] Mia:** Good, I'll send it.")))
        << qPrintable(QGuiApplication::clipboard()->text());

    // Another meeting's page: its own items, made again.
    dashboard.navigation().setSelection(Destination::meeting(id("broken")));
    EXPECT_EQ(menuEntries(window->meetingItems()).mid(11, 3),
              (QStringList{"Retry", "Reprocess… [off]", "Summarize [off]"}));
    EXPECT_EQ(menuEntries(window->meetingItems()).value(4), QStringLiteral("Copy Transcript [off]\tCtrl+Shift+C"));

    // Today: the recording items only, and no shortcut acts on a meeting.
    dashboard.navigation().setSelection(Destination::today());
    EXPECT_TRUE(window->meetingItems().isEmpty());
    QApplication::processEvents();
    EXPECT_EQ(menu->actions().size(), recordingItems);
    dashboard.showCopied(QStringLiteral("before"));
    QTest::keyClick(window.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(dashboard.copied(), QStringLiteral("before"));
}

TEST_F(SessionMenuHosts, TheSidebarThePageAndThePanelOfferTheSameItemsWithoutShortcuts)
{
    makeWindow();
    dashboard.navigation().setSelection(Destination::meeting(id("sync")));

    QMenu* sidebar = window->meetingList()->popUpMeetingMenu(id("sync"), window->mapToGlobal(QPoint(40, 120)));
    ASSERT_NE(sidebar, nullptr);
    EXPECT_EQ(menuEntries(sidebar->actions()), doneItems);
    sidebar->close();

    QToolButton* more = page()->header()->moreButton();
    EXPECT_TRUE(more->isVisibleTo(window.get()));
    EXPECT_EQ(more->toolTip(), QStringLiteral("More actions for this meeting"));
    emit page()->header()->moreMenu()->aboutToShow();
    EXPECT_EQ(menuEntries(page()->header()->moreMenu()->actions()), doneItems);
    // Made afresh each time it opens.
    emit page()->header()->moreMenu()->aboutToShow();
    EXPECT_EQ(page()->header()->moreMenu()->actions().size(), doneItems.size());

    makePanel();
    nalto::ui::SessionRow* synced = row("sync");
    ASSERT_NE(synced, nullptr);
    ASSERT_NE(synced->moreButton(), nullptr);
    EXPECT_EQ(synced->moreButton()->toolTip(), QStringLiteral("More actions"));
    EXPECT_EQ(synced->moreButton()->accessibleName(), QStringLiteral("More"));
    QMenu* rowMenu = synced->popUpMoreMenu();
    ASSERT_NE(rowMenu, nullptr);
    EXPECT_EQ(menuEntries(rowMenu->actions()), doneItems);
    rowMenu->close();
}

TEST_F(SessionMenuHosts, ThePanelClosesBeforeHistoryAndAttachBringTheWindowForward)
{
    makePanel();
    ASSERT_TRUE(panel->isVisible());
    const auto choose = [&](const char* key, const QString& title) {
        QMenu* menu = row(key)->popUpMoreMenu();
        EXPECT_NE(menu, nullptr);
        for (QAction* a : menu->actions())
            if (a->text() == title) {
                a->trigger();
                return;
            }
        ADD_FAILURE() << "no " << qPrintable(title);
    };

    choose("sync", QStringLiteral("History…"));
    EXPECT_EQ(opened, QStringList{QStringLiteral("dashboard")});
    EXPECT_FALSE(panelShownAtOpen);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(dashboard.navigation().selection(), Destination::meeting(id("sync")));
    EXPECT_EQ(dashboard.historySessionID(), id("sync"));

    // Attach File on another meeting: the panel closes, the window shows that meeting.
    panel->show();
    opened.clear();
    choose("broken", QStringLiteral("Attach File…"));
    EXPECT_EQ(opened, QStringList{QStringLiteral("dashboard")});
    EXPECT_FALSE(panelShownAtOpen);
    EXPECT_EQ(dashboard.navigation().selection(), Destination::meeting(id("broken")));

    // Delete asks, and on no leaves the meeting.
    panel->show();
    choose("broken", QStringLiteral("Delete…"));
    EXPECT_EQ(dialogs.asked, QStringList{QStringLiteral("Permanently delete \"Budget review\"?")});
    EXPECT_TRUE(panel->isVisible()) << "an item that opens no window leaves the panel open";
    EXPECT_FALSE(library->meeting(id("broken"))->isDeleted());
}

} // namespace
