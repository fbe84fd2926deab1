// Corrections made on a meeting's page, over a real store file and the real recording coordinator,
// offscreen: through every edit of a turn (a save, "Restore original", a reword, a fix that adds to the
// dictionary, a suggested line taken) the turn the user works on stays where it was on the screen,
// with the page's sections rebuilt and the transcript refreshed after each store save; and a word fix
// leaves no selection over words it changed.

#include "nalto/ui/meeting/transcript/turn_list.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/meeting/page/meeting_page.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/transcript_segment.h"
#include "nalto/system/app_settings.h"
#include "nalto/ui/meeting/transcript/transcript_view.h"
#include "nalto/ui/meeting/transcript/turn_parts.h"
#include "nalto/ui/meeting/transcript/word_fix_popover.h"
#include "platform/defaults/user_defaults.h"

#include "../state/manual_state_clock.h"
#include "meeting_library.h"
#include "test_env.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

#include <functional>
#include "meeting_parts.h"

using nalto::ui::MeetingPage;
using namespace nalto::ui;

namespace {

const QDateTime now(QDate(2026, 3, 26), QTime(10, 0), Qt::UTC);

// The texts of the long meeting's turns: short and long ones, so that the rows' estimated heights
// are not their drawn ones.
QString filler(int i)
{
    static const QStringList words{"we", "should", "look", "at", "the", "numbers", "again", "before", "Friday",
                                   "and", "then", "decide", "who", "takes", "the", "rollout"};
    QStringList out;
    const int length = 4 + (i * 37) % 60;
    for (int w = 0; w < length; ++w)
        out << words[(i + w) % words.size()];
    return out.join(u' ');
}

class MeetingPageEditsTest : public ::testing::Test {
protected:
    static constexpr int turnCount = 90;
    static constexpr int editedIndex = 45;
    // The edited turn's own words.
    static inline const QString editedText = QStringLiteral("we moved the cluster to cube and eighties last week");

    void SetUp() override
    {
        library = mcptest::MeetingLibrary::open(root + QStringLiteral("/default.store"), now);
        SessionOrchestrator::Services services;
        services.key = KeySource::keyring();
        services.store = &library->store();
        services.defaults = &defaults;
        coordinator = std::make_unique<SessionOrchestrator>(std::move(services));
        QJsonArray turns;
        for (int i = 0; i < turnCount; ++i) {
            const QString text = i == editedIndex ? editedText : filler(i);
            const char* speaker = (i / 3) % 2 ? "Speaker 1" : "Speaker 2";
            turns.append(QJsonObject{{"start", i * 10.0},
                                     {"end", i * 10.0 + 8},
                                     {"track", (i / 3) % 2 ? "remote" : "mic"},
                                     {"speaker", (i / 3) % 2 ? speaker : ""},
                                     {"text", text}});
        }
        // The cards above the transcript follow every save: the summary notes that the transcript
        // changed since it was written.
        const QJsonObject summary{{"text", "## Overview\nThe rollout was discussed.\n\n## Key points\n- Numbers "
                                           "again before Friday\n- The cluster moved\n\n## Decisions\n- Roll out"},
                                  {"model", "m"}};
        const QJsonObject onScreen{{"text", "Slide: the rollout plan\nChart of the numbers"}, {"model", "m"}};
        library->add(QJsonObject{{"meetings", QJsonArray{QJsonObject{{"key", "long"},
                                                                     {"title", "Long"},
                                                                     {"state", "done"},
                                                                     {"start", now.addDays(-1).toString(Qt::ISODate)},
                                                                     {"seconds", 3600},
                                                                     {"turns", turns},
                                                                     {"summary", summary},
                                                                     {"onScreen", onScreen}}}}});
        meeting = library->meeting(library->id("long"));
        // Hosted as the dashboard hosts it: its actions in a bar above it, the page under them.
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        page = new MeetingPage(MeetingPage::Environment{dashboard, library->store(), defaults,
                                                        [this] { return AppSettings::userName(defaults); },
                                                        testsupport::meetingParts(coordinator.get())},
                               window.get());
        column->addWidget(page->toolbarSlot());
        column->addWidget(page, 1);
        window->resize(820, 600);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        page->setMeeting(meeting);
        page->setTranscriptExpanded(true);
        view = qobject_cast<TranscriptView*>(page->transcript());
        ASSERT_NE(view, nullptr);
        settle();
        edited = meeting->sortedSegments()[editedIndex]->persistentId();
    }

    void TearDown() override
    {
        window.reset();
        coordinator.reset();
    }

    // Everything queued has run and the list has every row's height.
    void settle()
    {
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents();
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->list()->isSettled(); }));
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents();
    }

    int rowOf(const TurnId& turn) const { return view->model()->rowOf(RowID::turnOf(turn)); }
    // The top of a turn's row in the page's viewport.
    int turnY(const TurnId& turn) const
    {
        const QRect row = view->list()->rowRect(rowOf(turn));
        return view->list()->mapTo(page->scrollArea()->viewport(), row.topLeft()).y();
    }
    // Scrolls the page so that the turn's row sits `y` pixels under the top of the view.
    void scrollTurnTo(const TurnId& turn, int y)
    {
        QScrollBar* bar = page->scrollArea()->verticalScrollBar();
        bar->setValue(bar->value() + turnY(turn) - y);
        settle();
    }
    std::shared_ptr<TranscriptSegment> segment(const TurnId& turn) const
    {
        for (const auto& s : meeting->segments())
            if (s->persistentId() == turn)
                return s;
        return nullptr;
    }
    QAbstractButton* footerButton(const TurnId& turn, const QString& text) const
    {
        TurnFooter* footer = view->list()->footer(turn);
        if (!footer)
            return nullptr;
        for (auto* b : footer->findChildren<QAbstractButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    // A click as the window system sends it: the press gives the keyboard to a button that takes it.
    void click(QWidget* widget)
    {
        const QPointF at = QRectF(widget->rect()).center();
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            timestamp += 1000;
            QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier,
                              QPointingDevice::primaryPointingDevice());
            event.setTimestamp(timestamp);
            QSpontaneKeyEvent::setSpontaneous(&event);
            QApplication::sendEvent(widget, &event);
        }
    }
    // A correction typed in the turn's editor and saved with its button.
    void correct(const TurnId& turn, const QString& text)
    {
        view->startCorrection(turn);
        settle();
        ASSERT_NE(view->editor(), nullptr);
        QPlainTextEdit* edit = view->editor()->textEdit();
        edit->selectAll();
        edit->insertPlainText(text);
        click(view->editor()->saveButton());
    }
    // Selects words of a turn as a drag does and opens the word fix on them.
    void beginFix(const TurnId& turn, const QString& words, WordFix::Mode mode)
    {
        const int at = int(segment(turn)->text().indexOf(words));
        ASSERT_GE(at, 0);
        view->list()->setTextSelection(TurnList::TextSelection{turn, at, at + int(words.size())});
        view->list()->setFocus(Qt::MouseFocusReason);
        view->beginWordFix(mode, SelectableText{view->list()});
        ASSERT_NE(view->wordFixPopover(), nullptr);
    }
    void applyFix(const QString& replacement)
    {
        WordFixPopover* popover = view->wordFixPopover();
        popover->field()->setText(replacement);
        click(popover->primaryButton());
    }

    QString root = testsupport::freshDir();
    platform::UserDefaults defaults{testsupport::freshDir() + QStringLiteral("/Nalto.conf")};
    ManualStateClock stateClock{now};
    nalto::ui::DashboardState dashboard{
        {defaults, stateClock, QStringLiteral("2.1.0"), {}, std::nullopt, std::nullopt}};
    std::unique_ptr<mcptest::MeetingLibrary> library;
    std::unique_ptr<SessionOrchestrator> coordinator;
    std::unique_ptr<QWidget> window;
    MeetingPage* page = nullptr;
    std::shared_ptr<MeetingSession> meeting;
    TranscriptView* view = nullptr;
    TurnId edited;
    quint64 timestamp = 1'000'000;
};

struct Edit {
    const char* name;
    // What comes before the edit (not measured), then the edit itself.
    std::function<void()> prepare;
    std::function<void()> edit;
};

TEST_F(MeetingPageEditsTest, TheEditedTurnKeepsItsPlaceOnTheScreen)
{
    ASSERT_GT(page->scrollArea()->verticalScrollBar()->maximum(), 2000) << "the page must scroll well past the turn";
    const QString kubernetes = QStringLiteral("we moved the cluster to Kubernetes last week");
    const std::vector<Edit> edits{
        {"Save", {}, [&] { correct(edited, QStringLiteral("we moved the cluster to cube last week")); }},
        {"Restore original",
         [&] { correct(edited, QStringLiteral("we moved the cluster to cubes last week")); },
         [&] {
             QAbstractButton* restore = footerButton(edited, QStringLiteral("Restore original"));
             ASSERT_NE(restore, nullptr);
             click(restore);
         }},
        {"Reword", {},
         [&] {
             beginFix(edited, QStringLiteral("cube and eighties"), WordFix::Mode::reword);
             applyFix(QStringLiteral("Kubernetes"));
         }},
        {"Fix and Add", {},
         [&] {
             beginFix(edited, QStringLiteral("cluster"), WordFix::Mode::dictionary);
             applyFix(QStringLiteral("Clustr"));
         }},
        {"Add to dictionary", [&] { correct(edited, kubernetes); },
         [&] {
             TurnFooter* footer = view->list()->footer(edited);
             ASSERT_NE(footer, nullptr);
             ASSERT_TRUE(view->suggestions()) << "the save offers a line";
             const QString label = suggestionLabel(view->suggestions()->terms.front());
             QAbstractButton* add = footerButton(edited, label);
             ASSERT_NE(add, nullptr) << label.toStdString();
             click(add);
         }},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        // Each edit starts from the turn as transcribed, near the top of the view.
        if (const auto s = segment(edited); s && s->originalText()) {
            coordinator->edits().restoreTranscript(s);
            settle();
        }
        // The offscreen platform gives the keyboard back to no window once a popup closed.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        scrollTurnTo(edited, 40);
        if (e.prepare) {
            e.prepare();
            settle();
            scrollTurnTo(edited, 40);
        }
        const int before = turnY(edited);
        ASSERT_EQ(before, 40);
        e.edit();
        const int justAfter = turnY(edited);
        settle();
        const int after = turnY(edited);
        EXPECT_LE(std::abs(justAfter - before), 3) << "right after: " << justAfter;
        EXPECT_LE(std::abs(after - before), 3) << "settled: " << after;
        // (the window's own: the offscreen platform activates no window again once a popup closed)
        EXPECT_EQ(window->focusWidget(), view->list()) << "the keyboard is back in the turn list";
    }
}

// A word fix changes the words under the selection: the selection then lies over the words as they now
// read, never over the characters the old words held.
TEST_F(MeetingPageEditsTest, TheSelectionFollowsTheWordsAWordFixWrote)
{
    struct Case {
        const char* name;
        WordFix::Mode mode;
        const char* selected;
        const char* replacement;
    };
    const std::vector<Case> cases{{"Reword", WordFix::Mode::reword, "cube and eighties", "Kubernetes migration"},
                                  {"Fix and Add", WordFix::Mode::dictionary, "cube and eighties", "Kubernetes"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (const auto s = segment(edited); s && s->originalText()) {
            coordinator->edits().restoreTranscript(s);
            settle();
        }
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        scrollTurnTo(edited, 40);
        beginFix(edited, QString::fromUtf8(c.selected), c.mode);
        applyFix(QString::fromUtf8(c.replacement));
        settle();
        ASSERT_EQ(segment(edited)->text().indexOf(QString::fromUtf8(c.replacement)), 24) << segment(edited)->text().toStdString();
        EXPECT_EQ(view->list()->selectedText(), QString::fromUtf8(c.replacement));
    }

    // A change from elsewhere (an AI app, a restore) takes the selection away with the words it covered.
    view->list()->setTextSelection(TurnList::TextSelection{edited, 24, 34});
    ASSERT_EQ(view->list()->selectedText(), "Kubernetes");
    coordinator->edits().restoreTranscript(segment(edited));
    settle();
    EXPECT_FALSE(view->list()->textSelection());
    EXPECT_EQ(view->list()->selectedText(), "");
}

} // namespace
