// Words added to the dictionary from a meeting's page are taken back with the window's Undo, whose Edit
// menu item names the step as the Dictionary page names its own adds; over a real store file, offscreen.

#include "nalto/ui/meeting/transcript/turn_list.h"
#include "nalto/ui/meeting/page/meeting_page.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/transcript_segment.h"
#include "nalto/system/app_settings.h"
#include "nalto/ui/meeting/transcript/transcript_view.h"
#include "nalto/ui/meeting/transcript/turn_parts.h"
#include "nalto/ui/meeting/transcript/word_fix_popover.h"

#include "dashboard_window_fixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QUndoStack>

#include <functional>

using nalto::ui::DashboardWindow;
using namespace nalto::ui;

namespace {

class MeetingPageUndo : public DashboardWindowFixture {
protected:
    void SetUp() override
    {
        DashboardWindowFixture::SetUp();
        const QJsonArray turns{
            QJsonObject{{"start", 0}, {"end", 4}, {"track", "remote"}, {"speaker", "Speaker 1"}, {"text", "we use ack me daily"}},
            QJsonObject{{"start", 10}, {"end", 14}, {"track", "mic"}, {"speaker", ""}, {"text", "is ack me ready"}}};
        library->add(QJsonObject{{"meetings", QJsonArray{QJsonObject{{"key", "m"},
                                                                     {"title", "Standup"},
                                                                     {"state", "done"},
                                                                     {"start", now.addDays(-1).toString(Qt::ISODate)},
                                                                     {"seconds", 600},
                                                                     {"turns", turns}}}}});
        DashboardWindow::Environment environment = windowEnvironment();
        environment.isSignedIn = [] { return true; };
        window = std::make_unique<DashboardWindow>(std::move(environment), windowPages());
        window->open();
        dashboard.navigation().setSelection(nalto::ui::Destination::meeting(id("m")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->meetingPage()->isVisible(); }));
        window->meetingPage()->setTranscriptExpanded(true);
        view = qobject_cast<TranscriptView*>(window->meetingPage()->transcript());
        ASSERT_NE(view, nullptr);
        view->list()->settle();
        first = view->meeting()->sortedSegments().front()->persistentId();
    }
    void TearDown() override { window.reset(); }

    QAction* editItem(const QString& verb) const
    {
        for (QMenu* menu : window->menuBar()->findChildren<QMenu*>())
            if (menu->title() == "&Edit")
                for (QAction* action : menu->actions())
                    if (action->text().startsWith(verb))
                        return action;
        return nullptr;
    }
    bool holdsAcme() const
    {
        for (const QString& line : AppSettings::dictionaryLines(defaults))
            if (line.startsWith("Acme"))
                return true;
        return false;
    }

    std::unique_ptr<DashboardWindow> window;
    TranscriptView* view = nullptr;
    TurnId first;
};

TEST_F(MeetingPageUndo, TheEditMenuNamesTheAddAndUndoTakesItBack)
{
    struct Way {
        const char* name;
        std::function<void()> add;
    };
    const std::vector<Way> ways{
        {"a suggested line",
         [&] {
             view->showSuggestions(TranscriptView::Suggestions{first, {QStringLiteral("Acme = ack me")}});
             TurnFooter* footer = view->list()->footer(first);
             ASSERT_NE(footer, nullptr);
             for (auto* button : footer->findChildren<QAbstractButton*>())
                 if (button->text() == suggestionLabel(QStringLiteral("Acme = ack me")))
                     button->click();
         }},
        {"a word fix that adds to the dictionary",
         [&] {
             view->list()->setTextSelection(TurnList::TextSelection{first, 7, 13});
             view->beginWordFix(WordFix::Mode::dictionary, SelectableText{view->list()});
             ASSERT_NE(view->wordFixPopover(), nullptr);
             view->wordFixPopover()->field()->setText(QStringLiteral("Acme"));
             view->wordFixPopover()->primaryButton()->click();
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_FALSE(holdsAcme());
        way.add();
        ASSERT_TRUE(holdsAcme());
        QAction* undo = editItem("Undo");
        ASSERT_NE(undo, nullptr);
        EXPECT_EQ(undo->text(), "Undo Add Term");
        undo->trigger();
        EXPECT_FALSE(holdsAcme()) << "the term added from the page is gone again";
        QAction* redo = editItem("Redo");
        ASSERT_NE(redo, nullptr);
        EXPECT_EQ(redo->text(), "Redo Add Term");
        redo->trigger();
        EXPECT_TRUE(holdsAcme());
        undo->trigger();
        window->undoStack()->clear();
    }
    // An add that changes nothing (the term is there already, heard the same) leaves no step.
    AppSettings::addGlossaryEntries(defaults, {QStringLiteral("Acme = ack me")});
    view->showSuggestions(TranscriptView::Suggestions{first, {QStringLiteral("Acme = ack me")}});
    view->addSuggestion(QStringLiteral("Acme = ack me"));
    EXPECT_EQ(window->undoStack()->count(), 0);
    EXPECT_EQ(editItem("Undo")->text(), "Undo");
}

} // namespace
