// The readers over Chromium showing web pages on the real accessibility bus: a huddle shaped as the
// desktop app (itself a web page) draws one, read from the page's real class names, and the roster
// source over a Meet-like call page.
#include "nalto/speakers/speaker_readers.h"

#include "chromium_window.h"
#include "manual_reader_clock.h"
#include "nalto/capture/meet_tile_locator.h"
#include "nalto/capture/meeting_profiles.h"
#include "services.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <future>
#include <mutex>

namespace AI = AccessibilityInspector;

namespace {

template <typename F>
auto offMain(F read)
{
    return std::async(std::launch::async, read).get();
}

QString page(const char* path)
{
    QFile file(QString::fromUtf8(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return QString::fromUtf8(file.readAll());
}

const AI::App chromium = meetingAppNamed(QStringLiteral("Google Chrome"));

class BrowserReaders : public ::testing::Test {
protected:
    void SetUp() override
    {
        NALTO_NEED_CHROMIUM();
    }

    std::shared_ptr<AccessibilityTree> tree = std::make_shared<AtspiTree>();
    ChromiumWindows browser;
};

} // namespace

TEST_F(BrowserReaders, TheHuddleParserReadsChromiumsClassNames)
{
    ASSERT_TRUE(browser.open("huddle.html", page(NALTO_HUDDLE_PAGE)));
    const auto read = [&] {
        std::vector<SlackHuddleParser::Node> copies;
        for (const AI::Element& root : SlackHuddleReader::findHuddleRoots(*tree, chromium)) {
            int count = 0;
            copies.push_back(SlackHuddleReader::snapshot(*tree, root, 0, count));
        }
        return SlackHuddleParser::participants(copies);
    };
    // Chromium publishes a page's tree only some time after it is drawn, and much later on a busy machine.
    QElapsedTimer waited;
    waited.start();
    std::vector<SlackHuddleParser::Participant> found = offMain(read);
    while (found.size() < 4 && waited.elapsed() < 90000) {
        QThread::msleep(200);
        found = offMain(read);
    }
    EXPECT_EQ(found, (std::vector<SlackHuddleParser::Participant>{
                         {"Anna Lind", false}, {"Bo Ek", true}, {"Cleo Berg", false}, {"Dev Patel", true}}))
        << "a marker on the participant, a negated one, and one on a row of one";
}

TEST_F(BrowserReaders, TheRosterSourceReportsTheNamesOfAMeetPage)
{
    ASSERT_TRUE(browser.open("meeting.html", page(NALTO_MEET_PAGE)));
    const auto profile = meetingPlatformProfile(Platform::Meet, tree);
    ASSERT_TRUE(profile);
    QElapsedTimer waited;
    waited.start();
    while (offMain([&] { return profile->locateTiles(); }).empty() && waited.elapsed() < 90000)
        QThread::msleep(200);

    auto clock = std::make_shared<ManualReaderClock>();
    std::mutex lock;
    std::vector<QSet<QString>> rosters;
    TileRosterSource source(tree, *profile, clock);
    source.start(
        clock->start(), [](const SpeakerActivity&) { ADD_FAILURE() << "the roster source reports no speaking"; },
        [&](const QSet<QString>& roster) {
            std::lock_guard<std::mutex> guard(lock);
            rosters.push_back(roster);
        });
    ASSERT_TRUE(clock->waitUntilSleeping(2));
    clock->advance(std::chrono::milliseconds(1000));
    source.stop();
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(rosters, (std::vector<QSet<QString>>{{"Anna Lind", "Bartek Nowak", "Chloé Martin", "Dev Patel"}}));
}
