// The transcript pane as the desktop draws it, under Xvfb, in a scroll area as on the meeting page: a
// meeting with two speakers, an unclear turn, a repaired word, a find's hits, a file and a pause, and a
// turn of 1,000 characters, in the light and the dark scheme (the pictures saved in
// <build>/screenshots/transcript) with the layout check and the rows' own facts: every clock ends at
// the time column's edge, the names start where the texts do, no two rows overlap and the long turn
// lies inside its row. Then the rows read back over the accessibility bus: the speakers' headings, the
// turns by name with the selected state following the arrows, and the file's button.
// The same pane while a turn is corrected: the editor, the user's and an AI app's correction lines,
// the dictionary lines offered and the fix of other turns, drawn in both schemes with the parts inside
// their rows; and over the bus each turn's "Correct Text" action (only while the meeting is done,
// opening the editor) and the parts' buttons by name.
// A word fix: its popup under its turn in both modes and the selection's menu, drawn in both schemes
// with the layout check and its place, then the popup's field, toggle and buttons read back over the bus.

#include "nalto/ui/state/dashboard_state.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/meeting_attachment.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/transcript_segment.h"
#include "nalto/system/app_settings.h"
#include "nalto/ui/meeting/transcript/transcript_view.h"
#include "nalto/ui/meeting/transcript/turn_list.h"
#include "nalto/ui/meeting/transcript/turn_parts.h"
#include "nalto/ui/meeting/transcript/word_fix_popover.h"
#include "platform/defaults/user_defaults.h"

#include "../../state/manual_state_clock.h"
#include "atspi_readback.h"
#include "meeting_library.h"
#include "services.h"
#include "test_env.h"
#include "view_shots.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QJsonArray>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QJsonObject>
#include <QUuid>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace nalto::ui;

namespace {

const QDateTime now(QDate(2026, 3, 26), QTime(10, 0), Qt::UTC);

QJsonObject turn(double start, const char* track, const char* speaker, const QString& text)
{
    return QJsonObject{{"start", start}, {"end", start + 4}, {"track", track}, {"speaker", speaker}, {"text", text}};
}

QString longText()
{
    QString text;
    while (text.size() < 1000)
        text += QStringLiteral("the budget for the second quarter needs another look ");
    return text.left(1000);
}

class TranscriptShots : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::publishOwnTree();
        NALTO_NEED_SERVICE(testsupport::display());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        library = mcptest::MeetingLibrary::open(testsupport::freshDir() + QStringLiteral("/t.store"), now);
        SessionOrchestrator::Services services;
        services.key = KeySource::keyring();
        services.store = &library->store();
        services.defaults = &defaults;
        coordinator = std::make_unique<SessionOrchestrator>(std::move(services));
        const QJsonArray turns{
            turn(2, "remote", "Speaker 1", QStringLiteral("Before we get to hiring, Acme needs the road map")),
            turn(8, "remote", "Speaker 1", QStringLiteral("and the budget by Friday")),
            turn(14, "mic", "Me", QStringLiteral("I will send the road map tonight")),
            turn(3725, "remote", "Speaker 2", QStringLiteral("Sorry, could you say that again")),
            turn(3790, "remote", "Speaker 2", longText())};
        library->add(QJsonObject{
            {"meetings",
             QJsonArray{QJsonObject{{"key", "m"},
                                    {"title", "Planning"},
                                    {"start", now.addDays(-1).toString(Qt::ISODate)},
                                    {"seconds", 4000},
                                    {"speakerNames", QJsonObject{{"Speaker 1", "Jürgen Müller"}}},
                                    {"turns", turns},
                                    {"attachments", QJsonArray{QJsonObject{{"name", "Budget.xlsx"}, {"at", 754.9}, {"addedAt", now.toString(Qt::ISODate)}, {"id", QUuid::createUuid().toString(QUuid::WithoutBraces)}}}}}}}});
        meeting = library->meeting(library->id("m"));
        meeting->setPauseOffsets({20, 140});
        const auto sorted = meeting->sortedSegments();
        sorted[0]->setDictionaryRepairs({{QStringLiteral("Acme"), QStringLiteral("ack me"), 0}});
        sorted[3]->setConfidence(0.3);
        ASSERT_TRUE(library->store().save().ok());
        defaults.set(AppSettings::Key::userName, QStringLiteral("Mia"));
    }

    void TearDown() override
    {
        window.reset();
        coordinator.reset();
    }

    void makeWindow()
    {
        window = std::make_unique<QScrollArea>();
        window->setWidgetResizable(true);
        window->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(24, 24, 24, 24);
        view = new TranscriptView({library->store(), coordinator.get(), &coordinator->recording(), &coordinator->edits(), &dashboard, &defaults,
                                   [this] { return AppSettings::userName(defaults); }, {}},
                                  content);
        column->addWidget(view);
        column->addStretch(1);
        window->setWidget(content);
        window->resize(760, 900);
        view->setMeeting(meeting);
        const auto sorted = meeting->sortedSegments();
        Highlights hits;
        hits[sorted[0]->persistentId()] = {{{25, 29}, 0}};
        hits[sorted[2]->persistentId()] = {{{16, 24}, 1}};
        view->setHighlights(hits, 1);
        showAndWait(*window);
        view->list()->settle();
        settleLayout();
    }

    // The rows' own facts.
    QStringList rowProblems()
    {
        QStringList problems;
        TurnList* list = view->list();
        std::optional<double> timeEdge;
        int previousBottom = 0;
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            const QRect frame = list->rowRect(row);
            if (frame.top() < previousBottom)
                problems << QStringLiteral("row %1 overlaps the row before").arg(row);
            previousBottom = frame.bottom() + 1;
            const QRectF time = list->timeRect(row);
            if (!time.isEmpty()) {
                if (timeEdge && std::abs(*timeEdge - time.right()) > 0.01)
                    problems << QStringLiteral("row %1's time ends at %2, not %3").arg(row).arg(time.right()).arg(*timeEdge);
                timeEdge = time.right();
                if (time.left() < 0 || time.top() < frame.top() - 1 || time.bottom() > frame.bottom() + 2)
                    problems << QStringLiteral("row %1's time leaves its row").arg(row);
            }
            if (const QTextLayout* text = list->textLayout(row)) {
                const QRectF drawn = text->boundingRect().translated(list->textOrigin(row));
                if (drawn.left() != list->textLeft())
                    problems << QStringLiteral("row %1's text starts at %2").arg(row).arg(drawn.left());
                if (drawn.bottom() > frame.bottom() + 1 || drawn.right() > list->width())
                    problems << QStringLiteral("row %1's text leaves its row").arg(row);
            }
        }
        if (previousBottom > list->height())
            problems << QStringLiteral("the rows run past the list");
        // The editor and the parts under the texts lie inside their rows.
        for (QWidget* part : list->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!part->isVisibleTo(list) || !(qobject_cast<CorrectionEditor*>(part) || qobject_cast<TurnFooter*>(part)))
                continue;
            const int row = list->rowAt(part->geometry().center());
            const QRect frame = row >= 0 ? list->rowRect(row) : QRect();
            if (row < 0 || !frame.contains(part->geometry()))
                problems << QStringLiteral("the %1 at %2 leaves its row")
                                .arg(part->objectName())
                                .arg(part->geometry().top());
            if (part->geometry().left() != list->textLeft())
                problems << QStringLiteral("the %1 starts at %2").arg(part->objectName()).arg(part->geometry().left());
        }
        return problems;
    }

    // Corrections under way: the first turn corrected by the user, the second by an AI app, the third
    // with the dictionary's offers under it and the fourth in the editor.
    void correct()
    {
        const auto sorted = meeting->sortedSegments();
        ASSERT_FALSE(coordinator->edits().correctTranscript(sorted[0], QStringLiteral("Before we get to hiring, Acme needs the roadmap")));
        sorted[1]->setOriginalText(sorted[1]->text());
        sorted[1]->setText(QStringLiteral("and the budget by Friday noon"));
        sorted[1]->setEditedAt(now);
        sorted[1]->setEditorRaw(QStringLiteral("assistant"));
        sorted[1]->setEditorClient(QStringLiteral("Claude"));
        ASSERT_TRUE(library->store().save().ok());
        view->startCorrection(sorted[3]->persistentId());
        ASSERT_TRUE(view->editor());
        // Offered after the last save (a new correction would take the offers away).
        view->showSuggestions(TranscriptView::Suggestions{
            sorted[2]->persistentId(),
            {QStringLiteral("Roadmap = road map"), QStringLiteral("Kubernetes"), QStringLiteral("Worcester = wooster")}});
        view->addSuggestion(QStringLiteral("Roadmap = road map"));
        ASSERT_TRUE(view->pendingFix());
        view->list()->settle();
        settleLayout();
    }

    // A word fix of "road map" in the first turn, the replacement typed; the popup once it has the keyboard.
    WordFixPopover* openWordFix(WordFix::Mode mode, const QString& replacement)
    {
        const auto first = meeting->sortedSegments()[0];
        const int at = int(first->text().indexOf(QStringLiteral("road map")));
        view->list()->setTextSelection(TurnList::TextSelection{first->persistentId(), at, at + 8});
        view->beginWordFix(mode, {view->list()});
        WordFixPopover* popover = view->wordFixPopover();
        EXPECT_TRUE(popover);
        if (!popover)
            return nullptr;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(popover));
        EXPECT_TRUE(QTest::qWaitFor([&] { return popover->field()->hasFocus(); }));
        popover->field()->setText(replacement);
        // The other turns are counted on a worker; the offer shows once they are.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !popover->countingOthers(); }));
        settleLayout();
        return popover;
    }
    QRect firstTurnRow() const
    {
        return view->list()->rowRect(view->model()->rowOf(RowID::turnOf(meeting->sortedSegments()[0]->persistentId())))
            .adjusted(view->list()->textLeft(), 0, 0, 0);
    }

    platform::UserDefaults defaults{testsupport::freshDir() + QStringLiteral("/Nalto.conf")};
    ManualStateClock stateClock{now};
    nalto::ui::DashboardState dashboard{
        {defaults, stateClock, QStringLiteral("2.1.0"), {}, std::nullopt, std::nullopt}};
    std::unique_ptr<mcptest::MeetingLibrary> library;
    std::unique_ptr<SessionOrchestrator> coordinator;
    std::shared_ptr<MeetingSession> meeting;
    std::unique_ptr<QScrollArea> window;
    TranscriptView* view = nullptr;
};

TEST_F(TranscriptShots, RowsFitInBothSchemes)
{
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        SCOPED_TRACE(qPrintable(schemeName(scheme)));
        const SchemePalette palette(scheme);
        makeWindow();
        ASSERT_GT(view->model()->rowCount(), 8);
        const QStringList problems = rowProblems();
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join("; "));
        // The top of the transcript, then its end with the long turn.
        saveScreenshot(*window, QStringLiteral("transcript-%1").arg(schemeName(scheme)));
        window->verticalScrollBar()->setValue(window->verticalScrollBar()->maximum());
        settleLayout();
        saveScreenshot(*window, QStringLiteral("transcript-end-%1").arg(schemeName(scheme)));
        window.reset();
    }
}

TEST_F(TranscriptShots, CorrectionsFitInBothSchemes)
{
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        SCOPED_TRACE(qPrintable(schemeName(scheme)));
        const SchemePalette palette(scheme);
        makeWindow();
        correct();
        const QStringList problems = rowProblems() + layoutProblems(*window, {"Save", "Cancel", "Restore original",
                                                                              fixTitle(view->pendingFix()->count),
                                                                              "Kubernetes"});
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join("; "));
        saveScreenshot(*window, QStringLiteral("transcript-corrections-%1").arg(schemeName(scheme)));
        window.reset();
    }
}

TEST_F(TranscriptShots, WordFixFitsInBothSchemes)
{
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        SCOPED_TRACE(qPrintable(schemeName(scheme)));
        const SchemePalette palette(scheme);
        makeWindow();
        WordFixPopover* popover = openWordFix(WordFix::Mode::dictionary, QStringLiteral("Roadmap"));
        ASSERT_TRUE(popover);
        EXPECT_EQ(popover->dictionaryLabel()->text(), "Adds Roadmap, without a heard form");
        const QStringList problems =
            layoutProblems(*popover, {"Replacement", "Cancel", "Fix and Add", "Also fix 1 other turn in this meeting"}) +
            placementProblems(*popover, *view->list(), firstTurnRow(), WordFixPopover::fixedWidth);
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join("; "));
        saveScreenshot(*popover, QStringLiteral("word-fix-dictionary-%1").arg(schemeName(scheme)));
        view->cancelWordFix();

        popover = openWordFix(WordFix::Mode::reword, QStringLiteral("roadmap"));
        ASSERT_TRUE(popover);
        EXPECT_TRUE(layoutProblems(*popover, {"Replacement", "Cancel", "Reword"}).isEmpty());
        EXPECT_TRUE(placementProblems(*popover, *view->list(), firstTurnRow(), WordFixPopover::fixedWidth).isEmpty());
        saveScreenshot(*popover, QStringLiteral("word-fix-reword-%1").arg(schemeName(scheme)));
        view->cancelWordFix();

        // The selection's menu, as a right click on the words opens it.
        const auto first = meeting->sortedSegments()[0];
        const int at = int(first->text().indexOf(QStringLiteral("road map")));
        view->list()->setTextSelection(TurnList::TextSelection{first->persistentId(), at, at + 8});
        // The key window is the page's again once the popup has gone.
        window->windowHandle()->requestActivate();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == window->windowHandle(); }));
        const QTextLine line = view->list()->textLayout(view->model()->rowOf(RowID::turnOf(first->persistentId())))->lineAt(0);
        const QPointF inList = view->list()->textOrigin(view->model()->rowOf(RowID::turnOf(first->persistentId()))) +
                               QPointF(line.cursorToX(at + 2), line.height() / 2);
        // Were the turn's own menu to open, it would wait for a choice: it is closed.
        QTimer::singleShot(3000, [] {
            if (auto* other = QApplication::activePopupWidget())
                other->close();
        });
        const QPoint pressAt = view->list()->mapTo(window.get(), inList.toPoint());
        QTest::mousePress(window->windowHandle(), Qt::RightButton, {}, pressAt);
        QMenu* menu = view->wordFixes().openMenu();
        ASSERT_TRUE(menu);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        EXPECT_EQ(menu->actions().size(), 7); // the fix's two, Copy and the turn's three, two separators between
        EXPECT_TRUE(layoutProblems(*menu).isEmpty());
        saveScreenshot(*menu, QStringLiteral("word-fix-menu-%1").arg(schemeName(scheme)));
        menu->hide();
        QTest::mouseRelease(window->windowHandle(), Qt::RightButton, {}, pressAt);
        window.reset();
    }
}

TEST_F(TranscriptShots, WordFixReadsBackOverTheBus)
{
    NALTO_NEED_SERVICE(testsupport::atspi());
    makeWindow();
    WordFixPopover* popover = openWordFix(WordFix::Mode::dictionary, QStringLiteral("Roadmap"));
    ASSERT_TRUE(popover);
    // A popup is no child of the application on the bus: it is read from its own element.
    const auto tree = testsupport::ownBusSubtree(popover);
    ASSERT_TRUE(tree);
    const QStringList buttons = testsupport::busNames(*tree, QStringLiteral("push button"));
    EXPECT_TRUE(buttons.contains("Cancel")) << qPrintable(buttons.join(", "));
    EXPECT_TRUE(buttons.contains("Fix and Add")) << qPrintable(buttons.join(", "));
    EXPECT_EQ(testsupport::busNames(*tree, QStringLiteral("check box")),
              QStringList{"Also fix 1 other turn in this meeting"});
    EXPECT_TRUE(testsupport::busNames(*tree, QStringLiteral("text")).contains("Replacement"));
    view->cancelWordFix();
}

TEST_F(TranscriptShots, CorrectionsReadBackOverTheBus)
{
    NALTO_NEED_SERVICE(testsupport::atspi());
    meeting->setStateRaw(QStringLiteral("processing"));
    ASSERT_TRUE(library->store().save().ok());
    makeWindow();
    const auto itemActions = [](const std::vector<testsupport::BusElement>& tree) {
        QList<QStringList> actions;
        for (const auto& element : tree)
            if (element.role == QStringLiteral("list item"))
                actions << element.actions;
        return actions;
    };
    const auto processing = testsupport::ownBusTree();
    ASSERT_TRUE(processing);
    const QList<QStringList> none = itemActions(*processing);
    ASSERT_EQ(none.size(), 5);
    for (const QStringList& actions : none)
        EXPECT_FALSE(actions.contains("Correct Text")) << "not while the meeting is processed";

    meeting->setStateRaw(QStringLiteral("done"));
    ASSERT_TRUE(library->store().save().ok());
    const auto done = testsupport::ownBusTree();
    ASSERT_TRUE(done);
    for (const QStringList& actions : itemActions(*done))
        EXPECT_EQ(actions, QStringList{"Correct Text"});

    // The action opens the editor on its turn, as a screen reader's request does through the bridge.
    const int row = view->model()->rowOf(RowID::turnOf(meeting->sortedSegments()[2]->persistentId()));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view->list());
    ASSERT_NE(list, nullptr);
    QAccessibleActionInterface* action = list->child(row)->actionInterface();
    ASSERT_NE(action, nullptr);
    action->doAction(QStringLiteral("Correct Text"));
    ASSERT_EQ(view->editing(), meeting->sortedSegments()[2]->persistentId());
    view->cancelCorrection();

    correct();
    const auto corrected = testsupport::ownBusTree();
    ASSERT_TRUE(corrected);
    const QStringList buttons = testsupport::busNames(*corrected, QStringLiteral("push button"));
    for (const QString& name : {QStringLiteral("Restore original"), QStringLiteral("wooster → Worcester"),
                                QStringLiteral("Kubernetes"), fixTitle(view->pendingFix()->count),
                                QStringLiteral("Dismiss"), QStringLiteral("Save"), QStringLiteral("Cancel")})
        EXPECT_TRUE(buttons.contains(name)) << qPrintable(name) << ": " << qPrintable(buttons.join(", "));
    EXPECT_EQ(buttons.count("Dismiss"), 2) << "the suggestion row's and the fix row's";
}

TEST_F(TranscriptShots, RowsReadBackOverTheBus)
{
    NALTO_NEED_SERVICE(testsupport::atspi());
    makeWindow();
    view->list()->setFocus();
    QTest::keyClick(view->list(), Qt::Key_Down);
    const auto tree = testsupport::ownBusTree();
    ASSERT_TRUE(tree) << "this process's widgets did not reach the accessibility bus";
    const QStringList headings = testsupport::busNames(*tree, QStringLiteral("heading"));
    EXPECT_EQ(headings, (QStringList{"Jürgen Müller", "Mia", "Speaker 2", "Speaker 2"}));
    const QStringList buttons = testsupport::busNames(*tree, QStringLiteral("push button"));
    EXPECT_TRUE(buttons.contains("Budget.xlsx added")) << qPrintable(buttons.join(", "));
    std::vector<testsupport::BusElement> items;
    for (const auto& element : *tree)
        if (element.role == QStringLiteral("list item"))
            items.push_back(element);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].name, "Jürgen Müller, 00:02, Before we get to hiring, Acme needs the road map");
    EXPECT_EQ(items[3].name, "Speaker 2, 1:02:05, Sorry, could you say that again");
    EXPECT_TRUE(items[0].states.contains("selected"));
    EXPECT_FALSE(items[1].states.contains("selected"));

    QTest::keyClick(view->list(), Qt::Key_Down);
    const auto after = testsupport::ownBusTree();
    ASSERT_TRUE(after);
    std::vector<testsupport::BusElement> moved;
    for (const auto& element : *after)
        if (element.role == QStringLiteral("list item"))
            moved.push_back(element);
    ASSERT_EQ(moved.size(), 5u);
    EXPECT_FALSE(moved[0].states.contains("selected"));
    EXPECT_TRUE(moved[1].states.contains("selected"));
}

} // namespace
