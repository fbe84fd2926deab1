// Who said a live line: the overlap rule against the speaking intervals, the single other participant,
// the user's own names, and the roster's keys.
#include "nalto/live/live_speakers.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// The meeting window reports speech 0.75 s after it starts and stops, so a report at t stands for t − 0.75.
constexpr double kReportDelay = 0.75;

struct Speech {
    QString name;
    double from = 0;
    std::optional<double> to; // none: still speaking
};

LiveTranscript::Line remoteLine(double start, double end)
{
    return {QUuid::createUuid(), AudioTrack::Remote, start, end, QStringLiteral("hello"), {}};
}

TEST(LiveSpeakers, ARemoteLineGoesToWhoClearlySpokeMostElseToTheOnlyOtherParticipantElseToThem)
{
    struct Case {
        const char* what;
        std::vector<Speech> speech;
        QStringList roster;
        double start, end;
        QString speaker;
    };
    const Case cases[] = {
        {"A 3.0 s against B 0.5 s: only A passes 1.2 s", {{"Anna", 9.0, 13.0}, {"Ben", 13.5, 20.0}}, {}, 10, 14, "Anna"},
        {"A 2.0 s against B 1.5 s, one other in the roster", {{"Anna", 8.0, 12.0}, {"Ben", 12.5, 16.0}}, {"Carol"}, 10, 14, "Carol"},
        {"A 2.0 s against B 1.5 s, two others in the roster", {{"Anna", 8.0, 12.0}, {"Ben", 12.5, 16.0}}, {"Carol", "Dev"}, 10, 14, "Them"},
        {"A 3.0 s against B 1.5 s: exactly twice", {{"Anna", 9.0, 13.0}, {"Ben", 12.5, 16.0}}, {"Carol", "Dev"}, 10, 14, "Anna"},
        {"nobody reaches the threshold", {{"Anna", 13.0, 20.0}}, {}, 10, 14, "Them"},
        {"a 0.05-s line needs 0.03 s: 0.04 s passes", {{"Anna", 9.0, 10.04}}, {}, 10, 10.05, "Anna"},
        {"a 0.05-s line needs 0.03 s: 0.02 s does not", {{"Anna", 9.0, 10.02}}, {}, 10, 10.05, "Them"},
        {"still speaking counts to the line's end", {{"Anna", 5.0, std::nullopt}, {"Ben", 100.0, 104.0}}, {}, 100, 110, "Anna"},
        {"a handle is shown as a name", {{"erin.west@example.com", 1.0, 5.0}}, {}, 1, 5, "Erin West"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LiveSpeakers speakers({QStringLiteral("Dana Lee")});
        for (const Speech& s : c.speech) {
            speakers.record(s.name, true, s.from + kReportDelay);
            if (s.to)
                speakers.record(s.name, false, *s.to + kReportDelay);
        }
        speakers.roster(c.roster);
        EXPECT_EQ(speakers.speaker(remoteLine(c.start, c.end)), c.speaker);
        LiveTranscript::Line mic = remoteLine(c.start, c.end);
        mic.track = AudioTrack::Mic;
        EXPECT_EQ(speakers.speaker(mic), QStringLiteral("Me"));
    }
}

TEST(LiveSpeakers, TheUsersOwnNameChangesNothing)
{
    LiveSpeakers speakers({QStringLiteral("Dana Lee"), QStringLiteral("")});
    QSignalSpy intervals(&speakers, &LiveSpeakers::intervalsChanged);
    QSignalSpy others(&speakers, &LiveSpeakers::othersChanged);
    for (const QString& own : {QStringLiteral("dana lee"), QStringLiteral("DANA LEE"), QStringLiteral("dana.lee@example.com"),
                               QStringLiteral("Dána Lee")}) {
        speakers.record(own, true, 1);
        speakers.record(own, false, 5);
        speakers.roster({own});
    }
    EXPECT_TRUE(speakers.events().empty());
    EXPECT_TRUE(speakers.intervals().isEmpty());
    EXPECT_TRUE(speakers.others().isEmpty());
    EXPECT_EQ(intervals.count(), 0);
    EXPECT_EQ(others.count(), 0);
}

TEST(LiveSpeakers, TheRosterKeepsTheFirstSpellingOfEachPersonAndNotifiesOnlyOnChange)
{
    LiveSpeakers speakers({QStringLiteral("Dana Lee")});
    QSignalSpy others(&speakers, &LiveSpeakers::othersChanged);
    speakers.roster({QStringLiteral("Bob Smith"), QStringLiteral("bob.smith@example.com"), QStringLiteral(""),
                     QStringLiteral(" . "), QStringLiteral("carol.jones")});
    const QMap<QString, QString> expected{{QStringLiteral("bob smith"), QStringLiteral("Bob Smith")},
                                          {QStringLiteral("carol jones"), QStringLiteral("Carol Jones")}};
    EXPECT_EQ(speakers.others(), expected);
    EXPECT_EQ(others.count(), 1);
    speakers.roster({QStringLiteral("BOB SMITH")}); // the same person; Carol left the call and stays
    EXPECT_EQ(speakers.others(), expected);
    EXPECT_EQ(others.count(), 1);
}

TEST(LiveSpeakers, AReportThatLeavesTheIntervalsAsTheyAreNotifiesNobody)
{
    LiveSpeakers speakers({});
    QSignalSpy intervals(&speakers, &LiveSpeakers::intervalsChanged);
    speakers.record(QStringLiteral("Anna"), false, 3); // a stop without a start
    EXPECT_EQ(intervals.count(), 0);
    EXPECT_EQ(speakers.events().size(), 1u);
    speakers.record(QStringLiteral("Anna"), true, 4);
    EXPECT_EQ(intervals.count(), 1);
    speakers.record(QStringLiteral("Anna"), true, 6); // already speaking
    EXPECT_EQ(intervals.count(), 1);
    speakers.record(QStringLiteral("Anna"), false, 9);
    EXPECT_EQ(intervals.count(), 2);
    const std::vector<ClusterNamer::Interval> anna{{3.25, 8.25}};
    EXPECT_EQ(speakers.intervals().value(QStringLiteral("Anna")), anna);
}

} // namespace
