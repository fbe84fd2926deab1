// Correcting turns in the transcript pane over a real store file and the real coordinator, offscreen:
// the editor (keys, buttons, trimming, the text as transcribed, a refused save), who corrected a turn
// and the restore link, and the dictionary lines offered after a save with the fix of the meeting's
// other turns.

#include "transcript_pane_fixture.h"

#include "nalto/ui/meeting/transcript/turn_list.h"
#include "nalto/store/transcript_revision.h"
#include "nalto/ui/meeting/transcript/turn_parts.h"
#include "store_file_sql.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QToolButton>

#include <set>

#include "log_capture.h"

using namespace transcripttest;

namespace {

class TurnCorrectionsTest : public PaneTest {
protected:
    void type(const QString& text)
    {
        QPlainTextEdit* edit = view->editor()->textEdit();
        edit->selectAll();
        edit->insertPlainText(text); // as typed or pasted, line breaks included
    }
    QStringList texts(const std::shared_ptr<MeetingSession>& meeting) const
    {
        QStringList out;
        for (const auto& segment : meeting->sortedSegments())
            out << segment->text();
        return out;
    }
    int textRevisions(const std::shared_ptr<MeetingSession>& meeting) const
    {
        int count = 0;
        for (const auto& revision : meeting->revisions())
            count += revision->field() == TranscriptRevision::Kind::text ? 1 : 0;
        return count;
    }
    // The footer's buttons by their text, and its rows by name.
    QStringList buttons(const TurnId& turn, const char* rowName) const
    {
        QStringList out;
        TurnFooter* footer = view->list()->footer(turn);
        if (!footer)
            return out;
        auto* row = footer->findChild<QWidget*>(QLatin1String(rowName));
        if (!row)
            return out;
        for (auto* button : row->findChildren<QAbstractButton*>())
            out << (button->text().isEmpty() ? button->accessibleName() : button->text());
        return out;
    }
    QAbstractButton* button(const TurnId& turn, const QString& text) const
    {
        TurnFooter* footer = view->list()->footer(turn);
        if (!footer)
            return nullptr;
        for (auto* b : footer->findChildren<QAbstractButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    QAbstractButton* dismiss(const TurnId& turn, const char* rowName) const
    {
        TurnFooter* footer = view->list()->footer(turn);
        auto* row = footer ? footer->findChild<QWidget*>(QLatin1String(rowName)) : nullptr;
        return row ? row->findChild<QToolButton*>() : nullptr;
    }
};

TEST_F(TurnCorrectionsTest, ReturnOpensTheEditorAndCtrlReturnSavesTrimmed)
{
    auto m = add("edit", "done", {turn(0, "remote", "Speaker 1", "we met with ack me today"),
                                  turn(10, "remote", "Speaker 1", "ack me sent the contract")});
    TranscriptView& v = show(m);
    TurnList* list = v.list();
    v.select(idOf(m, 0));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_EQ(v.editing(), idOf(m, 0));
    CorrectionEditor* editor = v.editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->textEdit()->toPlainText(), "we met with ack me today");
    EXPECT_TRUE(editor->textEdit()->hasFocus());
    EXPECT_GE(editor->textEdit()->height(), CorrectionEditor::minimumTextHeight);

    // The editor sits inside its row, above the next one.
    const QRect row = list->rowRect(turnRow(idOf(m, 0)));
    EXPECT_TRUE(row.contains(editor->geometry())) << "row " << row.height() << " editor " << editor->height();
    EXPECT_LE(row.bottom(), list->rowRect(turnRow(idOf(m, 1))).top());

    type(QStringLiteral("  we met with Acme today \n"));
    EXPECT_EQ(v.draft(), "  we met with Acme today \n");
    QTest::keyClick(editor->textEdit(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(v.editing());
    EXPECT_EQ(turnAt(m, 0)->text(), "we met with Acme today") << "stored trimmed";
    EXPECT_EQ(turnAt(m, 0)->originalText(), "we met with ack me today");
    EXPECT_TRUE(v.editHintSeen());
    EXPECT_TRUE(list->hasFocus()) << "the keyboard is back on the list";
    EXPECT_EQ(v.selected(), idOf(m, 0)) << "with the turn still selected";

    // The word the correction brought in is offered under that turn only.
    ASSERT_TRUE(v.suggestions());
    EXPECT_EQ(v.suggestions()->turn, idOf(m, 0));
    QStringList labels;
    for (const QString& line : v.suggestions()->terms)
        labels << suggestionLabel(line);
    EXPECT_TRUE(labels.filter(QStringLiteral("Acme")).size() == 1) << labels.join(u',').toStdString();
    EXPECT_EQ(buttons(idOf(m, 0), "suggestionRow"), labels + QStringList{"Dismiss"});
    EXPECT_TRUE(buttons(idOf(m, 1), "suggestionRow").isEmpty());

    // E opens the next turn and the offer goes.
    v.select(idOf(m, 1));
    QTest::keyClick(list, Qt::Key_E);
    EXPECT_EQ(v.editing(), idOf(m, 1));
    EXPECT_FALSE(v.suggestions());
    EXPECT_TRUE(buttons(idOf(m, 0), "suggestionRow").isEmpty());
}

TEST_F(TurnCorrectionsTest, DraftsThatChangeNothingCloseTheEditorAndStoreNothing)
{
    auto m = add("same", "done", {turn(0, "remote", "Speaker 1", "Nothing to fix here")});
    TranscriptView& v = show(m);
    const int revisions = coordinator->revision();
    struct Case {
        const char* name;
        QString draft;
    };
    for (const Case& c : {Case{"spaces and line breaks", QStringLiteral("  \n\t \n")},
                          Case{"the same text", QStringLiteral("Nothing to fix here")}}) {
        SCOPED_TRACE(c.name);
        v.startCorrection(idOf(m, 0));
        type(c.draft);
        v.editor()->saveButton()->click();
        EXPECT_FALSE(v.editing());
        EXPECT_EQ(turnAt(m, 0)->text(), "Nothing to fix here");
        EXPECT_FALSE(turnAt(m, 0)->editedAt());
        EXPECT_FALSE(v.suggestions());
        EXPECT_EQ(textRevisions(m), 0);
        EXPECT_TRUE(v.editHintSeen()) << "a save, even of nothing";
    }
    EXPECT_GE(coordinator->revision(), revisions);
}

TEST_F(TurnCorrectionsTest, EscapeAndCancelDropTheDraftAndBWhileAIsOpenTakesB)
{
    auto m = add("cancel", "done", {turn(0, "remote", "Speaker 1", "First words"),
                                    turn(10, "remote", "Speaker 1", "Second words")});
    TranscriptView& v = show(m);
    v.startCorrection(idOf(m, 0));
    type(QStringLiteral("Changed"));
    QTest::keyClick(v.editor()->textEdit(), Qt::Key_Escape);
    EXPECT_FALSE(v.editing());
    EXPECT_TRUE(v.list()->hasFocus());

    v.startCorrection(idOf(m, 0));
    EXPECT_EQ(v.editor()->textEdit()->toPlainText(), "First words") << "the dropped draft is not shown again";
    type(QStringLiteral("Changed"));
    v.editor()->cancelButton()->click();
    EXPECT_FALSE(v.editing());

    v.startCorrection(idOf(m, 0));
    type(QStringLiteral("A's draft"));
    v.startCorrection(idOf(m, 1));
    EXPECT_EQ(v.editing(), idOf(m, 1));
    EXPECT_EQ(v.selected(), idOf(m, 1));
    EXPECT_EQ(v.editor()->textEdit()->toPlainText(), "Second words");
    v.saveCorrection();
    EXPECT_EQ(texts(m), (QStringList{"First words", "Second words"})) << "nothing stored";
}

TEST_F(TurnCorrectionsTest, TheTextAsTranscribedIsKeptOverTwoCorrections)
{
    auto m = add("twice", "done", {turn(0, "remote", "Speaker 1", "as heard")});
    TranscriptView& v = show(m);
    for (const char* text : {"first fix", "second fix"}) {
        v.startCorrection(idOf(m, 0));
        type(QString::fromUtf8(text));
        v.saveCorrection();
    }
    EXPECT_EQ(turnAt(m, 0)->text(), "second fix");
    EXPECT_EQ(turnAt(m, 0)->originalText(), "as heard");
    EXPECT_EQ(textRevisions(m), 2);
    TurnFooter* footer = v.list()->footer(idOf(m, 0));
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->findChild<QWidget*>(QStringLiteral("correctionLine"))->toolTip(), "Transcribed as: as heard");
}

TEST_F(TurnCorrectionsTest, ARefusedSaveKeepsTheDraftAndShowsWhy)
{
    auto m = add("refused", "done", {turn(0, "remote", "Speaker 1", "Keep me")});
    TranscriptView& v = show(m);
    v.startCorrection(idOf(m, 0));
    type(QStringLiteral("Typed with care"));
    storetest::runSql(storePath, "CREATE TRIGGER refuse BEFORE UPDATE ON TranscriptSegment "
                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    LogCapture log;
    QTest::keyClick(v.editor()->textEdit(), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(log.messages().filter(QStringLiteral("Correcting transcript failed: ")).size(), 1);
    ASSERT_EQ(v.editing(), idOf(m, 0)) << "the editor stays open";
    EXPECT_EQ(v.editor()->textEdit()->toPlainText(), "Typed with care");
    EXPECT_TRUE(v.editor()->errorLabel()->isVisible());
    EXPECT_FALSE(v.editor()->errorLabel()->text().isEmpty());
    EXPECT_EQ(turnAt(m, 0)->text(), "Keep me");
    EXPECT_FALSE(v.editHintSeen());
    const QRect row = v.list()->rowRect(turnRow(idOf(m, 0)));
    EXPECT_TRUE(row.contains(v.editor()->geometry())) << "the row grew to hold the sentence";

    // Once the store takes it, the same draft is saved.
    storetest::runSql(storePath, "DROP TRIGGER refuse");
    v.editor()->saveButton()->click();
    EXPECT_FALSE(v.editing());
    EXPECT_EQ(turnAt(m, 0)->text(), "Typed with care");

    // A refused restore is logged and changes nothing.
    storetest::runSql(storePath, "CREATE TRIGGER refuse BEFORE UPDATE ON TranscriptSegment "
                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    LogCapture restoreLog;
    button(idOf(m, 0), QStringLiteral("Restore original"))->click();
    EXPECT_EQ(restoreLog.messages().filter(QStringLiteral("Restoring transcript failed: ")).size(), 1);
    EXPECT_EQ(turnAt(m, 0)->text(), "Typed with care");
    EXPECT_EQ(turnAt(m, 0)->originalText(), "Keep me");
}

TEST_F(TurnCorrectionsTest, TheCorrectionLineNamesWhoCorrected)
{
    struct Case {
        const char* name;
        std::optional<QString> editor;
        std::optional<QString> client;
        std::optional<QString> original;
        const char* text;
        const char* symbol;
        const char* toolTip;
    };
    const Case cases[] = {
        {"the user", QStringLiteral("user"), std::nullopt, QStringLiteral("as heard"), "Edited", "pencil",
         "Transcribed as: as heard"},
        {"Claude", QStringLiteral("assistant"), QStringLiteral("Claude"), QStringLiteral("as heard"), "Corrected by Claude",
         "sparkles", "Transcribed as: as heard"},
        {"an unnamed AI app", QStringLiteral("assistant"), std::nullopt, std::nullopt, "Corrected by An AI app",
         "sparkles", "Corrected before Nalto kept the original text"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = add(QByteArray::number(i++).constData(), "done", {turn(0, "remote", "Speaker 1", "now")});
        auto segment = turnAt(m, 0);
        segment->setEditedAt(now);
        segment->setEditorRaw(c.editor);
        segment->setEditorClient(c.client);
        segment->setOriginalText(c.original);
        ASSERT_TRUE(library->store().save().ok());
        TranscriptView& v = show(m);
        EXPECT_EQ(correctionText(*segment), QString::fromUtf8(c.text));
        TurnFooter* footer = v.list()->footer(segment->persistentId());
        ASSERT_NE(footer, nullptr);
        auto* line = footer->findChild<QWidget*>(QStringLiteral("correctionLine"));
        auto* label = line->findChild<QLabel*>(QStringLiteral("correctionText"));
        EXPECT_EQ(label->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << "an app's name is never read as markup";
        EXPECT_NE(line->findChild<QLabel*>(QString::fromUtf8(c.symbol)), nullptr);
        EXPECT_EQ(line->toolTip(), QString::fromUtf8(c.toolTip));
        EXPECT_EQ(button(segment->persistentId(), QStringLiteral("Restore original")) != nullptr, c.original.has_value())
            << "the link only with the text as transcribed";

        // While the turn is edited the line gives way to the editor.
        v.startCorrection(segment->persistentId());
        EXPECT_EQ(v.list()->footer(segment->persistentId()), nullptr);
        v.cancelCorrection();
    }
}

TEST_F(TurnCorrectionsTest, RestoringBringsBackTheUnclearMarkAndAnEqualTextAddsNoRevision)
{
    auto m = add("restore", "done", {turn(0, "remote", "Speaker 1", "mumbled words"),
                                     turn(10, "remote", "Speaker 1", "same as heard")});
    turnAt(m, 0)->setConfidence(0.3);
    ASSERT_TRUE(library->store().save().ok());
    TranscriptView& v = show(m);
    v.startCorrection(idOf(m, 0));
    type(QStringLiteral("clear words"));
    v.saveCorrection();
    EXPECT_FALSE(isUnclear(*turnAt(m, 0)));
    button(idOf(m, 0), QStringLiteral("Restore original"))->click();
    EXPECT_EQ(turnAt(m, 0)->text(), "mumbled words");
    EXPECT_TRUE(isUnclear(*turnAt(m, 0)));
    EXPECT_EQ(v.list()->textLayout(turnRow(idOf(m, 0)))->text(), "mumbled words (unclear)");
    EXPECT_EQ(v.list()->footer(idOf(m, 0)), nullptr) << "no marks, no link";
    EXPECT_EQ(textRevisions(m), 2) << "the correction and the restore";

    auto equal = turnAt(m, 1);
    equal->setOriginalText(QStringLiteral("same as heard"));
    equal->setEditedAt(now);
    equal->setEditorRaw(QStringLiteral("user"));
    ASSERT_TRUE(library->store().save().ok());
    button(idOf(m, 1), QStringLiteral("Restore original"))->click();
    EXPECT_EQ(textRevisions(m), 2);
    EXPECT_FALSE(equal->editedAt());
    EXPECT_FALSE(equal->originalText());
    EXPECT_EQ(v.list()->footer(idOf(m, 1)), nullptr);
}

TEST(SuggestionTexts, LabelsAndFixTitles)
{
    EXPECT_EQ(suggestionLabel(QStringLiteral("Acme = ack me | acne")), "ack me \u2192 Acme");
    EXPECT_EQ(suggestionLabel(QStringLiteral("Kubernetes")), "Kubernetes");
    EXPECT_EQ(suggestionLabel(QStringLiteral("a = b = c")), "a = b = c") << "a line that does not parse";
    EXPECT_EQ(fixTitle(1), "Fix 1 more turn in this meeting");
    EXPECT_EQ(fixTitle(3), "Fix 3 more turns in this meeting");
}

TEST_F(TurnCorrectionsTest, AddingLinesShortensTheOfferAndCountsTheTurnsToFix)
{
    auto m = add("offer", "done", {turn(0, "remote", "Speaker 1", "Acme and ack me again"),
                                   turn(10, "remote", "Speaker 1", "ack me called"),
                                   turn(20, "remote", "Speaker 1", "talk to ack me"),
                                   turn(30, "remote", "Speaker 1", "nothing here")});
    TranscriptView& v = show(m);
    const TurnId first = idOf(m, 0);
    const QString acme = QStringLiteral("Acme = ack me");
    const QString zed = QStringLiteral("Zedpoint = said point");
    v.showSuggestions(TranscriptView::Suggestions{first, {acme, zed, acme}});
    EXPECT_EQ(buttons(first, "suggestionRow"), (QStringList{"ack me → Acme", "said point → Zedpoint", "ack me → Acme", "Dismiss"}));

    // One of the lines: both of its offers go, the other stays; the corrected turn counts too.
    button(first, QStringLiteral("ack me → Acme"))->click();
    EXPECT_TRUE(AppSettings::dictionaryLines(defaults).contains(acme));
    ASSERT_TRUE(v.suggestions());
    EXPECT_EQ(v.suggestions()->terms, QStringList{zed});
    ASSERT_TRUE(v.pendingFix());
    EXPECT_EQ(v.pendingFix()->count, 3);
    EXPECT_EQ(buttons(first, "fixRow"), (QStringList{"Fix 3 more turns in this meeting", "Dismiss"}));

    // The last line: the suggestion row goes, and a line that changes no turn takes the fix row away.
    button(first, QStringLiteral("said point → Zedpoint"))->click();
    EXPECT_FALSE(v.suggestions());
    EXPECT_FALSE(v.pendingFix());
    EXPECT_TRUE(buttons(first, "suggestionRow").isEmpty());
    EXPECT_TRUE(buttons(first, "fixRow").isEmpty());

    // With one turn to change: the singular.
    v.showSuggestions(TranscriptView::Suggestions{first, {QStringLiteral("Bob = nothing here")}});
    button(first, QStringLiteral("nothing here → Bob"))->click();
    EXPECT_EQ(buttons(first, "fixRow"), (QStringList{"Fix 1 more turn in this meeting", "Dismiss"}));
}

TEST_F(TurnCorrectionsTest, TheTwoDismissesAreApart)
{
    auto m = add("dismiss", "done", {turn(0, "remote", "Speaker 1", "ack me"), turn(10, "remote", "Speaker 1", "ack me")});
    TranscriptView& v = show(m);
    const TurnId first = idOf(m, 0);
    const auto offer = [&] {
        v.showSuggestions(TranscriptView::Suggestions{first, {QStringLiteral("Acme = ack me"), QStringLiteral("Other")}});
        button(first, QStringLiteral("ack me → Acme"))->click();
        ASSERT_TRUE(v.suggestions());
        ASSERT_TRUE(v.pendingFix());
    };
    offer();
    dismiss(first, "suggestionRow")->click();
    EXPECT_FALSE(v.suggestions());
    EXPECT_TRUE(v.pendingFix());
    EXPECT_FALSE(buttons(first, "fixRow").isEmpty());
    offer();
    dismiss(first, "fixRow")->click();
    EXPECT_TRUE(v.suggestions());
    EXPECT_FALSE(v.pendingFix());
    EXPECT_EQ(texts(m), (QStringList{"ack me", "ack me"})) << "dismissing fixes nothing";
}

TEST_F(TurnCorrectionsTest, TheFixCorrectsEveryTurnInOneSaveAndEachRestoresToItsOwnText)
{
    auto m = add("fix", "done", {turn(0, "remote", "Speaker 1", "ack me is late"),
                                 turn(10, "remote", "Speaker 1", "ack me phoned"),
                                 turn(20, "remote", "Speaker 1", "nothing")});
    TranscriptView& v = show(m);
    // The second turn had been corrected before.
    v.startCorrection(idOf(m, 1));
    type(QStringLiteral("ack me phoned twice"));
    v.saveCorrection();
    v.showSuggestions(TranscriptView::Suggestions{idOf(m, 0), {QStringLiteral("Acme = ack me")}});
    button(idOf(m, 0), QStringLiteral("ack me → Acme"))->click();
    ASSERT_EQ(v.pendingFix()->count, 2);

    const qint64 saves = library->store().saves();
    const int revision = coordinator->revision();
    const int builds = v.layoutCache().builds();
    button(idOf(m, 0), QStringLiteral("Fix 2 more turns in this meeting"))->click();
    EXPECT_EQ(texts(m), (QStringList{"Acme is late", "Acme phoned twice", "nothing"}));
    EXPECT_EQ(library->store().saves(), saves + 1) << "one save";
    EXPECT_EQ(coordinator->revision(), revision + 1);
    EXPECT_EQ(v.layoutCache().builds(), builds + 1) << "the rows laid out once";
    EXPECT_EQ(textRevisions(m), 3) << "a revision per turn";
    EXPECT_FALSE(v.pendingFix());
    for (int i : {0, 1}) {
        EXPECT_EQ(correctionText(*turnAt(m, i)), "Edited");
        EXPECT_NE(button(idOf(m, i), QStringLiteral("Restore original")), nullptr);
    }

    // Restoring brings back the text as transcribed: from before the fix, or before the first correction.
    button(idOf(m, 0), QStringLiteral("Restore original"))->click();
    button(idOf(m, 1), QStringLiteral("Restore original"))->click();
    EXPECT_EQ(texts(m), (QStringList{"ack me is late", "ack me phoned", "nothing"}));
}

TEST_F(TurnCorrectionsTest, AFixOfMoreTurnsThanTheViewShowsPutsEachFooterUnderItsTurn)
{
    QJsonArray many;
    for (int i = 0; i < 80; ++i)
        many.append(turn(i * 10, "remote", "Speaker 1", QStringLiteral("ack me called about point %1").arg(i)));
    auto m = add("many", "done", many);
    TranscriptView& v = show(m);
    // The pane in a view that scrolls, as on the meeting page.
    QScrollArea area;
    area.setWidgetResizable(true);
    area.resize(700, 400);
    area.setWidget(view.get());
    const auto handBack = qScopeGuard([&] { (void)area.takeWidget(); }); // the fixture's to delete
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    TurnList* list = v.list();
    v.showSuggestions(TranscriptView::Suggestions{idOf(m, 0), {QStringLiteral("Acme = ack me")}});
    button(idOf(m, 0), QStringLiteral("ack me → Acme"))->click();
    ASSERT_EQ(v.pendingFix()->count, 80);
    button(idOf(m, 0), QStringLiteral("Fix 80 more turns in this meeting"))->click();
    ASSERT_EQ(correctionText(*turnAt(m, 79)), "Edited");

    // The turns in view show their correction lines at once.
    const QRect inView = list->visibleRegion().boundingRect();
    ASSERT_FALSE(inView.isEmpty());
    ASSERT_LT(inView.height(), list->height()) << "more turns than the view shows";
    std::set<int> rowsInView;
    for (int y = inView.top(); y <= inView.bottom(); y += 2)
        if (const int row = list->rowAt(QPoint(inView.center().x(), y)); row >= 0)
            rowsInView.insert(row);
    int inViewTurns = 0;
    for (int i = 0; i < 80; ++i) {
        const int row = turnRow(idOf(m, i));
        if (!rowsInView.contains(row))
            continue;
        ++inViewTurns;
        TurnFooter* footer = list->footer(idOf(m, i));
        ASSERT_NE(footer, nullptr) << "turn " << i;
        EXPECT_TRUE(footer->isVisibleTo(list)) << "turn " << i;
    }
    EXPECT_GT(inViewTurns, 2);

    // Once the rows are laid out, every fixed turn has its footer inside its own row.
    list->settle();
    for (int i = 0; i < 80; ++i) {
        TurnFooter* footer = list->footer(idOf(m, i));
        ASSERT_NE(footer, nullptr) << "turn " << i;
        EXPECT_TRUE(footer->isVisibleTo(list)) << "turn " << i;
        EXPECT_NE(button(idOf(m, i), QStringLiteral("Restore original")), nullptr) << "turn " << i;
        const QRect row = list->rowRect(turnRow(idOf(m, i)));
        EXPECT_TRUE(row.contains(footer->geometry())) << "turn " << i;
        if (i + 1 < 80)
            EXPECT_LE(footer->geometry().bottom(), list->rowRect(turnRow(idOf(m, i + 1))).top()) << "turn " << i;
    }

    // Fixed again, their texts change under the footers they keep: a footer shows only where its row
    // was laid out again, never over the rows around an estimated one.
    v.showSuggestions(TranscriptView::Suggestions{idOf(m, 0), {QStringLiteral("Acme Inc = Acme")}});
    button(idOf(m, 0), QStringLiteral("Acme → Acme Inc"))->click();
    ASSERT_TRUE(v.pendingFix());
    button(idOf(m, 0), fixTitle(v.pendingFix()->count))->click();
    ASSERT_TRUE(turnAt(m, 79)->text().startsWith(QStringLiteral("Acme Inc called")));
    for (TurnFooter* footer : list->findChildren<TurnFooter*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (footer->isHidden())
            continue;
        const int top = list->rowAt(footer->geometry().topLeft());
        EXPECT_GE(top, 0);
        EXPECT_EQ(top, list->rowAt(footer->geometry().bottomLeft()));
    }
    list->settle();
    for (int i = 0; i < 80; ++i) {
        TurnFooter* footer = list->footer(idOf(m, i));
        ASSERT_NE(footer, nullptr) << "turn " << i;
        EXPECT_TRUE(footer->isVisibleTo(list)) << "turn " << i;
        EXPECT_TRUE(list->rowRect(turnRow(idOf(m, i))).contains(footer->geometry())) << "turn " << i;
    }

    // Restored, the turns keep no footer, made or waiting.
    coordinator->edits().restoreAllTurns(m);
    list->settle();
    for (int i = 0; i < 80; ++i)
        EXPECT_EQ(list->footer(idOf(m, i)), nullptr) << "turn " << i;
    for (TurnFooter* gone : list->findChildren<TurnFooter*>(QString(), Qt::FindDirectChildrenOnly))
        EXPECT_TRUE(gone->isHidden()) << "a footer that went still shows";
}

TEST_F(TurnCorrectionsTest, TurnsOfEqualTimesEachKeepTheirOwnFixedText)
{
    // Two turns at the same start, end and track: the order they sort in may change with every save.
    auto m = add("twins", "done", {turn(5, "remote", "Speaker 1", "ack me said one thing"),
                                   turn(5, "remote", "Speaker 1", "ack me said another")});
    TranscriptView& v = show(m);
    const auto a = turnAt(m, 0);
    const auto b = turnAt(m, 1);
    const QString aText = a->text();
    const QString bText = b->text();
    v.showSuggestions(TranscriptView::Suggestions{a->persistentId(), {QStringLiteral("Acme = ack me")}});
    button(a->persistentId(), QStringLiteral("ack me → Acme"))->click();
    button(a->persistentId(), QStringLiteral("Fix 2 more turns in this meeting"))->click();
    EXPECT_EQ(a->text(), QString(aText).replace(QStringLiteral("ack me"), QStringLiteral("Acme")));
    EXPECT_EQ(b->text(), QString(bText).replace(QStringLiteral("ack me"), QStringLiteral("Acme")));
    EXPECT_EQ(a->originalText(), aText);
    EXPECT_EQ(b->originalText(), bText);
}

TEST_F(TurnCorrectionsTest, ARefusedFixChangesNoTurnAndTheOfferGoes)
{
    auto m = add("refusedfix", "done", {turn(0, "remote", "Speaker 1", "ack me one"), turn(10, "remote", "Speaker 1", "ack me two")});
    TranscriptView& v = show(m);
    v.showSuggestions(TranscriptView::Suggestions{idOf(m, 0), {QStringLiteral("Acme = ack me")}});
    button(idOf(m, 0), QStringLiteral("ack me → Acme"))->click();
    storetest::runSql(storePath, "CREATE TRIGGER refuse BEFORE UPDATE ON TranscriptSegment WHEN NEW.text = 'Acme two' "
                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    LogCapture log;
    button(idOf(m, 0), QStringLiteral("Fix 2 more turns in this meeting"))->click();
    EXPECT_EQ(log.messages().filter(QStringLiteral("Correcting transcript failed: ")).size(), 1);
    EXPECT_EQ(texts(m), (QStringList{"ack me one", "ack me two"}));
    EXPECT_FALSE(v.pendingFix());
}

} // namespace
