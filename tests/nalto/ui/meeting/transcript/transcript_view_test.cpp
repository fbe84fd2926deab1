// The transcript pane over a real store file and the real recording coordinator, offscreen: the
// heading's count, the hint and the placeholders by state, the notices, a deleted meeting, the
// keyboard, the turn rows' texts, highlights, marks and selection on whole characters, copying and
// the turn's menu, and the pause and attachment rows.

#include "nalto/ui/state/dashboard_state.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/meeting_attachment.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/transcript_segment.h"
#include "nalto/system/app_settings.h"
#include "nalto/ui/meeting/transcript/live_transcript_view.h"
#include "nalto/ui/meeting/transcript/transcript_view.h"
#include "nalto/ui/meeting/transcript/turn_list.h"
#include "platform/defaults/user_defaults.h"

#include "meeting_library.h"
#include "test_env.h"
#include "transcript_pane_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace nalto::ui;
using namespace transcripttest;

namespace {

// The pane as the meeting page holds it: foldable or not, with the opened attachments remembered.
class TranscriptViewTest : public PaneTest {
protected:
    TranscriptView& show(const std::shared_ptr<MeetingSession>& meeting, bool collapsible = false, bool expanded = true)
    {
        if (!view) {
            view = std::make_unique<TranscriptView>(TranscriptView::Environment{
                library->store(), coordinator.get(), &coordinator->recording(), &coordinator->edits(), &dashboard, &defaults,
                [this] { return AppSettings::userName(defaults); },
                [this](const std::shared_ptr<MeetingAttachment>& a) { opened.push_back(a->fileName()); }});
            view->resize(700, 500);
            view->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        }
        view->setCollapsible(collapsible);
        view->setExpanded(expanded);
        view->setMeeting(meeting);
        return *view;
    }

    QStringList opened;
};

QJsonArray turns(int count)
{
    QJsonArray out;
    for (int i = 0; i < count; ++i)
        out.append(turn(i * 10, i % 2 ? "mic" : "remote", "Speaker 1", QStringLiteral("turn %1").arg(i)));
    return out;
}

TEST_F(TranscriptViewTest, TheHeadingCountsTurnsOnlyWhileFolded)
{
    auto twelve = add("twelve", "done", turns(12));
    auto none = add("none", "done", {});
    TranscriptView& v = show(twelve, true, false);
    EXPECT_TRUE(v.toggleButton()->isVisible());
    EXPECT_EQ(v.toggleButton()->toolTip(), "Show the transcript");
    ASSERT_TRUE(v.countLabel()->isVisible());
    EXPECT_EQ(v.countLabel()->text(), "12 turns");
    EXPECT_FALSE(v.list()->isVisible());
    EXPECT_EQ(v.layoutCache().builds(), 0) << "no layout while folded";

    QSignalSpy toggled(&v, &TranscriptView::expansionToggled);
    v.toggleButton()->click();
    EXPECT_EQ(toggled.count(), 1);
    EXPECT_FALSE(v.countLabel()->isVisible());
    EXPECT_TRUE(v.list()->isVisible());
    EXPECT_EQ(v.toggleButton()->toolTip(), "Hide the transcript");

    show(none, true, false);
    EXPECT_FALSE(v.countLabel()->isVisible());

    // Not collapsible: the plain title, the rows whatever the page says.
    show(twelve, false, false);
    EXPECT_FALSE(v.toggleButton()->isVisible());
    EXPECT_TRUE(v.titleLabel()->isVisible());
    EXPECT_TRUE(v.showsRows());
    EXPECT_TRUE(v.list()->isVisible());
}

// The store's saves reach the pane; only those that change a turn lay its rows out again.
TEST_F(TranscriptViewTest, ARenameKeepsTheRowsAndATurnsNewTextIsDrawn)
{
    auto meeting = add("call", "done", turns(3));
    TranscriptView& v = show(meeting);
    const int builds = v.layoutCache().builds();
    ASSERT_GE(builds, 1);
    ASSERT_TRUE(library->store().edits().rename(meeting, "Renamed").ok());
    EXPECT_EQ(v.layoutCache().builds(), builds) << "a rename changes no turn";

    auto segment = meeting->sortedSegments()[1];
    segment->setText(QStringLiteral("said again"));
    ASSERT_TRUE(library->store().save().ok());
    EXPECT_EQ(v.layoutCache().builds(), builds + 1);
    const int row = rowOf(RowID::turnOf(segment->persistentId()));
    ASSERT_GE(row, 0);
    EXPECT_EQ(v.list()->textLayout(row)->text(), "said again");
}

TEST_F(TranscriptViewTest, TheHintAndPlaceholdersFollowTheState)
{
    struct Case {
        const char* state;
        bool withTurns;
        bool hint;
        const char* placeholder;
    };
    const Case cases[] = {
        {"done", true, true, ""},
        {"done", false, false, "No speech was recognised."},
        {"failed", false, false, "No speech was recognised."},
        {"failed", true, false, ""},
        {"recording", true, false, "Meeting in progress…"},
        {"processing", false, false, "Finishing the transcript on this computer…"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.state).arg(c.withTurns).toStdString());
        auto meeting = add(QByteArray::number(i++).constData(), c.state, c.withTurns ? turns(2) : QJsonArray{});
        TranscriptView& v = show(meeting);
        EXPECT_EQ(v.editHint()->isVisible(), c.hint);
        EXPECT_EQ(v.placeholderText(), QString::fromUtf8(c.placeholder));
        EXPECT_FALSE(v.liveTranscript()->isVisible()) << "no live preview runs";
    }
    // Once a correction was saved, the hint never returns.
    defaults.set(QString(TranscriptView::editHintSeenKey), true);
    EXPECT_FALSE(view->editHint()->isVisible());
    show(add("later", "done", turns(2)));
    EXPECT_FALSE(view->editHint()->isVisible());
}

TEST_F(TranscriptViewTest, NoticesShowTheStoredWarningsAsPlainText)
{
    auto meeting = add("warned", "done", turns(2), QJsonObject{{"micWarning", "<b>Mic</b> went quiet."}});
    meeting->setRemoteWarning(QStringLiteral("The call's audio stopped."));
    ASSERT_TRUE(library->store().save().ok());
    TranscriptView& v = show(meeting);
    ASSERT_NE(v.micNotice(), nullptr);
    auto* mic = v.micNotice()->findChild<QLabel*>();
    ASSERT_NE(mic, nullptr);
    const auto labels = v.micNotice()->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
        return l->text() == "<b>Mic</b> went quiet." && l->textFormat() == Qt::PlainText;
    }));
    EXPECT_EQ(v.silentNotice(), nullptr) << "nothing records";
    ASSERT_NE(v.remoteNotice(), nullptr);
    const auto buttons = v.remoteNotice()->findChildren<QPushButton*>();
    QStringList texts;
    for (auto* b : buttons)
        texts << b->text();
    EXPECT_EQ(texts, (QStringList{"Why?", "Open Settings"}));

    // The warnings go as soon as the meeting loses them.
    meeting->setMicWarning(std::nullopt);
    ASSERT_TRUE(library->store().save().ok());
    EXPECT_EQ(v.micNotice(), nullptr);
}

TEST(SilentCallNotice, ShowsOnlyForTheMeetingRecordingNow)
{
    const QUuid shown = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    EXPECT_TRUE(showsSilentCallNotice(SessionState::recording, true, shown, shown));
    EXPECT_FALSE(showsSilentCallNotice(SessionState::recording, true, other, shown));
    EXPECT_FALSE(showsSilentCallNotice(SessionState::recording, true, std::nullopt, shown));
    EXPECT_FALSE(showsSilentCallNotice(SessionState::recording, false, shown, shown));
    EXPECT_FALSE(showsSilentCallNotice(SessionState::processing, true, shown, shown));
}

TEST_F(TranscriptViewTest, ADeletedMeetingDrawsNothing)
{
    auto meeting = add("gone", "done", turns(3));
    TranscriptView& v = show(meeting);
    ASSERT_TRUE(v.list()->isVisible());
    ASSERT_TRUE(library->store().edits().deleteSession(meeting).ok());
    ASSERT_TRUE(meeting->isDeleted() || !meeting->context());
    EXPECT_FALSE(v.toggleButton()->isVisible());
    EXPECT_FALSE(v.titleLabel()->isVisible());
    EXPECT_FALSE(v.list()->isVisible());
    EXPECT_EQ(v.placeholderText(), "");
}

TEST_F(TranscriptViewTest, ArrowsWalkTheTurnsAndEscapeClearsOnlyInADoneMeeting)
{
    auto meeting = add("keys", "done", turns(3));
    TranscriptView& v = show(meeting);
    TurnList* list = v.list();
    ASSERT_EQ(list->focusPolicy(), Qt::TabFocus);
    list->setFocus();
    QSignalSpy scrolls(&v, &TranscriptView::turnScrollRequested);

    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(v.selected(), idOf(meeting, 2)) << "Up with nothing selected takes the last";
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(v.selected(), idOf(meeting, 2)) << "held at the last";
    ASSERT_EQ(scrolls.count(), 2);
    EXPECT_EQ(scrolls.last().at(0).value<objectstore::PersistentId>(), idOf(meeting, 2)) << "still scrolled to";
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(v.selected(), idOf(meeting, 0));
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(v.selected().has_value());
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(v.selected(), idOf(meeting, 0)) << "Down with nothing selected takes the first";

    // Not done: the list takes no focus, so no key reaches it.
    show(add("live", "recording", turns(3)));
    EXPECT_EQ(view->list()->focusPolicy(), Qt::NoFocus);
}

TEST_F(TranscriptViewTest, UnclearTurnsAreMarkedButCopiedAndReadAsStored)
{
    struct Case {
        std::optional<double> confidence;
        bool unclear;
    };
    for (const Case& c : {Case{0.45, false}, Case{0.4499, true}, Case{std::nullopt, false}}) {
        SCOPED_TRACE(c.confidence.value_or(-1));
        auto meeting = add(QByteArray::number(c.confidence.value_or(-1)).constData(), "done",
                           {turn(65, "remote", "Speaker 1", "<b>x</b>")}, QJsonObject{{"speakerNames", QJsonObject{{"Speaker 1", "Ana"}}}});
        auto segment = meeting->sortedSegments().front();
        segment->setConfidence(c.confidence);
        ASSERT_TRUE(library->store().save().ok());
        EXPECT_EQ(isUnclear(*segment), c.unclear);
        EXPECT_EQ(displayedText(*segment), c.unclear ? "<b>x</b> (unclear)" : "<b>x</b>");

        TranscriptView& v = show(meeting);
        const int row = rowOf(RowID::turnOf(segment->persistentId()));
        ASSERT_GE(row, 0);
        EXPECT_EQ(v.model()->index(row).data(Qt::AccessibleTextRole).toString(), "Ana, 01:05, <b>x</b>");
        EXPECT_EQ(v.list()->textLayout(row)->text(), displayedText(*segment)) << "drawn as typed";
        v.copyTurn(segment->persistentId());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "<b>x</b>");
        EXPECT_EQ(dashboard.copied(), QStringLiteral("Turn"));
    }
}

TEST_F(TranscriptViewTest, HighlightsStopAtTheFirstOverlapOrOverrun)
{
    using R = TextRange;
    const std::vector<Highlight> hits{{R{0, 3}, 0}, {R{5, 8}, 1}, {R{7, 9}, 2}, {R{10, 12}, 3}};
    EXPECT_EQ(appliedHighlights(hits, 20), (std::vector<Highlight>{hits[0], hits[1]}));
    EXPECT_EQ(appliedHighlights({{R{0, 3}, 0}, {R{8, 11}, 1}, {R{12, 13}, 2}}, 10),
              (std::vector<Highlight>{{R{0, 3}, 0}}));
    EXPECT_EQ(appliedHighlights({{R{0, 3}, 0}, {R{3, 5}, 1}}, 5).size(), 2u) << "touching is no overlap";
}

TEST_F(TranscriptViewTest, HitsMarksAndDragsCoverWholeCharacters)
{
    // An emoji with a skin tone and a letter with a combining mark.
    const QString text = QStringLiteral("Hi \U0001F44B\U0001F3FD and Zoe\u0301 ok");
    auto meeting = add("chars", "done", {turn(0, "remote", "Speaker 1", text)});
    auto segment = meeting->sortedSegments().front();
    segment->setDictionaryRepairs({{QStringLiteral("Zoe\u0301"), QStringLiteral("so way"), 0}});
    ASSERT_TRUE(library->store().save().ok());
    TranscriptView& v = show(meeting);
    const int row = rowOf(RowID::turnOf(segment->persistentId()));
    const QTextLayout* layout = v.list()->textLayout(row);
    ASSERT_NE(layout, nullptr);

    // The mark on "Zoé" counts characters; drawn, it covers exactly the four UTF-16 units.
    const qsizetype zoe = text.indexOf(QStringLiteral("Zoe"));
    const auto formats = layout->formats();
    ASSERT_EQ(formats.size(), 1);
    EXPECT_EQ(formats[0].start, zoe);
    EXPECT_EQ(formats[0].length, 4);

    // A drag ending inside the emoji ends before or after it, never between its halves.
    const qsizetype emoji = text.indexOf(QChar(0xD83D));
    const QTextLine line = layout->lineAt(0);
    const double inside = (line.cursorToX(int(emoji)) + line.cursorToX(int(emoji + 4))) / 2;
    const QPointF origin = v.list()->textOrigin(row);
    const int y = int(origin.y() + line.height() / 2);
    // The pointer comes onto the turn, then presses.
    QMouseEvent move(QEvent::MouseMove, QPointF(origin.x() + 1, y), v.list()->mapToGlobal(QPointF(origin.x() + 1, y)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(v.list(), &move);
    QTest::mousePress(v.list(), Qt::LeftButton, {}, QPoint(int(origin.x()) + 1, y));
    QTest::mouseMove(v.list(), QPoint(int(origin.x() + inside), y));
    QTest::mouseRelease(v.list(), Qt::LeftButton, {}, QPoint(int(origin.x() + inside), y));
    const auto selection = v.list()->textSelection();
    ASSERT_TRUE(selection.has_value());
    EXPECT_EQ(selection->start(), 0);
    EXPECT_TRUE(selection->end() == emoji || selection->end() == emoji + 4) << selection->end();
    EXPECT_EQ(v.selected(), segment->persistentId()) << "the press selects the turn";

    // Ctrl+C copies the selected text.
    v.list()->setTextSelection(TurnList::TextSelection{segment->persistentId(), int(emoji), int(emoji + 4)});
    v.list()->setFocus();
    QTest::keyClick(v.list(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("\U0001F44B\U0001F3FD"));
}

TEST_F(TranscriptViewTest, TheTurnMenuOffersRestoreOnlyWithAnOriginal)
{
    auto meeting = add("menu", "done", {turn(0, "remote", "Speaker 1", "fixed"), turn(5, "remote", "Speaker 1", "as heard")});
    auto fixed = meeting->sortedSegments()[0];
    fixed->setOriginalText(QStringLiteral("fix it"));
    fixed->setEditedAt(now);
    ASSERT_TRUE(library->store().save().ok());
    TranscriptView& v = show(meeting);
    const auto titles = [&](int index) {
        QStringList out;
        std::unique_ptr<QMenu> menu(v.list()->turnMenu(rowOf(RowID::turnOf(idOf(meeting, index))), nullptr));
        for (QAction* action : menu->actions())
            out << action->text();
        return out;
    };
    EXPECT_EQ(titles(0), (QStringList{"Correct Text…", "Restore Original", "Copy Turn"}));
    EXPECT_EQ(titles(1), (QStringList{"Correct Text…", "Copy Turn"}));
    EXPECT_EQ(v.list()->turnMenu(rowOf(RowID::headerOf(idOf(meeting, 0))), nullptr), nullptr);

    // Restoring goes through the coordinator: the stored text comes back and the rows follow.
    std::unique_ptr<QMenu> menu(v.list()->turnMenu(rowOf(RowID::turnOf(idOf(meeting, 0))), nullptr));
    menu->actions().at(1)->trigger();
    EXPECT_EQ(meeting->sortedSegments()[0]->text(), "fix it");
    EXPECT_EQ(v.model()->index(rowOf(RowID::turnOf(idOf(meeting, 0)))).data().toString(), "fix it");
}

TEST_F(TranscriptViewTest, PauseAndAttachmentRowsReadAsTheirTimes)
{
    struct Case {
        double start;
        double end;
        const char* label;
    };
    const Case pauses[] = {{65, 190, "Paused for 2 min"},     {10, 55, "Paused for 45 s"},
                           {10, 10.4, "Paused for 0 s"},      {0, 59.5, "Paused for 1 min"},
                           {100, 3700, "Paused for 1 h"},     {100, 5500, "Paused for 1 h 30 min"},
                           {3723, 3783, "Paused for 1 min"}};
    for (const Case& c : pauses)
        EXPECT_EQ(pauseLabel({c.start, c.end}), c.label);
    EXPECT_EQ(pauseToolTip({65, 190}), "Transcription was paused from 01:05 to 03:10; nothing said then was kept");

    auto meeting = add("events", "done", {turn(0, "remote", "Speaker 1", "hello")},
                       QJsonObject{{"attachments", QJsonArray{QJsonObject{{"name", "Budget.xlsx"}, {"at", 754.9}, {"addedAt", now.toString(Qt::ISODate)}, {"id", QUuid::createUuid().toString(QUuid::WithoutBraces)}}}}});
    meeting->setPauseOffsets({3723, 3783});
    ASSERT_TRUE(library->store().save().ok());
    TranscriptView& v = show(meeting);
    const auto attachment = meeting->attachments().front();
    const int row = rowOf(RowID::attachmentOf(attachment->id()));
    ASSERT_GE(row, 0);
    EXPECT_EQ(v.model()->index(row).data().toString(), "Budget.xlsx added");
    EXPECT_EQ(attachmentToolTip(*attachment), "Open Budget.xlsx");
    const int pause = rowOf(RowID::pauseAt(3723));
    EXPECT_EQ(v.model()->index(pause).data(Qt::AccessibleTextRole).toString(), "1:02:03, Paused for 1 min");

    // The label opens the file; the time column does not.
    const QRect button = v.list()->attachmentButtonRect(row);
    QTest::mouseClick(v.list(), Qt::LeftButton, {}, QPoint(TurnList::inset + 2, button.center().y()));
    EXPECT_TRUE(opened.isEmpty());
    QTest::mouseClick(v.list(), Qt::LeftButton, {}, button.center());
    EXPECT_EQ(opened, QStringList{"Budget.xlsx"});
}

TEST_F(TranscriptViewTest, RowsStayInsideTheListAndNeverOverlap)
{
    QJsonArray many = turns(40);
    many.append(turn(500, "remote", "Speaker 2", QString(1000, QLatin1Char('w')).replace(QRegularExpression("(.{9})."), "\\1 ")));
    auto meeting = add("long", "done", many);
    TranscriptView& v = show(meeting);
    TurnList* list = v.list();
    list->settle();
    int previousBottom = -1;
    for (int row = 0; row < v.model()->rowCount(); ++row) {
        const QRect rect = list->rowRect(row);
        EXPECT_GE(rect.top(), previousBottom) << row;
        previousBottom = rect.bottom() + 1;
    }
    EXPECT_LE(previousBottom, list->height());
    const int last = v.model()->rowCount() - 1;
    const QTextLayout* layout = list->textLayout(last);
    const QRect rect = list->rowRect(last);
    const QRectF text = layout->boundingRect().translated(list->textOrigin(last));
    EXPECT_GT(layout->lineCount(), 3);
    EXPECT_LE(text.bottom(), rect.bottom() + 1);
    EXPECT_LE(text.right(), list->width());
}

TEST_F(TranscriptViewTest, ARowsPlaceAndTheRoomBelowItHoldWhileTheRestIsLaidOut)
{
    // Turns of uneven length, so the estimated heights of the rows not laid out yet are off.
    QJsonArray many;
    for (int i = 0; i < 120; ++i)
        many.append(turn(i * 10, i % 2 ? "mic" : "remote", "Speaker 1",
                         QStringList(1 + (i * 37) % 23, QStringLiteral("word%1").arg(i)).join(' ')));
    auto meeting = add("long", "done", many);
    // The pane in a view that scrolls, as on the meeting page.
    TranscriptView& v = show(add("empty", "done", {}));
    QScrollArea area;
    area.setWidgetResizable(true);
    area.resize(700, 400);
    area.setWidget(view.release());
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    v.setMeeting(meeting);
    TurnList* list = v.list();
    const int count = v.model()->rowCount();
    ASSERT_FALSE(list->isSettled());
    // A row far down and one near the end, asked before the idle slices ran.
    const int middle = count * 2 / 3;
    const QRect atMiddle = list->rowRect(middle);
    EXPECT_GT(list->height() - atMiddle.bottom(), area.viewport()->height());
    ASSERT_FALSE(list->isSettled());
    const QRect atEnd = list->rowRect(count - 3);
    const int roomBelowEnd = list->height() - atEnd.bottom();
    list->settle();
    EXPECT_EQ(list->rowRect(middle), atMiddle);
    EXPECT_EQ(list->rowRect(count - 3), atEnd);
    EXPECT_EQ(list->height() - atEnd.bottom(), roomBelowEnd);
    EXPECT_EQ(list->rowRect(0).top(), 0);
}

} // namespace
