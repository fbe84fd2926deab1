// The inspector over the real accessibility bus: a Qt Widgets window published by Qt's own bridge,
// read through libatspi, under Xvfb.
#include "nalto/speakers/accessibility_reads.h"

#include "atspi_fixture_app.h"
#include "nalto/capture/audio_process.h"
#include "nalto/capture/meeting_app.h"
#include "platform/accessibility/a11y.h"
#include "services.h"
#include "test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace AI = AccessibilityInspector;
using platform::accessibility::TreeSwitch;

namespace {

// Zoom as the app knows it: a process whose identity the Zoom row of the meeting-app table matches.
const AI::App zoom{QStringLiteral("zoom"), [](int pid) {
                       const auto app = MeetingApp::matching(processIdentity(pid));
                       return app && app->platform == Platform::Zoom;
                   }};

// Reads run off the main thread, as in the app.
template <typename F>
auto offMain(F read)
{
    return std::async(std::launch::async, read).get();
}

QJsonObject node(const char* kind, const char* name, int x, int y, int width, int height)
{
    return fixtureNode(kind, QString::fromUtf8(name), x, y, width, height);
}

QJsonObject meetingWindow()
{
    QJsonObject label = node("label", "Alice Smith, Computer audio muted", 10, 20, 300, 40);
    label.insert("text", "Alice Smith, Computer audio muted");
    label.insert("description", "Participant");
    QJsonObject slider = node("slider", "Volume", 10, 120, 200, 20);
    slider.insert("value", 30);
    QJsonObject edit = node("edit", "Chat", 10, 150, 200, 24);
    edit.insert("text", QString(100, u'x'));
    QJsonObject panel = node("panel", "Tiles", 0, 200, 400, 100);
    // A label of no size (no frame) repeating a button's name.
    panel.insert("children", QJsonArray{node("button", "Mute", 10, 10, 80, 30), node("button", "Video", 100, 10, 80, 30),
                                        node("label", "Mute", 10, 50, 0, 0)});
    return QJsonObject{{"title", "Zoom Meeting"}, {"x", 40}, {"y", 30}, {"width", 400}, {"height", 300},
                       {"children", QJsonArray{label, slider, edit, panel, node("button", "Leave", 10, 70, 80, 30)}}};
}

class AccessibilityBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::display());
        NALTO_NEED_SERVICE(testsupport::atspi());
    }
    // Qt publishes the app and then its window a moment after the window shows.
    void waitUntilPublished()
    {
        QElapsedTimer clock;
        clock.start();
        while (offMain([&] { return AI::dump(tree, zoom, 1, 0).value(0); }) != u"zoom: 1 windows" &&
               clock.elapsed() < 20000)
            QThread::msleep(100);
    }

    AtspiTree tree;
};

} // namespace

TEST_F(AccessibilityBus, NothingWhenTheAppDoesNotRun)
{
    ASSERT_TRUE(offMain([] { return platform::accessibility::A11y::trusted(); }));
    EXPECT_EQ(offMain([&] { return AI::dump(tree, zoom, 100, 60); }), QStringList{"zoom is not running"});
    EXPECT_TRUE(offMain([&] { return AI::texts(tree, zoom, 100); }).empty());
    EXPECT_EQ(offMain([] { return TreeSwitch::isEnabled(); }), false) << "switched back off after the read";
}

TEST_F(AccessibilityBus, ReadsARealQtWindowFoundByItsProcessIdentity)
{
    FixtureApp other("slack", meetingWindow());
    FixtureApp app("zoom", meetingWindow());
    waitUntilPublished();
    const QStringList lines = offMain([&] { return AI::dump(tree, zoom, 1000, 60); });
    EXPECT_EQ(lines.join(u'\n').toStdString(),
              QStringList({"zoom: 1 windows",
                           "frame @40,30 400x300 title=\"Zoom Meeting\"",
                           "  filler @40,30 400x300",
                           "    label @50,50 300x40 title=\"Alice Smith, Computer audio muted\" desc=\"Participant\"",
                           "    slider @50,150 200x20 title=\"Volume\" value=\"30\"",
                           "    text @50,180 200x24 title=\"Chat\" value=\"" + QString(80, u'x') + "\"",
                           "    filler @40,230 400x100 title=\"Tiles\"",
                           "      push button @50,240 80x30 title=\"Mute\"",
                           "      push button @140,240 80x30 title=\"Video\"",
                           "      label title=\"Mute\"",
                           "    push button @50,100 80x30 title=\"Leave\""})
                  .join(u'\n')
                  .toStdString());
    EXPECT_EQ(offMain([] { return TreeSwitch::isEnabled(); }), false) << "switched back off after the read";

    const std::vector<AI::RoleText> texts = offMain([&] { return AI::texts(tree, zoom, 4); });
    EXPECT_EQ(texts, (std::vector<AI::RoleText>{{"frame", "Zoom Meeting"},
                                                {"label", "Alice Smith, Computer audio muted | Participant"},
                                                {"slider", "Volume | 30"}}));

    const auto collected = [&](int limit) {
        return offMain([&] {
            const auto application = AI::applicationElement(tree, zoom);
            QStringList into;
            int count = 0;
            if (application)
                for (const AI::Element& window : AI::windows(tree, application->element))
                    AI::collectText(tree, window, 0, count, limit, into);
            return into;
        });
    };
    EXPECT_EQ(collected(100), QStringList({"Zoom Meeting", "Alice Smith, Computer audio muted", "Participant", "Volume",
                                           "30", "Chat", QString(100, u'x'), "Tiles", "Mute", "Video", "Leave"}))
        << "the second \"Mute\" is kept once";
    EXPECT_EQ(collected(3), QStringList({"Zoom Meeting", "Alice Smith, Computer audio muted", "Participant"}));
}

TEST_F(AccessibilityBus, EveryReadSeesTheWindowAsItIsNow)
{
    FixtureApp app("zoom", meetingWindow());
    waitUntilPublished();
    const auto titles = [&] {
        return offMain([&] {
            std::vector<QString> found;
            for (const AI::RoleText& t : AI::texts(tree, zoom, 1000))
                found.push_back(t.text);
            return found;
        });
    };
    ASSERT_EQ(titles().back(), "Leave");
    app.send("rename Leave\tEnd meeting");
    EXPECT_EQ(titles().back(), "End meeting") << "nothing read earlier is kept";
}

TEST_F(AccessibilityBus, AnAppThatNeverAnswersCostsOneTimeOutAndReadsAsMissing)
{
    FixtureApp app("zoom", meetingWindow());
    waitUntilPublished();
    ASSERT_EQ(offMain([&] { return AI::dump(tree, zoom, 1000, 60); }).value(0), "zoom: 1 windows");

    // The app stops answering for far longer than the bus's own 25-second default.
    constexpr int hangMs = 60000;
    app.send("hang " + QByteArray::number(hangMs));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(offMain([&] { return AI::dump(tree, zoom, 1000, 60); }), QStringList{"zoom: 0 windows"})
        << "its windows could not be listed";
    EXPECT_TRUE(offMain([&] { return AI::texts(tree, zoom, 1000); }).empty());
    // Each read waits for one time-out; the margin is for a loaded machine.
    EXPECT_LT(clock.elapsed(), 2 * 3 * platform::accessibility::requestTimeoutMs)
        << "each read gave up after one short time-out";
}

TEST_F(AccessibilityBus, AnAppThatQuitsInTheMiddleOfAWalkEndsItWithWhatWasRead)
{
    // A window of 6,000 labels: a walk of several seconds, long enough to be cut.
    QJsonObject label = node("label", "Participant", 0, 0, 8, 8);
    label.insert("repeat", 60);
    QJsonObject row = node("panel", "Row", 0, 0, 400, 8);
    row.insert("children", QJsonArray{label});
    QJsonArray rows;
    for (int i = 0; i < 100; ++i) {
        QJsonObject r = row;
        r.insert("y", i * 9);
        // The walk is under way once it has reached the second row.
        if (i == 1)
            r.insert("reportReads", true);
        rows.append(r);
    }
    FixtureApp app("zoom", QJsonObject{{"title", "Zoom Meeting"}, {"width", 600}, {"height", 910}, {"children", rows}});
    waitUntilPublished();

    app.send("report-read role");
    auto walk = std::async(std::launch::async, [&] { return AI::dump(tree, zoom, 60000, 60); });
    ASSERT_TRUE(app.waitForReport()) << "the walk reached the second row";
    app.send("quit");
    ASSERT_TRUE(app.process().waitForFinished(10000));
    const QStringList lines = walk.get();
    ASSERT_GE(lines.size(), 1);
    EXPECT_EQ(lines.first(), "zoom: 1 windows");
    EXPECT_LT(lines.size(), 1 + 2 + 100 + 6000) << "the walk ended when the app went away";
    EXPECT_FALSE(lines.last().startsWith(u"…"));
}

TEST_F(AccessibilityBus, ManyReadsAtOnceOfAnAppThatStoppedAnsweringReadAsMissingTillItAnswersAgain)
{
    FixtureApp app("zoom", meetingWindow());
    waitUntilPublished();
    const std::vector<AI::Element> elements = offMain([&] {
        std::vector<AI::Element> found;
        if (const auto application = AI::applicationElement(tree, zoom))
            for (const AI::Element& window : AI::windows(tree, application->element)) {
                found.push_back(window);
                for (const AI::Element& child : AI::children(tree, window))
                    found.push_back(child);
            }
        return found;
    });
    ASSERT_GE(elements.size(), 2u);
    const auto readAll = [&] { return offMain([&] { return tree.attributesAndChildren(elements); }); };
    const auto answered = readAll();
    ASSERT_EQ(answered.size(), elements.size());
    ASSERT_TRUE(answered.front().children);

    // Longer than three time-outs, so that waiting one time-out for each request would see it answer.
    app.send("hang 5000");
    for (const AccessibilityTree::AttributesAndChildren& read : readAll()) {
        EXPECT_EQ(read.attributes, std::nullopt) << "given up on with the first request";
        EXPECT_EQ(read.children, std::nullopt) << "given up on with the first request";
    }
    // The app takes the next command once its event loop runs again (a rename of nothing changes nothing).
    app.send("rename (nothing)\t(nothing)");
    // The answers that came late belong to no request of the next read.
    const auto again = readAll();
    ASSERT_EQ(again.size(), elements.size());
    for (size_t i = 0; i < elements.size(); ++i) {
        EXPECT_EQ(again[i].attributes, answered[i].attributes) << i;
        EXPECT_EQ(again[i].children, answered[i].children) << i;
    }
}
