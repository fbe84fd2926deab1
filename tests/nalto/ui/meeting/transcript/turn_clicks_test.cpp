// Picking turns with the mouse in the transcript pane, offscreen: a press selects the turn under the
// pointer at once, a single click close to its press gives the list the keyboard afterwards, and
// nothing else does; the pointer's turn follows rows and their widgets; the watcher is installed once
// while the list shows and never eats an event.

#include "transcript_pane_fixture.h"

#include "nalto/ui/meeting/transcript/turn_list.h"
#include "nalto/ui/meeting/transcript/turn_parts.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace transcripttest;

namespace {

class TurnClicksTest : public PaneTest {
protected:
    // A done meeting: header, two turns, a pause after the second, a file attached after it.
    std::shared_ptr<MeetingSession> meeting()
    {
        auto m = add("clicks", "done",
                     {turn(0, "remote", "Speaker 1", "The first turn has a few words in it"),
                      turn(10, "remote", "Speaker 1", "The second turn says more")},
                     QJsonObject{{"attachments", QJsonArray{QJsonObject{{"name", "Budget.xlsx"}, {"at", 30}, {"addedAt", now.toString(Qt::ISODate)},
                                                                        {"id", QUuid::createUuid().toString(QUuid::WithoutBraces)}}}}});
        m->setPauseOffsets({20, 25});
        EXPECT_TRUE(library->store().save().ok());
        return m;
    }
};

TEST_F(TurnClicksTest, APressSelectsAtOnceAndOnlyANearSingleReleaseFocusesTheList)
{
    auto m = meeting();
    TranscriptView& v = show(m);
    TurnList* list = v.list();
    const TurnId first = idOf(m, 0);
    const QPointF at = textPoint(first);

    enum class Where { turn, header, pause, attachment, gap, heading };
    struct Case {
        const char* name;
        Where where;
        QPointF moved;       // the release's distance from the press
        bool selects;
        bool focuses;
    };
    const Case cases[] = {
        {"a click on a turn", Where::turn, {0, 0}, true, true},
        {"released 3.9 px away", Where::turn, {3.9, 0}, true, true},
        {"released 4.0 px away", Where::turn, {0, 4.0}, true, false},
        // The list takes the keyboard after a drag that selected text, so that Ctrl+C copies it.
        {"a drag along the text", Where::turn, {60, 0}, true, true},
        {"a drag down that selects nothing", Where::turn, {0, 5}, true, false},
        {"on the speaker's header", Where::header, {0, 0}, false, false},
        {"on the pause", Where::pause, {0, 0}, false, false},
        {"on the attached file", Where::attachment, {0, 0}, false, false},
        {"between two rows", Where::gap, {0, 0}, false, false},
        {"on the pane's heading", Where::heading, {0, 0}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v.select(std::nullopt);
        list->clearFocus();
        list->setTextSelection(std::nullopt);
        QWidget* target = list;
        QPointF point = at;
        switch (c.where) {
        case Where::turn: break;
        case Where::header: point = list->rowRect(rowOf(RowID::headerOf(first))).center(); break;
        case Where::pause: point = list->rowRect(rowOf(RowID::pauseAt(20))).center(); break;
        case Where::attachment:
            point = list->attachmentButtonRect(rowOf(RowID::attachmentOf(m->attachments().front()->id()))).center();
            break;
        case Where::gap: point = QPointF(at.x(), list->rowRect(turnRow(first)).bottom() + 1.5); break;
        case Where::heading:
            target = v.editHint();
            point = QPointF(2, 2);
            break;
        }
        if (target == list)
            hover(point);
        else
            hover(QPointF(-10, -10)); // the pointer left the rows
        press(target, point);
        EXPECT_EQ(v.selected().has_value(), c.selects) << "before the release";
        EXPECT_EQ(v.pressedTurn(), c.selects);
        if (c.moved != QPointF())
            mouse(target, QEvent::MouseMove, point + c.moved, Qt::LeftButton);
        release(target, point + c.moved);
        if (c.moved.manhattanLength() < 4)
            EXPECT_FALSE(list->hasFocus()) << "the click's focus waits until the views had the release";
        settle();
        EXPECT_EQ(list->hasFocus(), c.focuses);
        if (c.selects)
            EXPECT_EQ(v.selected(), first);
    }
}

TEST_F(TurnClicksTest, TheSecondReleaseOfADoubleClickReportsNothing)
{
    auto m = meeting();
    TranscriptView& v = show(m);
    TurnList* list = v.list();
    const QPointF at = textPoint(idOf(m, 1), 10);
    hover(at);
    press(list, at);
    release(list, at);
    settle();
    EXPECT_TRUE(list->hasFocus()) << "the first click";
    EXPECT_EQ(v.selected(), idOf(m, 1));

    list->clearFocus();
    mouse(list, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    release(list, at);
    settle();
    EXPECT_FALSE(list->hasFocus()) << "the second release counts 2";
    EXPECT_FALSE(list->textSelection()->isEmpty()) << "the double click still selects a word";
}

TEST_F(TurnClicksTest, PressesSelectNothingWhileNotDoneOrWhileEditing)
{
    auto live = add("live", "processing", {turn(0, "remote", "Speaker 1", "Still being transcribed")});
    TranscriptView& v = show(live);
    const QPointF at = textPoint(idOf(live, 0));
    hover(at);
    press(v.list(), at);
    release(v.list(), at);
    settle();
    EXPECT_FALSE(v.selected().has_value());
    EXPECT_FALSE(v.pressedTurn());
    EXPECT_FALSE(v.list()->pencilShown(turnRow(idOf(live, 0)))) << "no pencil, even hovered";

    auto m = meeting();
    show(m);
    v.startCorrection(idOf(m, 0));
    ASSERT_TRUE(v.editing());
    v.select(std::nullopt);
    const QPointF second = textPoint(idOf(m, 1));
    hover(second);
    press(v.list(), second);
    release(v.list(), second);
    settle();
    EXPECT_FALSE(v.selected().has_value()) << "an open editor";
    EXPECT_TRUE(v.editor()->textEdit()->hasFocus()) << "the editor keeps the keyboard";
}

TEST_F(TurnClicksTest, OnlyTheTranscriptsWindowCounts)
{
    auto m = meeting();
    TranscriptView& v = show(m);
    TurnList* list = v.list();
    QWidget other;
    other.resize(200, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    const QPointF at = textPoint(idOf(m, 0));

    // Another window's press and release do nothing.
    press(&other, QPointF(10, 10));
    EXPECT_FALSE(v.clicks().pressedAt());
    release(&other, QPointF(10, 10));
    settle();
    EXPECT_FALSE(v.selected());

    // A press in the other window clears a pending one, so the release makes no click.
    hover(at);
    press(list, at);
    ASSERT_TRUE(v.clicks().pressedAt());
    EXPECT_EQ(v.selected(), idOf(m, 0));
    press(&other, QPointF(10, 10));
    EXPECT_FALSE(v.clicks().pressedAt());
    release(list, at);
    settle();
    EXPECT_FALSE(list->hasFocus());

    // A release in the other window after a press here is no click either.
    press(list, at);
    release(&other, at);
    settle();
    EXPECT_FALSE(list->hasFocus());
}

TEST(HoverTracker, MovingFromOneTurnToTheNextEndsOnTheNextInEitherOrder)
{
    const TurnId a{3, 1};
    const TurnId b{3, 2};
    HoverTracker leaveFirst;
    leaveFirst.enter(a);
    leaveFirst.leave(a);
    leaveFirst.enter(b);
    EXPECT_EQ(leaveFirst.id(), b);
    HoverTracker enterFirst;
    enterFirst.enter(a);
    enterFirst.enter(b);
    enterFirst.leave(a);
    EXPECT_EQ(enterFirst.id(), b) << "A's late leave leaves B alone";
    enterFirst.leave(b);
    EXPECT_FALSE(enterFirst.id());
}

TEST_F(TurnClicksTest, ThePointersTurnFollowsRowsAndTheirWidgets)
{
    auto m = meeting();
    turnAt(m, 0)->setOriginalText(QStringLiteral("The first turn as heard"));
    turnAt(m, 0)->setEditedAt(now);
    turnAt(m, 0)->setEditorRaw(QStringLiteral("user"));
    ASSERT_TRUE(library->store().save().ok());
    TranscriptView& v = show(m);
    TurnList* list = v.list();
    const int first = turnRow(idOf(m, 0));
    EXPECT_FALSE(list->pencilShown(first));
    hover(textPoint(idOf(m, 0)));
    EXPECT_EQ(v.hoverTracker().id(), idOf(m, 0));
    EXPECT_TRUE(list->pencilShown(first)) << "the pencil shows on hover";
    const QRect pencil = list->pencilRect(first);
    EXPECT_EQ(pencil.width(), TurnList::pencilWidth);
    EXPECT_LE(pencil.right(), list->width() - TurnList::inset);

    // Onto the row's own widgets (its correction line): still that turn.
    TurnFooter* footer = list->footer(idOf(m, 0));
    ASSERT_NE(footer, nullptr);
    hover(list->rowRect(rowOf(RowID::headerOf(idOf(m, 0)))).center());
    EXPECT_FALSE(v.hoverTracker().id()) << "a header is no turn";
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), footer->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(footer->findChild<QLabel*>(QStringLiteral("correctionText")), &enter);
    EXPECT_EQ(v.hoverTracker().id(), idOf(m, 0));

    hover(textPoint(idOf(m, 1)));
    EXPECT_EQ(v.hoverTracker().id(), idOf(m, 1));
    EXPECT_FALSE(list->pencilShown(first));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(list, &leave);
    EXPECT_FALSE(v.hoverTracker().id());
}

TEST_F(TurnClicksTest, ThePencilOpensTheEditorAndButtonsStillWork)
{
    auto m = meeting();
    TranscriptView& v = show(m);
    TurnList* list = v.list();
    const int row = turnRow(idOf(m, 1));
    hover(textPoint(idOf(m, 1)));
    const QPointF pencil = list->pencilRect(row).center();
    hover(pencil);
    press(list, pencil);
    release(list, pencil);
    settle();
    ASSERT_EQ(v.editing(), idOf(m, 1));
    EXPECT_EQ(v.selected(), idOf(m, 1));
    EXPECT_TRUE(v.editor()->textEdit()->hasFocus()) << "the click's focus leaves the editor alone";

    // The editor's buttons take their clicks through the watcher.
    QPushButton* cancel = v.editor()->cancelButton();
    press(cancel, QPointF(3, 3));
    release(cancel, QPointF(3, 3));
    settle();
    EXPECT_FALSE(v.editing());
    EXPECT_TRUE(list->hasFocus());
}

TEST_F(TurnClicksTest, InstalledOnceWhileShownAndGoneWhenHidden)
{
    auto m = meeting();
    TranscriptView& v = show(m);
    ASSERT_TRUE(v.clicks().isInstalled());
    int presses = 0;
    v.clicks().install([&](QPointF) { ++presses; }, {}); // a second install changes nothing
    hover(textPoint(idOf(m, 0)));
    press(v.list(), textPoint(idOf(m, 0)));
    release(v.list(), textPoint(idOf(m, 0)));
    EXPECT_EQ(presses, 0);
    EXPECT_EQ(v.selected(), idOf(m, 0)) << "the first install's reactions";

    view->hide();
    EXPECT_FALSE(v.clicks().isInstalled());
    v.select(std::nullopt);
    press(v.list(), textPoint(idOf(m, 0)));
    EXPECT_FALSE(v.clicks().pressedAt());
    EXPECT_FALSE(v.selected());
    view->show();
    EXPECT_TRUE(v.clicks().isInstalled());
    v.clicks().remove();
    v.clicks().remove();
    EXPECT_FALSE(v.clicks().isInstalled());
}

} // namespace
