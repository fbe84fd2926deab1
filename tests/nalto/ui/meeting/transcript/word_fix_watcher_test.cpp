// Word fixes from a selection in a turn, offscreen over a real store file and the real coordinator:
// which keys and right clicks the watcher acts on, the selection's menu, which turn a selection
// resolves to, and fixes applied end to end (the turn, the dictionary, the meeting's other turns).

#include "transcript_pane_fixture.h"

#include "nalto/ui/meeting/transcript/turn_list.h"
#include "nalto/store/transcript_revision.h"
#include "nalto/ui/meeting/transcript/word_fix_popover.h"

#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextLayout>
#include <QTimer>

using namespace transcripttest;
using WordFix::Mode;

namespace {

class WordFixWatcherTest : public PaneTest {
protected:
    // A meeting whose first turn reads "we use ack me daily and ack me" and whose other turns say
    // "ack me" too, and one turn the dictionary's line leaves alone.
    std::shared_ptr<MeetingSession> meeting(const char* state = "done")
    {
        return add("m", state,
                   QJsonArray{turn(0, "remote", "Speaker 1", "we use ack me daily and ack me"),
                              turn(10, "mic", "", "is ack me ready"), turn(20, "remote", "Speaker 1", "nothing here"),
                              turn(30, "remote", "Speaker 2", "ack me again and again")});
    }
    // Selects [start, end) of a turn's drawn text, as a drag does, the list keeping the keyboard.
    void selectText(const TurnId& turn, int start, int end, bool focusList = true)
    {
        view->list()->setTextSelection(TurnList::TextSelection{turn, start, end});
        if (focusList)
            view->list()->setFocus(Qt::MouseFocusReason);
    }
    QWindow* window() const { return view->windowHandle(); }
    void waitActive()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == window(); }))
            << (QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->objectName().toStdString() : "none");
    }
    // The offscreen platform activates no window once a popup closes; a window manager gives the
    // keyboard back to the window under it.
    void reactivate()
    {
        settle();
        view->activateWindow();
        waitActive();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
    {
        if (text.isEmpty()) {
            QTest::keyClick(window(), k, modifiers);
            return;
        }
        // A key whose text the modifiers do not make (Caps Lock on: "R" without Shift).
        QTest::sendKeyEvent(QTest::Press, window(), k, text, modifiers);
        QTest::sendKeyEvent(QTest::Release, window(), k, text, modifiers);
    }
    // A point in the window over a text position of a turn's first line.
    QPoint atIndex(const TurnId& turn, int index) const
    {
        const int row = turnRow(turn);
        const QTextLayout* layout = view->list()->textLayout(row);
        const QTextLine line = layout->lineAt(0);
        // Just after the position, which the row's hit test takes as that position.
        const QPointF inList = view->list()->textOrigin(row) + QPointF(line.cursorToX(index) + 1, line.height() / 2);
        return view->list()->mapTo(view.get(), inList.toPoint());
    }
    // A right press in a window; any menu the views open themselves is read and closed.
    QStringList rightClick(QWindow* in, QPoint at)
    {
        QStringList viewMenu;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu && menu != view->wordFixes().openMenu()) {
                for (QAction* action : menu->actions())
                    viewMenu << (action->isSeparator() ? QStringLiteral("-") : action->text());
                menu->close();
            }
        });
        QTest::mousePress(in, Qt::RightButton, {}, at);
        QTest::mouseRelease(in, Qt::RightButton, {}, at);
        QCoreApplication::processEvents();
        if (!viewMenu.isEmpty())
            reactivate();
        return viewMenu;
    }
    static QStringList titles(const QMenu* menu)
    {
        QStringList out;
        for (QAction* action : menu->actions())
            out << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return out;
    }
    void closeMenu()
    {
        if (QMenu* open = view->wordFixes().openMenu())
            open->close();
        settle();
        reactivate();
    }
    QAction* item(const QString& title) const
    {
        for (QAction* action : view->wordFixes().openMenu()->actions())
            if (action->text() == title)
                return action;
        return nullptr;
    }
    void cancel()
    {
        view->cancelWordFix();
        settle();
        reactivate();
    }
    QStringList texts(const std::shared_ptr<MeetingSession>& m) const
    {
        QStringList out;
        for (const auto& segment : m->sortedSegments())
            out << segment->text();
        return out;
    }
    int textRevisions(const std::shared_ptr<MeetingSession>& m) const
    {
        int count = 0;
        for (const auto& revision : m->revisions())
            count += revision->field() == TranscriptRevision::Kind::text ? 1 : 0;
        return count;
    }
    // The popover once it has the keyboard; the replacement typed over its words.
    WordFixPopover* popover()
    {
        WordFixPopover* open = view->wordFixPopover();
        EXPECT_TRUE(open);
        if (open)
            EXPECT_TRUE(QTest::qWaitFor([&] { return open->field()->hasFocus(); }));
        return open;
    }
    void typeReplacement(const QString& text)
    {
        WordFixPopover* open = popover();
        ASSERT_TRUE(open);
        QTest::keyClicks(open->field(), text); // over the selected words
        // The other turns are counted on a worker; the offer shows once they are.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !open->countingOthers(); }));
    }
};

TEST_F(WordFixWatcherTest, KeysStartAFixOnlyPlainAndOnTheListsSelection)
{
    const auto m = meeting();
    show(m);
    waitActive();
    const TurnId first = idOf(m, 0);
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        std::optional<Mode> mode;
    };
    const std::vector<Case> cases{
        {"r", Qt::Key_R, Qt::NoModifier, {}, Mode::reword},
        {"d", Qt::Key_D, Qt::NoModifier, {}, Mode::dictionary},
        {"Caps Lock R", Qt::Key_R, Qt::NoModifier, QStringLiteral("R"), Mode::reword},
        {"Caps Lock D", Qt::Key_D, Qt::NoModifier, QStringLiteral("D"), Mode::dictionary},
        {"Shift+R", Qt::Key_R, Qt::ShiftModifier, {}, std::nullopt},
        {"Ctrl+R", Qt::Key_R, Qt::ControlModifier, {}, std::nullopt},
        {"Alt+D", Qt::Key_D, Qt::AltModifier, {}, std::nullopt},
        {"Meta+D", Qt::Key_D, Qt::MetaModifier, {}, std::nullopt},
        {"keypad r", Qt::Key_R, Qt::KeypadModifier, QStringLiteral("r"), std::nullopt},
        {"e", Qt::Key_E, Qt::NoModifier, QStringLiteral("x"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        selectText(first, 6, 14); // " ack me " trims to "ack me"
        key(c.key, c.modifiers, c.text);
        if (!c.mode) {
            EXPECT_FALSE(view->wordFix());
            continue;
        }
        ASSERT_TRUE(view->wordFix());
        EXPECT_EQ(*view->wordFix(), (PendingWordFix{first, {7, 6}, QStringLiteral("ack me"), *c.mode}));
        EXPECT_TRUE(view->wordFixPopover());
        cancel();
        EXPECT_FALSE(view->wordFixPopover());
    }
}

TEST_F(WordFixWatcherTest, WhereTheKeyboardIsDecidesWhichSelectionCounts)
{
    const auto m = meeting();
    show(m);
    waitActive();
    const TurnId first = idOf(m, 0);

    // The editor open: its keys are its own.
    view->startCorrection(idOf(m, 2));
    selectText(first, 7, 13, false);
    ASSERT_TRUE(view->editor());
    key(Qt::Key_R);
    EXPECT_FALSE(view->wordFix());
    view->cancelCorrection();

    // Another field of the window has the keyboard while a turn still shows a selection.
    auto* field = new QLineEdit(view.get());
    field->show();
    field->setFocus();
    selectText(first, 7, 13, false);
    key(Qt::Key_R);
    EXPECT_FALSE(view->wordFix());
    EXPECT_EQ(field->text(), "r");
    delete field;

    // Nothing focused: the only selection in the window counts; beside a summary's selection none does.
    auto* summary = new QLabel(QStringLiteral("A summary of the call"), view.get());
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    summary->show();
    summary->setSelection(2, 7);
    selectText(first, 7, 13, false);
    view->list()->clearFocus();
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(view->wordFixes().selectedTexts().size(), 2u);
    key(Qt::Key_R);
    EXPECT_FALSE(view->wordFix());
    // The list with the keyboard makes its own selection the one.
    view->list()->setFocus();
    key(Qt::Key_R);
    EXPECT_TRUE(view->wordFix());
    cancel();
    summary->setSelection(0, 0);
    view->list()->clearFocus();
    key(Qt::Key_D);
    ASSERT_TRUE(view->wordFix());
    EXPECT_EQ(view->wordFix()->mode, Mode::dictionary);

    // The popover open: its window has the keys, and "r" is typed into it.
    WordFixPopover* open = popover();
    ASSERT_TRUE(open);
    QTest::keyClick(open->windowHandle(), Qt::Key_R);
    EXPECT_EQ(open->field()->text(), "r");
    EXPECT_EQ(view->wordFix()->mode, Mode::dictionary);
    cancel();
    delete summary;
}

TEST_F(WordFixWatcherTest, NothingResolvesWhileTheMeetingIsProcessingOrTheSelectionIsBlank)
{
    const auto busy = meeting("processing");
    show(busy);
    waitActive();
    selectText(idOf(busy, 0), 7, 13);
    EXPECT_FALSE(view->resolveSelection({view->list()}));
    key(Qt::Key_R);
    EXPECT_FALSE(view->wordFix());

    const auto m = add("done", "done", QJsonArray{turn(0, "remote", "Speaker 1", "we use ack me daily")});
    show(m);
    selectText(idOf(m, 0), 2, 4); // " u": trims to "u"
    EXPECT_EQ(view->resolveSelection({view->list()})->selected, "u");
    selectText(idOf(m, 0), 2, 3); // a space alone
    EXPECT_FALSE(view->resolveSelection({view->list()}));
    key(Qt::Key_R);
    EXPECT_FALSE(view->wordFix());
    EXPECT_TRUE(view->turnCommands({view->list()}).empty());
}

TEST_F(WordFixWatcherTest, TheSelectionsMenu)
{
    const auto m = meeting();
    show(m);
    waitActive();
    const TurnId first = idOf(m, 0);
    coordinator->edits().correctTranscript(turnAt(m, 1), QStringLiteral("is ack me ready now"));
    view->list()->settle();
    selectText(first, 6, 14);

    // At the selection's end the menu opens; one character further the turn's own.
    EXPECT_TRUE(rightClick(window(), atIndex(first, 14)).isEmpty());
    QMenu* menu = view->wordFixes().openMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(menu), (QStringList{"Reword “ack me”…", "Fix and Add to Dictionary…", "-", "Copy", "-",
                                         "Correct Text…", "Copy Turn"}));
    EXPECT_EQ(menu->actions()[0]->shortcut(), QKeySequence(Qt::Key_R));
    EXPECT_EQ(menu->actions()[1]->shortcut(), QKeySequence(Qt::Key_D));
    // "Copy" copies the words as trimmed and says "Text".
    item(QStringLiteral("Copy"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "ack me");
    EXPECT_EQ(dashboard.copied(), QStringLiteral("Text"));
    closeMenu();
    EXPECT_FALSE(view->wordFixes().menuText());
    EXPECT_TRUE(view->wordFixes().menuCommands().empty());

    EXPECT_EQ(rightClick(window(), atIndex(first, 15)).value(0), "Correct Text…");
    EXPECT_FALSE(view->wordFixes().openMenu());
    // The selection as made counts, its blanks included.
    EXPECT_EQ(rightClick(window(), atIndex(first, 5)).value(0), "Correct Text…");
    EXPECT_TRUE(rightClick(window(), atIndex(first, 6)).isEmpty());
    EXPECT_TRUE(view->wordFixes().openMenu());
    closeMenu();
    // In another turn's row.
    EXPECT_EQ(rightClick(window(), atIndex(idOf(m, 2), 3)).value(0), "Correct Text…");

    // A corrected turn offers its original back; a menu item starts the fix.
    selectText(idOf(m, 1), 3, 9);
    rightClick(window(), atIndex(idOf(m, 1), 4));
    ASSERT_TRUE(view->wordFixes().openMenu());
    EXPECT_EQ(view->wordFixes().menuCommands().size(), 3u);
    EXPECT_EQ(titles(view->wordFixes().openMenu()).mid(5),
              (QStringList{"Correct Text…", "Restore Original", "Copy Turn"}));
    // "d" in the open menu chooses its second item; the menu hides before the item runs, its state
    // goes after.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == view->wordFixes().openMenu()->windowHandle(); }));
    QTest::keyClick(view->wordFixes().openMenu()->windowHandle(), Qt::Key_D);
    ASSERT_TRUE(view->wordFix());
    EXPECT_EQ(view->wordFix()->mode, Mode::dictionary);
    EXPECT_EQ(view->wordFix()->segment, idOf(m, 1));
    settle();
    EXPECT_FALSE(view->wordFixes().menuText());
    cancel();

    // Another window's right clicks are its own.
    QWidget other;
    other.resize(200, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    selectText(first, 6, 14);
    rightClick(other.windowHandle(), QPoint(10, 10));
    EXPECT_FALSE(view->wordFixes().openMenu());
}

TEST_F(WordFixWatcherTest, MenuTitlesCutLongWordsAndKeepAmpersands)
{
    WordFixWatcher watcher;
    const QString twentyFour = QStringLiteral("abcdefghijklmnopqrstuvwx");
    const QString twentyFive = twentyFour + QStringLiteral("y");
    EXPECT_EQ(WordFixWatcher::shown(twentyFour), twentyFour);
    EXPECT_EQ(WordFixWatcher::shown(twentyFive), QStringLiteral("abcdefghijklmnopqrstuvw…"));
    // Characters, not units: 24 faces are 48 units and show whole.
    QString faces;
    for (int i = 0; i < 24; ++i)
        faces += QStringLiteral("\U0001F600");
    EXPECT_EQ(WordFixWatcher::shown(faces), faces);
    EXPECT_EQ(WordFixWatcher::shown(faces + QStringLiteral("\U0001F600")), faces.first(46) + QStringLiteral("…"));
    std::unique_ptr<QMenu> menu(watcher.menu(QStringLiteral("R&D <b>team</b>"), nullptr));
    EXPECT_EQ(menu->actions()[0]->text(), "Reword “R&&D <b>team</b>”…");
    EXPECT_EQ(titles(menu.get()), (QStringList{"Reword “R&&D <b>team</b>”…", "Fix and Add to Dictionary…", "-", "Copy"}));
}

TEST_F(WordFixWatcherTest, InstalledOnceAndRemovedItActsOnNothing)
{
    const auto m = meeting();
    show(m);
    waitActive();
    WordFixWatcher& watcher = view->wordFixes();
    EXPECT_TRUE(watcher.isInstalled());
    watcher.install();
    watcher.remove();
    EXPECT_FALSE(watcher.isInstalled());
    selectText(idOf(m, 0), 7, 13);
    key(Qt::Key_R);
    EXPECT_FALSE(view->wordFix());
    EXPECT_EQ(rightClick(window(), atIndex(idOf(m, 0), 8)).value(0), "Correct Text…");
    // Hidden and shown again, the list installs it again.
    view->list()->hide();
    view->list()->show();
    view->list()->setFocus(); // hidden, it lost the keyboard
    EXPECT_TRUE(watcher.isInstalled());
    key(Qt::Key_R);
    EXPECT_TRUE(view->wordFix());
    cancel();
}

TEST_F(WordFixWatcherTest, ADictionaryFixEndToEnd)
{
    const auto m = meeting();
    show(m);
    waitActive();
    const TurnId first = idOf(m, 0);
    selectText(first, 7, 13);
    settle();
    key(Qt::Key_D);
    typeReplacement(QStringLiteral("Acme"));
    WordFixPopover* open = view->wordFixPopover();
    // The popover opened under the turn's row, its own width.
    const QRect row = view->list()->rowRect(turnRow(first));
    EXPECT_EQ(open->width(), WordFixPopover::fixedWidth);
    // Within the offscreen platform's frame margins of where it was put.
    const QPoint under = view->list()->mapToGlobal(QPoint(view->list()->textLeft(), row.bottom() + 1));
    EXPECT_NEAR(open->pos().x(), under.x(), 2);
    EXPECT_NEAR(open->pos().y(), under.y(), 2);
    EXPECT_EQ(open->dictionaryLabel()->text(), "Adds Acme, without a heard form");
    EXPECT_EQ(open->alsoFixOthers()->text(), "Also fix 2 other turns in this meeting");
    QTest::keyClick(open->field(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(view->wordFix());
    EXPECT_FALSE(view->wordFixPopover());
    // The fixed turn is fixed once, where the words were selected.
    EXPECT_EQ(texts(m), (QStringList{"we use Acme daily and ack me", "is Acme ready", "nothing here", "Acme again and again"}));
    EXPECT_EQ(AppSettings::dictionaryLines(defaults), QStringList{"Acme"});
    // The first turn's correction, then the others in one edit.
    EXPECT_EQ(textRevisions(m), 3);
}

TEST_F(WordFixWatcherTest, TheToggleOffFixesOnlyThatTurnAndAHeardFormIsStored)
{
    const auto m = add("m", "done",
                       QJsonArray{turn(0, "remote", "Speaker 1", "we met in worst ear"),
                                  turn(10, "mic", "", "worst ear it was")});
    show(m);
    waitActive();
    selectText(idOf(m, 0), 10, 19);
    key(Qt::Key_D);
    typeReplacement(QStringLiteral("Worcester"));
    WordFixPopover* open = view->wordFixPopover();
    EXPECT_EQ(open->dictionaryLabel()->text(), "Adds Worcester, heard as worst ear");
    EXPECT_EQ(open->alsoFixOthers()->text(), "Also fix 1 other turn in this meeting");
    open->alsoFixOthers()->setChecked(false);
    QTest::mouseClick(open->primaryButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(texts(m), (QStringList{"we met in Worcester", "worst ear it was"}));
    EXPECT_EQ(AppSettings::dictionaryLines(defaults), QStringList{"Worcester = worst ear"});
}

TEST_F(WordFixWatcherTest, UnchangedOrChangedMeanwhileStoresNothing)
{
    const auto m = meeting();
    show(m);
    waitActive();
    const TurnId first = idOf(m, 0);
    selectText(first, 7, 13);
    key(Qt::Key_R);
    QTest::keyClick(popover()->field(), Qt::Key_Return); // the words as they were
    settle();
    EXPECT_FALSE(view->wordFix());
    EXPECT_EQ(textRevisions(m), 0);

    // An AI app corrects the turn while the popover waits.
    selectText(first, 7, 13);
    key(Qt::Key_D);
    typeReplacement(QStringLiteral("Acme"));
    coordinator->edits().correctTranscript(turnAt(m, 0), QStringLiteral("we use ACME daily and ack me"));
    QTest::keyClick(view->wordFixPopover()->field(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(view->wordFixPopover());
    EXPECT_EQ(texts(m).value(0), "we use ACME daily and ack me");
    EXPECT_EQ(texts(m).value(1), "is ack me ready");
    EXPECT_EQ(textRevisions(m), 1);
    EXPECT_TRUE(AppSettings::dictionaryLines(defaults).isEmpty());

    // Escape drops the fix and changes nothing.
    selectText(first, 7, 11);
    key(Qt::Key_D);
    typeReplacement(QStringLiteral("Acme"));
    QTest::keyClick(view->wordFixPopover()->field(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(view->wordFix());
    EXPECT_EQ(textRevisions(m), 1);
}

TEST_F(WordFixWatcherTest, UnclearTurnsAndEqualTurns)
{
    QJsonObject unclear = turn(0, "remote", "Speaker 1", "we use ack me");
    unclear.insert("confidence", 0.3);
    const auto m = add("m", "done",
                       QJsonArray{unclear, turn(10, "mic", "", "same words"), turn(20, "remote", "Speaker 1", "same words")});
    show(m);
    waitActive();
    const TurnId low = idOf(m, 0);
    // Reaching into " (unclear)" ends at the turn's last character; wholly inside it nothing resolves.
    selectText(low, 7, 18);
    const auto resolved = view->resolveSelection({view->list()});
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->selected, "ack me");
    EXPECT_EQ(resolved->range, (WordFix::Range{7, 6}));
    selectText(low, 14, 23);
    EXPECT_FALSE(view->resolveSelection({view->list()}));

    // The first of two equal turns is the selected one; the selection in the second fixes the second.
    view->select(idOf(m, 1));
    selectText(idOf(m, 2), 0, 4);
    key(Qt::Key_R);
    ASSERT_TRUE(view->wordFix());
    EXPECT_EQ(view->wordFix()->segment, idOf(m, 2));
    typeReplacement(QStringLiteral("Some"));
    QTest::keyClick(view->wordFixPopover()->field(), Qt::Key_Return);
    settle();
    EXPECT_EQ(texts(m), (QStringList{"we use ack me", "same words", "Some words"}));
}

} // namespace
