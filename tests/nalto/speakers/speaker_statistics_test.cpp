// The speaker block of a processed meeting's performance report.
#include "nalto/speakers/speaker_statistics.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <limits>

namespace {

using brisko::diagnostics::MetricSpeakers;

MergedSegment remote(double start, double end, const char* speaker = "Speaker 1")
{
    return MergedSegment{start, end, QString::fromUtf8(speaker), "words", AudioTrack::Remote, std::nullopt, {}};
}

MergedSegment mic(double start, double end)
{
    return MergedSegment{start, end, "Me", "words", AudioTrack::Mic, std::nullopt, {}};
}

SpeakerActivity on(double at, const char* name)
{
    return SpeakerActivity{at, QString::fromUtf8(name), true};
}

SpeakerActivity off(double at, const char* name)
{
    return SpeakerActivity{at, QString::fromUtf8(name), false};
}

// Speaking events are read 0.75 s late; these give the intervals [start, end] exactly.
std::vector<SpeakerActivity> lit(double start, double end, const char* name)
{
    return {on(start + 0.75, name), off(end + 0.75, name)};
}

std::vector<SpeakerActivity> joined(std::initializer_list<std::vector<SpeakerActivity>> parts)
{
    std::vector<SpeakerActivity> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(SpeakerStatistics, NoRemoteTurnNoBlock)
{
    EXPECT_FALSE(SpeakerRenames::statistics({}, {}, {"Ana"}, {}, 60, std::nullopt));
    EXPECT_FALSE(SpeakerRenames::statistics({mic(0, 10)}, lit(0, 5, "Ana"), {"Ana"}, {}, 60, true));
}

TEST(SpeakerStatistics, CoverageAndLongestLitInterval)
{
    struct Case {
        const char* what;
        std::vector<MergedSegment> turns;
        std::vector<SpeakerActivity> activity;
        std::optional<double> duration;
        double litShare;
        double longestLitShare;
    };
    const std::vector<Case> cases{
        {"lit 30-130 s over speech 0-60 s and 100-160 s", {remote(0, 60), remote(100, 160)}, lit(30, 130, "Ana"), 200,
         0.5, 0.5},
        {"overlapping names count once in coverage, singly as the longest",
         {remote(0, 100)},
         joined({lit(10, 40, "Ana"), lit(30, 50, "Bo")}),
         300,
         0.4,
         0.1},
        {"a 0.5 s meeting divides by 1", {remote(0, 0.5)}, lit(0, 0.25, "Ana"), 0.5, 0.5, 0.25},
        {"no duration divides by the recording end", {remote(0, 40), mic(40, 80)}, lit(0, 20, "Ana"), std::nullopt, 0.5,
         0.25},
        {"no activity", {remote(0, 10)}, {}, 10, 0, 0},
    };
    for (const Case& c : cases) {
        const auto stats = SpeakerRenames::statistics(c.turns, c.activity, {}, {}, c.duration, std::nullopt);
        ASSERT_TRUE(stats) << c.what;
        EXPECT_DOUBLE_EQ(stats->litShare, c.litShare) << c.what;
        EXPECT_DOUBLE_EQ(stats->longestLitShare, c.longestLitShare) << c.what;
    }
}

TEST(SpeakerStatistics, CountsTilesOfOthersAndLitNames)
{
    struct Case {
        const char* what;
        QStringList participants;
        QStringList localUserNames;
        std::vector<SpeakerActivity> activity;
        MetricSpeakers expected;
    };
    const std::vector<Case> cases{
        {"the user's name in another case is no tile",
         {"Ana Kowalska", "DANA LEE", "Bo"},
         {"Dana Lee"},
         {},
         MetricSpeakers(2, 0, 0, 1, 0, 0, 0, 0, std::nullopt)},
        {"an interface label is no tile, lit or not",
         {"Ana", "You are presenting"},
         {},
         lit(0, 10, "You are presenting"),
         MetricSpeakers(1, 0, 0, 1, 0, 0, 0, 0, std::nullopt)},
        {"lit names beyond the participants count as tiles",
         {"Ana"},
         {},
         joined({lit(0, 10, "Bo"), lit(20, 30, "Cy")}),
         MetricSpeakers(2, 2, 1, 1, 0, 0, 0.5, 0.25, std::nullopt)},
        {"a lit name of the user's is no lit tile",
         {"Ana"},
         {"Dana"},
         joined({lit(0, 10, "dana"), lit(20, 30, "Ana")}),
         MetricSpeakers(1, 1, 1, 1, 0, 0, 0.25, 0.25, std::nullopt)},
        {"a participant without a key is not counted", {"...", "Ana"}, {}, {}, MetricSpeakers(1, 0, 0, 1, 0, 0, 0, 0, std::nullopt)},
    };
    for (const Case& c : cases) {
        const auto stats =
            SpeakerRenames::statistics({remote(0, 40)}, c.activity, c.participants, c.localUserNames, 40, std::nullopt);
        ASSERT_TRUE(stats) << c.what;
        EXPECT_EQ(*stats, c.expected) << c.what;
    }
}

TEST(SpeakerStatistics, TogglesCountStartsOfLitNamesOnly)
{
    const std::vector<SpeakerActivity> activity{on(1, "Ana"), off(2, "Ana"),  on(3, "Ana"), off(4, "Ana"),
                                                on(5, "Ana"), off(6, "Ana"),  on(7, "Bo"),  off(8, "Bo"),
                                                off(9, "Cy"), off(10, "Cy"), on(11, "Me Myself"), off(12, "Me Myself"),
                                                on(13, "Me Myself"), off(14, "Me Myself"), on(15, "Me Myself"),
                                                off(16, "Me Myself"), on(17, "Me Myself"), off(18, "Me Myself")};
    const auto stats = SpeakerRenames::statistics({remote(0, 20)}, activity, {}, {"me myself"}, 20, std::nullopt);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->maxToggles, 3) << "the user's starts and stops never count";
}

TEST(SpeakerStatistics, CountsVoicesNamedAndRoomVoices)
{
    const std::vector<MergedSegment> turns{remote(0, 1, "Them"),         remote(1, 2, "Speaker 3"),
                                           remote(2, 3, "Dana (voice 2)"), remote(3, 4, "Dana (voice 1)"),
                                           remote(4, 5, "Ana"),           remote(5, 6, "Ana"),
                                           remote(6, 7, "Speaker"),       mic(7, 8)};
    const auto stats = SpeakerRenames::statistics(turns, {}, {}, {}, 8, false);
    ASSERT_TRUE(stats);
    EXPECT_EQ(*stats, MetricSpeakers(0, 0, 0, 6, 4, 2, 0, 0, false));
}

TEST(SpeakerStatistics, SerialisesWithTheReportKeys)
{
    const auto stats = SpeakerRenames::statistics({remote(0, 60), remote(100, 160)}, lit(30, 130, "Ana"), {"Ana", "Bo"},
                                                   {}, 200, true);
    ASSERT_TRUE(stats);
    const QJsonObject json = stats->toJson();
    EXPECT_EQ(json.value("litShare").toDouble(), 0.5);
    EXPECT_EQ(json.value("longestLitShare").toDouble(), 0.5);
    EXPECT_EQ(json.value("tilesLitShare").toDouble(), 0.5);
    EXPECT_EQ(json.value("maxToggles").toInteger(), 1);
    EXPECT_EQ(json.value("namedShare").toDouble(), 0);
    EXPECT_EQ(json.value("presentation").toBool(), true);
    const auto back = MetricSpeakers::fromJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *stats);
}

TEST(SpeakerStatistics, OddTimesNeverCrash)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::vector<MergedSegment> turns{remote(nan, 5), remote(0, inf), remote(10, 2), remote(-inf, nan), mic(nan, inf)};
    const std::vector<SpeakerActivity> activity{on(nan, "Ana"), off(inf, "Ana"), on(5, "Bo"), off(1, "Bo")};
    for (const std::optional<double> duration : {std::optional<double>(nan), std::optional<double>(inf),
                                                 std::optional<double>(-5), std::optional<double>()}) {
        const auto stats = SpeakerRenames::statistics(turns, activity, {"Ana"}, {}, duration, std::nullopt);
        ASSERT_TRUE(stats);
        EXPECT_EQ(stats->litShare, 0) << "no remote speech of any length";
    }
}

} // namespace
