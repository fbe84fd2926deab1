// The meeting page's header, Calendar card and History sheet in the dashboard window as the desktop
// draws them, under Xvfb with the real coordinator: the header of a done, a failed and a recording
// meeting, the card with its Change menu open and the History sheet with a row of every kind, in the
// light and the dark scheme, each fitting (the pictures saved in <build>/screenshots/tray); and
// the title's role, hint and action and both menus read back over the accessibility bus.

#include "nalto/ui/kit/sheet_layout.h"
#include "nalto/ui/meeting/page/calendar_card.h"
#include "nalto/ui/meeting/page/meeting_header.h"
#include "nalto/ui/meeting/page/meeting_page.h"
#include "nalto/ui/meeting/page/revision_history_view.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/transcript_revision.h"

#include "atspi_readback.h"
#include "dashboard_window_fixture.h"
#include "services.h"
#include "view_shots.h"
#include "scaled_app_font.h"

#include <QAccessible>
#include <QJsonArray>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QJsonObject>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QApplication>
#include <QLineEdit>
#include <gtest/gtest.h>
#include "../meeting/meeting_parts.h"

using namespace nalto::ui;
using nalto::ui::MeetingPage;
using nalto::ui::DashboardWindow;
using Kind = TranscriptRevision::Kind;

namespace {

const QDateTime started = now.addDays(-1);

QJsonObject meetings()
{
    const QJsonArray turns{QJsonObject{{"start", 0}, {"end", 4}, {"track", "remote"}, {"speaker", "Speaker 1"},
                                       {"text", "The road map goes out on Friday"}}};
    const QJsonObject sync{
        {"key", "sync"},
        {"title", "Weekly product sync with the Northwind procurement team"},
        {"platform", "meet"},
        {"start", started.toString(Qt::ISODate)},
        {"seconds", 3600},
        {"resolvedLocale", "de-DE"},
        {"turns", turns},
        {"calendar", QJsonObject{{"title", "Weekly product sync"},
                                 {"start", started.toString(Qt::ISODate)},
                                 {"end", started.addSecs(3600).toString(Qt::ISODate)}}},
        {"attendees", QJsonArray{"Jürgen Müller", "Anna Lind", "Łódź office"}},
        {"attachments", QJsonArray{QJsonObject{{"name", "plan.pdf"}, {"type", "com.adobe.pdf"}, {"kind", "pdf"},
                                               {"bytes", 1000}, {"addedAt", started.toString(Qt::ISODate)}}}}};
    const QJsonObject broken{{"key", "broken"},
                             {"title", "Budget review"},
                             {"state", "failed"},
                             {"platform", "zoom"},
                             {"start", now.addDays(-2).toString(Qt::ISODate)},
                             {"seconds", 1500}};
    const QJsonObject live{{"key", "live"},
                           {"title", "Design review"},
                           {"state", "recording"},
                           {"start", now.addSecs(-600).toString(Qt::ISODate)}};
    return QJsonObject{{"meetings", QJsonArray{sync, broken, live}}};
}

class MeetingHeaderShots : public DashboardWindowFixture {
protected:
    void SetUp() override
    {
        testsupport::publishOwnTree();
        NALTO_NEED_SERVICE(testsupport::display());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        DashboardWindowFixture::SetUp();
        library->add(meetings());
        auto sync = library->meeting(id("sync"));
        sync->setCalendarEventID(QStringLiteral("work/sync"));
        sync->setCalendarEventLink(QStringLiteral("https://meet.example.com/abc-defg-hij"));
        library->meeting(id("broken"))->setErrorMessage(QStringLiteral("The recording could not be read."));
        ASSERT_TRUE(library->store().save().ok());

        platform::calendar::StoreEvent event;
        event.identifier = QStringLiteral("work/sync");
        event.title = QStringLiteral("Weekly product sync");
        event.start = started;
        event.end = started.addSecs(3600);
        platform::calendar::StoreEvent other = event;
        other.identifier = QStringLiteral("work/lunch");
        other.title = QStringLiteral("Lunch with the design team");
        other.start = started.addSecs(1800);
        other.end = started.addSecs(5400);
        calendarStore.replace({event, other});

        SessionOrchestrator::Services services;
        services.key = KeySource::keyring();
        services.store = &library->store();
        services.defaults = &defaults;
        services.calendar = service.get();
        coordinator = std::make_unique<SessionOrchestrator>(std::move(services));
        coordinator->setEnabledLanguages({TranscriptionLocale::enUS, TranscriptionLocale::deDE});
    }

    void TearDown() override
    {
        window.reset();
        coordinator.reset();
    }

    void makeWindow()
    {
        window.reset();
        DashboardWindow::Environment environment = windowEnvironment();
        environment.isSignedIn = [] { return true; };
        DashboardWindow::Pages pages = windowPages();
        pages.parts.emplace(testsupport::meetingParts(*coordinator));
        window = std::make_unique<DashboardWindow>(std::move(environment), std::move(pages));
        showAt(*window);
    }

    void addEveryKindOfRevision()
    {
        auto sync = library->meeting(id("sync"));
        const auto add = [&](Kind field, std::optional<double> at, std::optional<QString> label,
                             std::optional<QString> before, std::optional<QString> after, RevisionAuthor author,
                             int second) {
            auto r = std::make_shared<TranscriptRevision>(started.addSecs(3600 + second), field, at, std::move(label),
                                                          std::move(before), std::move(after), author);
            r->setSession(sync);
            library->store().context().insert(r);
        };
        const auto claude = RevisionAuthor::assistant(QStringLiteral("Claude"));
        add(Kind::text, 75, std::nullopt, "The road map goes out on Fryday", "The road map goes out on Friday",
            RevisionAuthor::user(), 10);
        add(Kind::speakerName, std::nullopt, "Speaker 1", std::nullopt, "Jürgen Müller", claude, 20);
        add(Kind::summary, std::nullopt, std::nullopt, "- Road map draft", "- Road map draft, out Friday", claude, 30);
        add(Kind::onScreen, std::nullopt, std::nullopt, "Slide 3", "Slide 3: budget", RevisionAuthor::user(), 40);
        add(Kind::reprocess, std::nullopt, std::nullopt, std::nullopt, std::nullopt, RevisionAuthor::user(), 50);
        add(Kind::summaryRewritten, std::nullopt, std::nullopt, "- Road map draft, out Friday", std::nullopt,
            RevisionAuthor::user(), 60);
        add(Kind::onScreenRewritten, std::nullopt, std::nullopt, "Slide 3: budget", std::nullopt,
            RevisionAuthor::user(), 70);
        ASSERT_TRUE(library->store().save().ok());
    }

    MeetingPage* page() const { return window->meetingPage(); }

    std::unique_ptr<SessionOrchestrator> coordinator;
    std::unique_ptr<DashboardWindow> window;
};

TEST_F(MeetingHeaderShots, HeaderCardAndHistoryFitInBothSchemes)
{
    addEveryKindOfRevision();
    struct Shown {
        const char* key;
        const char* name;
        QStringList controls;
    };
    const std::vector<Shown> shown{
        {"sync", "done", {"Copy", "Export Transcript…", "Deutsch (detected)", "1 attachment", "Change"}},
        {"broken", "failed", {"Copy", "Retry"}},
        {"live", "recording", {"Copy"}},
    };
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        const SchemePalette palette(scheme);
        makeWindow();
        for (const Shown& s : shown) {
            SCOPED_TRACE(std::string(s.name) + " " + qPrintable(schemeName(scheme)));
            dashboard.navigation().setSelection(Destination::meeting(id(s.key)));
            settleLayout();
            ASSERT_EQ(window->detail()->currentWidget(), page());
            const QStringList problems = layoutProblems(*window, s.controls);
            EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join("; "));
            saveScreenshot(*window, QStringLiteral("meeting-header-%1-%2").arg(QString::fromLatin1(s.name), schemeName(scheme)));
        }

        // The card's Change menu, open, after calendar access was allowed.
        dashboard.navigation().setSelection(Destination::meeting(id("sync")));
        settleLayout();
        auto* card = page()->calendarCard();
        if (!card->candidates()) {
            card->changeMenu()->actions().first()->trigger();
            ASSERT_TRUE(QTest::qWaitFor([&] { return card->candidates().has_value(); }, 10000));
        }
        ASSERT_EQ(card->candidates()->size(), 2u);
        QMenu* menu = card->changeMenu();
        // popup(), not the button's showMenu(), which waits in its own loop until the menu closes.
        menu->popup(card->changeButton()->mapToGlobal(QPoint(0, card->changeButton()->height())));
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000));
        settleLayout();
        EXPECT_TRUE(menu->actions().first()->isChecked());
        saveScreenshot(*menu, QStringLiteral("calendar-card-menu-%1").arg(schemeName(scheme)));
        saveScreenshot(*window, QStringLiteral("calendar-card-%1").arg(schemeName(scheme)));
        menu->hide();

        // The history with a row of every kind.
        dashboard.setHistorySessionID(id("sync"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return page()->historySheet() && page()->historySheet()->isVisible(); }, 5000));
        auto* sheet = page()->historySheet();
        settleLayout();
        const QString text =
            sheet->findChild<nalto::ui::RevisionHistoryView*>()->document()->toPlainText();
        for (const char* sentence : {"You changed a line at 01:15", "Claude named Speaker 1", "Claude edited the summary",
                                     "You edited On screen", "Transcribed again", "Summary written again",
                                     "On screen written again"})
            EXPECT_TRUE(text.contains(QString::fromUtf8(sentence))) << sentence;
        const QStringList problems = layoutProblems(*sheet, {"Done"});
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join("; "));
        saveScreenshot(*sheet, QStringLiteral("history-%1").arg(schemeName(scheme)));
        sheet->doneButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dashboard.historySessionID().has_value(); }, 5000));
    }
}

using testsupport::ScaledAppFont;

// At the smallest width the window allows, at the usual font and a larger one, in both schemes, the
// meeting's actions stay in the toolbar, none put away behind the toolbar's overflow button; a button
// that gives up its text for room keeps it as its accessible name, and its tooltip.
TEST_F(MeetingHeaderShots, TheMeetingsActionsStayInTheToolbarAtTheSmallestWidth)
{
    for (const Scheme scheme : {Scheme::light, Scheme::dark})
        for (const qreal scale : {1.0, 1.25, 1.5}) {
            SCOPED_TRACE(qPrintable(schemeName(scheme) + QString::number(scale)));
            const SchemePalette palette(scheme);
            const ScaledAppFont font(scale);
            // While a call is transcribed the status strip takes the start button's place, wider.
            controls.capture = QStringLiteral("Capturing Zoom");
            controls.setPhase(RecordingPhase::recording(now.addSecs(-(12 * 60 + 7))));
            dashboard.navigation().setSelection(Destination::meeting(id("sync")));
            makeWindow();
            window->resize(window->minimumSize());
            settleLayout();
            ASSERT_EQ(window->detail()->currentWidget(), page());
            auto* toolbar = window->findChild<QToolBar*>(QStringLiteral("toolbar"));
            ASSERT_TRUE(toolbar);
            auto* overflow = toolbar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
            ASSERT_TRUE(overflow);
            EXPECT_FALSE(overflow->isVisible()) << "at " << window->width() << " px";
            const QStringList controls{"Sidebar", "Today", "Go to Date", "Search", "Copy", "Export Transcript…", "More"};
            const QStringList problems = layoutProblems(*window, controls);
            EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join("; "));
            for (auto* button : toolbar->findChildren<QToolButton*>()) {
                if (!button->isVisible() || button == overflow)
                    continue;
                const QRect frame(button->mapTo(toolbar, QPoint(0, 0)), button->size());
                EXPECT_TRUE(toolbar->rect().contains(frame)) << qPrintable(button->accessibleName());
                if (button->toolButtonStyle() == Qt::ToolButtonIconOnly && !button->text().isEmpty()) {
                    EXPECT_EQ(button->accessibleName(), button->text());
                    EXPECT_FALSE(button->toolTip().isEmpty()) << qPrintable(button->text());
                }
            }
            saveScreenshot(*window, QStringLiteral("meeting-toolbar-smallest-%1-font%2")
                                        .arg(schemeName(scheme)).arg(qRound(scale * 100)));
        }
}

TEST_F(MeetingHeaderShots, TheTitleAndBothMenusReadBackOverTheBus)
{
    NALTO_NEED_SERVICE(testsupport::atspi());
    dashboard.navigation().setSelection(Destination::meeting(id("sync")));
    makeWindow();
    settleLayout();
    const auto tree = testsupport::ownBusTree();
    ASSERT_TRUE(tree) << "this process's widgets did not reach the accessibility bus";
    const QString title = "Weekly product sync with the Northwind procurement team";
    // The window carries the title too, as a frame.
    const auto found = std::ranges::find_if(
        *tree, [&](const testsupport::BusElement& e) { return e.name == title && e.role != "frame"; });
    ASSERT_NE(found, tree->end());
    EXPECT_EQ(found->role, "push button");
    EXPECT_EQ(found->description, "Renames the meeting");
    EXPECT_TRUE(found->actions.contains("Press")) << qPrintable(found->actions.join(", "));
    const QStringList buttons = testsupport::busNames(*tree, QStringLiteral("push button"));
    for (const QString& button : {"Copy", "Export Transcript…", "Deutsch (detected)"})
        EXPECT_TRUE(buttons.contains(button)) << qPrintable(button) << " among " << qPrintable(buttons.join(", "));

    // The language menu and the Copy menu, open, as a screen reader meets them.
    auto* header = page()->header();
    for (QToolButton* button : {header->languageButton(), header->copyButton()}) {
        SCOPED_TRACE(qPrintable(button->text()));
        QMenu* menu = button->menu();
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000));
        const auto items = testsupport::ownBusSubtree(menu);
        ASSERT_TRUE(items);
        const QStringList names = testsupport::busNames(*items, QStringLiteral("menu item"));
        const QStringList expected = button == header->copyButton()
                                         ? QStringList{"Copy Summary", "Copy Transcript", "Copy Link"}
                                         : QStringList{"Reprocess as English", "Reprocess as Deutsch", "Detect again"};
        EXPECT_EQ(names, expected);
        menu->hide();
    }

    // The bus's press action starts editing.
    header->titleLabel()->setFocus();
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(header->titleLabel());
    ASSERT_NE(a11y, nullptr);
    ASSERT_NE(a11y->actionInterface(), nullptr);
    a11y->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(header->editing());
    header->finishEditing(false);
}

} // namespace
