// The transcript pane as the desktop draws it, under Xvfb, in a scroll area as on the meeting page: a
// meeting with two speakers, an unclear turn, a repaired word, a find's hits, a file and a pause, and a
// turn of 1,000 characters, in the light and the dark scheme (the pictures saved in
// <build>/screenshots/transcript) with the layout check and the rows' own facts: every clock ends at
// the time column's edge, the names start where the texts do, no two rows overlap and the long turn
// lies inside its row. Then the rows read back over the accessibility bus: the speakers' headings, the
// turns by name with the selected state following the arrows, and the file's button.

#include "nalto/dashboard/dashboard_state.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/meeting_attachment.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/transcript_segment.h"
#include "nalto/system/app_settings.h"
#include "nalto/transcript/transcript_view.h"
#include "platform/defaults/user_defaults.h"

#include "../dashboard/manual_state_clock.h"
#include "atspi_readback.h"
#include "meeting_library.h"
#include "services.h"
#include "test_env.h"
#include "view_shots.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace nalto::transcript;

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
        view = new TranscriptView({library->store(), coordinator.get(), &dashboard, &defaults,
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
        return problems;
    }

    platform::UserDefaults defaults{testsupport::freshDir() + QStringLiteral("/Nalto.conf")};
    ManualStateClock stateClock{now};
    nalto::dashboard::DashboardState dashboard{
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
