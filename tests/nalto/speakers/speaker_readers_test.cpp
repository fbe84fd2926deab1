// The speaker readers over the real accessibility bus, timed by a clock the test moves: Zoom's
// reader and the roster source over the Qt fixture app playing Zoom (its video tiles are tab groups
// whose descriptions name the participant and their statuses).
#include "nalto/speakers/speaker_readers.h"

#include "atspi_fixture_app.h"
#include "log_capture.h"
#include "manual_reader_clock.h"
#include "reader_reports.h"
#include "nalto/capture/audio_process.h"
#include "nalto/capture/meeting_app.h"
#include "nalto/capture/meeting_profiles.h"
#include "nalto/speakers/zoom_tiles.h"
#include "services.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <future>
#include <mutex>

namespace AI = AccessibilityInspector;
using namespace std::chrono_literals;

namespace {

const AI::App zoom = meetingAppNamed(QStringLiteral("Zoom"));

template <typename F>
auto offMain(F read)
{
    return std::async(std::launch::async, read).get();
}

QJsonObject tile(const QString& description, int x, int y, int width = 200, int height = 150)
{
    QJsonObject t = fixtureNode("tabgroup", QString(), x, y, width, height);
    t.insert("description", description);
    return t;
}

QJsonObject zoomWindow(const QJsonArray& tiles)
{
    return QJsonObject{{"title", "Zoom Meeting"}, {"x", 40}, {"y", 30}, {"width", 900}, {"height", 600},
                       {"children", tiles}};
}

class SpeakerReaders : public ::testing::Test {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::display());
        NALTO_NEED_SERVICE(testsupport::atspi());
    }
    // Once the app's tiles are published.
    void waitForTiles(size_t count)
    {
        QElapsedTimer clock;
        clock.start();
        while (offMain([&] { return ZoomTiles::readTiles(*tree, zoom).size(); }) < count && clock.elapsed() < 20000)
            QThread::msleep(100);
    }

    std::shared_ptr<AccessibilityTree> tree = std::make_shared<AtspiTree>();
    std::shared_ptr<ManualReaderClock> clock = std::make_shared<ManualReaderClock>();
    ReaderReports reports;
};

} // namespace

TEST_F(SpeakerReaders, ZoomReportsTheActiveSpeakerMovingAndKeepsTheRosterWhenTheWindowCloses)
{
    auto app = std::make_unique<FixtureApp>(
        "zoom", zoomWindow({tile("Anna Lind, Active speaker, Video on", 10, 10),
                            tile("Bo Ek, Computer audio muted, Video off", 220, 10),
                            // The same person on a second tile (a pinned copy).
                            tile("Anna Lind, Active speaker, Video on", 430, 10)}));
    waitForTiles(3);
    ZoomSpeakerReader reader(tree, zoom, clock);
    reader.start(clock->start(), reports.onActivity(), reports.onRoster());
    ASSERT_TRUE(clock->waitUntilSleeping());

    clock->advance(499ms);
    EXPECT_TRUE(reports.takeRosters().empty()) << "the first poll comes 0.5 s after the start";
    clock->advance(1ms);
    EXPECT_EQ(reports.takeRosters(), (std::vector<QSet<QString>>{{"Anna Lind", "Bo Ek"}}));
    EXPECT_EQ(reports.takeActivity(), (std::vector<SpeakerActivity>{{0.5, "Anna Lind", true}}))
        << "one name on two tiles counts once";

    // The active speaker moves from Anna to Bo.
    app->send("describe Anna Lind, Active speaker, Video on\tAnna Lind, Video on");
    app->send("describe Bo Ek, Computer audio muted, Video off\tBo Ek, Active speaker, Video off");
    clock->advance(1000ms);
    EXPECT_EQ(reports.takeActivity(), (std::vector<SpeakerActivity>{{1.5, "Anna Lind", false}, {1.5, "Bo Ek", true}}))
        << "the stop first, both at one time";
    EXPECT_TRUE(reports.takeRosters().empty()) << "nobody new";

    // The window closes.
    app.reset();
    clock->advance(1000ms);
    EXPECT_EQ(reports.takeActivity(), (std::vector<SpeakerActivity>{{2.5, "Bo Ek", false}}));
    EXPECT_TRUE(reports.takeRosters().empty()) << "the roster keeps its names and is not reported";
    reader.stop();
}

TEST_F(SpeakerReaders, ZoomReadsStayWithinTwelveLevelsAndTwoThousandElementsOfAWindow)
{
    // The window is element 1 and its content panel element 2 (level 1).
    QJsonObject deep = tile("Deep Eleven, Video on", 0, 0);
    QJsonObject deeper = tile("Deep Twelve, Video on", 0, 0);
    for (int level = 10; level >= 2; --level) {
        deep = QJsonObject{{"kind", "panel"}, {"width", 300}, {"height", 200}, {"children", QJsonArray{deep}}};
        deeper = QJsonObject{{"kind", "panel"}, {"width", 300}, {"height", 200}, {"children", QJsonArray{deeper}}};
    }
    deeper = QJsonObject{{"kind", "panel"}, {"width", 300}, {"height", 200}, {"children", QJsonArray{deeper}}};
    {
        FixtureApp app("zoom", zoomWindow({deep, deeper}));
        waitForTiles(1);
        QStringList names;
        for (const auto& t : offMain([&] { return ZoomTiles::readTiles(*tree, zoom); }))
            names << t.name;
        EXPECT_EQ(names, QStringList{"Deep Eleven"}) << "a tile on level 12 is not read";
    }
    {
        QJsonObject filler = fixtureNode("label", "Filler", 0, 0, 4, 4);
        filler.insert("repeat", 1997);
        FixtureApp app("zoom", zoomWindow({filler, tile("Cy Berg, Video on", 0, 300), tile("Dana Ross, Video on", 210, 300)}));
        waitForTiles(1);
        QStringList names;
        for (const auto& t : offMain([&] { return ZoomTiles::readTiles(*tree, zoom); }))
            names << t.name;
        EXPECT_EQ(names, QStringList{"Cy Berg"}) << "the 2,000th element is read, the 2,001st is not";
    }
}

TEST_F(SpeakerReaders, ATabGroupEndsTheReadersBranchButNotTheProfilesSearch)
{
    QJsonObject empty = tile("", 10, 10, 400, 300);
    empty.insert("children", QJsonArray{tile("Eve Lund, Video on", 10, 10)});
    QJsonObject rejected = tile("Participants", 420, 10, 400, 300);
    rejected.insert("children", QJsonArray{tile("Finn Berg, Active speaker", 10, 10)});
    FixtureApp app("zoom", zoomWindow({empty, rejected, tile("Gus Holm, Video on", 10, 320)}));
    waitForTiles(1);

    QStringList read;
    for (const auto& t : offMain([&] { return ZoomTiles::readTiles(*tree, zoom); }))
        read << t.name;
    EXPECT_EQ(read, QStringList{"Gus Holm"}) << "a tab group with a description ends its branch, even an empty one";

    const auto profile = meetingPlatformProfile(Platform::Zoom, tree);
    ASSERT_TRUE(profile);
    const QRectF window(40, 30, 900, 600);
    EXPECT_EQ(offMain([&] { return profile->locateTiles(); }),
              (std::vector<LocatedTile>{{"Eve Lund", QRectF(40 + 20, 30 + 20, 200, 150), window},
                                        {"Finn Berg", QRectF(40 + 430, 30 + 20, 200, 150), window},
                                        {"Gus Holm", QRectF(40 + 10, 30 + 320, 200, 150), window}}))
        << "the profile looks into tab groups that are no tiles, with the frames on screen";
}

TEST_F(SpeakerReaders, TheRosterSourceReportsEachNewNameOnceAndNeverShrinks)
{
    FixtureApp app("zoom", zoomWindow({tile("Anna Lind, Video on", 10, 10), tile("Bo Ek, Video on", 220, 10),
                                       tile("Anna Lind, Video off", 430, 10)}));
    waitForTiles(3);
    LogCapture log;
    const auto profile = meetingPlatformProfile(Platform::Zoom, tree);
    ASSERT_TRUE(profile);
    TileRosterSource source(tree, *profile, clock);
    source.start(clock->start(), reports.onActivity(), reports.onRoster());
    ASSERT_TRUE(clock->waitUntilSleeping(2)) << "a read at once, then a pause";
    EXPECT_EQ(reports.takeRosters(), (std::vector<QSet<QString>>{{"Anna Lind", "Bo Ek"}}));

    clock->advance(1000ms);
    EXPECT_TRUE(reports.takeRosters().empty()) << "nobody new";
    app.send("describe Bo Ek, Video on\tCleo Berg, Video on");
    clock->advance(1000ms);
    EXPECT_EQ(reports.takeRosters(), (std::vector<QSet<QString>>{{"Anna Lind", "Bo Ek", "Cleo Berg"}}))
        << "the whole roster, Bo who left included";
    EXPECT_TRUE(reports.takeActivity().empty()) << "the roster source reports no speaking";

    // A stop while it sleeps ends it at once: the clock does not move.
    source.stop();
    QElapsedTimer waited;
    waited.start();
    while (log.count("Roster source stopped") == 0 && waited.elapsed() < 10000)
        QThread::msleep(20);
    EXPECT_EQ(log.count("Roster source stopped"), 1);
    EXPECT_EQ(log.count("Roster source started for zoom"), 1);
}
