// The huddle reader's search and its memory of huddle elements, over a tree described in JSON whose
// elements the test changes between polls, timed by a clock the test moves.
#include "nalto/speakers/speaker_readers.h"

#include "json_accessibility_tree.h"
#include "manual_reader_clock.h"
#include "reader_reports.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <mutex>

namespace AI = AccessibilityInspector;
using namespace std::chrono_literals;

namespace {

const AI::App slack{QStringLiteral("slack"), [](int pid) { return pid == 77; }};

QJsonObject withClass(const char* key, const char* className, QJsonArray children = {})
{
    return QJsonObject{{"key", key}, {"role", "section"}, {"attributes", QJsonObject{{"class", className}}},
                       {"children", children}};
}

QJsonObject participant(const char* key, const char* name, const char* className = "p-huddle_participant")
{
    QJsonObject p = withClass(key, className);
    p.insert("description", name);
    return p;
}

QJsonObject slackApp(QJsonArray windowChildren)
{
    const QJsonObject window{{"role", "frame"}, {"name", "Slack"}, {"children", windowChildren}};
    return QJsonObject{{"apps", QJsonArray{QJsonObject{{"pid", 77}, {"children", QJsonArray{window}}}}}};
}

class SlackHuddleReading : public ::testing::Test {
protected:
    void start(const QJsonObject& description)
    {
        tree = std::make_shared<JsonAccessibilityTree>(description);
        reader = std::make_unique<SlackHuddleReader>(tree, slack, clock);
        reader->start(clock->start(), reports.onActivity(), reports.onRoster());
        ASSERT_TRUE(clock->waitUntilSleeping());
    }
    void TearDown() override
    {
        if (reader)
            reader->stop();
    }
    // The tree changes only while the reader sleeps (the clock's lock orders the two threads).
    void setClass(const char* key, const char* className)
    {
        tree->setAttribute(QString::fromUtf8(key), "class", QString::fromUtf8(className));
    }

    std::shared_ptr<ManualReaderClock> clock = std::make_shared<ManualReaderClock>();
    std::shared_ptr<JsonAccessibilityTree> tree;
    std::unique_ptr<SlackHuddleReader> reader;
    ReaderReports reports;
};

} // namespace

TEST_F(SlackHuddleReading, AVanishedHuddleIsSearchedForAgainFiveSecondsAfterTheLastSearch)
{
    start(slackApp({withClass("huddle", "p-huddle_window",
                              {participant("anna", "Anna Lind", "p-huddle_participant is-speaking"),
                               participant("bo", "Bo Ek")})}));
    clock->advance(500ms);
    EXPECT_EQ(reports.takeRosters(), (std::vector<QSet<QString>>{{"Anna Lind", "Bo Ek"}}));
    EXPECT_EQ(reports.takeActivity(), (std::vector<SpeakerActivity>{{0.5, "Anna Lind", true}}));

    setClass("huddle", "p-sidebar");
    clock->advance(1000ms);
    EXPECT_EQ(reports.takeActivity(), (std::vector<SpeakerActivity>{{1.5, "Anna Lind", false}}))
        << "the huddle element lost its class: dropped";
    setClass("huddle", "p-huddle_window");
    for (int second = 2; second <= 4; ++second) {
        clock->advance(1000ms);
        EXPECT_TRUE(reports.takeActivity().empty()) << "no search within 5 s of the last, at " << second << ".5 s";
    }
    clock->advance(1000ms);
    EXPECT_EQ(reports.takeActivity(), (std::vector<SpeakerActivity>{{5.5, "Anna Lind", true}}))
        << "searched again 5 s after the last search";
    EXPECT_TRUE(reports.takeRosters().empty()) << "nobody new";
}

TEST_F(SlackHuddleReading, AHuddleThatShowsNobodyForFiveSecondsIsForgotten)
{
    start(slackApp({withClass("first", "p-huddle_window", {participant("anna", "Anna Lind")}),
                    withClass("second", "p-sidebar", {participant("bo", "Bo Ek", "c-member")})}));
    clock->advance(500ms);
    EXPECT_EQ(reports.takeRosters(), (std::vector<QSet<QString>>{{"Anna Lind"}}));

    // The known huddle shows nobody now; another appears, which only a search finds.
    setClass("anna", "p-huddle_label");
    setClass("second", "p-huddle_window");
    for (int second = 1; second <= 5; ++second) {
        clock->advance(1000ms);
        EXPECT_TRUE(reports.takeRosters().empty()) << "the empty huddle is kept until 5 s after the search, at "
                                                   << second << ".5 s";
    }
    clock->advance(1000ms);
    EXPECT_EQ(reports.takeRosters(), (std::vector<QSet<QString>>{{"Anna Lind", "Bo Ek"}}))
        << "forgotten at 5.5 s, searched again at 6.5 s";
}

TEST(SlackHuddleSearch, StaysWithinTwentyThousandElementsAndSixtyLevels)
{
    // A huddle element at level 59 is found, one at level 60 is not.
    const auto chainTo = [](int level) {
        QJsonObject below = withClass("h", "p-huddle");
        for (int l = level - 1; l >= 1; --l)
            below = QJsonObject{{"role", "section"}, {"children", QJsonArray{below}}};
        return below;
    };
    for (const auto& [level, found] : {std::pair{59, true}, std::pair{60, false}}) {
        JsonAccessibilityTree tree(slackApp({chainTo(level)}));
        EXPECT_EQ(SlackHuddleReader::findHuddleRoots(tree, slack).size(), found ? 1u : 0u) << level;
    }
    // The window is the first element; 19,998 leaves, then the 20,000th and the 20,001st elements.
    QJsonArray children;
    for (int i = 0; i < 19998; ++i)
        children.append(QJsonObject{{"role", "section"}});
    children.append(withClass("last", "p-huddle"));
    children.append(withClass("beyond", "p-huddle"));
    JsonAccessibilityTree tree(slackApp(children));
    const auto roots = SlackHuddleReader::findHuddleRoots(tree, slack);
    EXPECT_EQ(roots, std::vector<AI::Element>{tree.element("last")});
}

TEST(SlackHuddleSearch, ACopyHoldsAtMostFifteenHundredElements)
{
    QJsonArray children;
    for (int i = 0; i < 2000; ++i)
        children.append(QJsonObject{{"role", "label"}, {"name", QString("Person %1").arg(i)}});
    JsonAccessibilityTree tree(slackApp({withClass("huddle", "p-huddle", children)}));
    int count = 0;
    const SlackHuddleParser::Node copy = SlackHuddleReader::snapshot(tree, tree.element("huddle"), 0, count);
    EXPECT_EQ(count, 1500);
    EXPECT_EQ(copy.children.size(), 1499u);
    EXPECT_EQ(copy.classes, QStringList{"p-huddle"});
    EXPECT_EQ(copy.children.front().label, "Person 0");
}
