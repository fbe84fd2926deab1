// Remote speakers named from who the meeting window showed speaking, and from the sole other person.
#include "nalto/speakers/cluster_namer.h"

#include <gtest/gtest.h>

namespace {

using ClusterNamer::Interval;
using ClusterNamer::SpeakingIntervals;

constexpr AudioTrack mic = AudioTrack::Mic;
constexpr AudioTrack remote = AudioTrack::Remote;

MergedSegment turn(double start, double end, const char* speaker, AudioTrack track = remote)
{
    return MergedSegment{start, end, QString::fromUtf8(speaker), QStringLiteral("words"), track, 0.9, {}};
}

SpeakerActivity event(double at, const char* name, bool speaking)
{
    return SpeakerActivity{at, QString::fromUtf8(name), speaking};
}

// Events that give `name` the interval from `start` to `end` (each reported 0.75 s late).
std::vector<SpeakerActivity> speaks(const char* name, double start, double end)
{
    return {event(start + 0.75, name, true), event(end + 0.75, name, false)};
}

std::vector<SpeakerActivity> joined(std::initializer_list<std::vector<SpeakerActivity>> parts)
{
    std::vector<SpeakerActivity> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

QStringList speakers(const std::vector<MergedSegment>& turns)
{
    QStringList out;
    for (const MergedSegment& t : turns)
        out << t.speaker;
    return out;
}

TEST(ClusterNamer, SpeakingIntervalsFromStartsAndStops)
{
    const struct {
        const char* what;
        std::vector<SpeakerActivity> events;
        double until;
        SpeakingIntervals intervals;
    } cases[] = {
        {"none", {}, 100, {}},
        {"a start and a stop, both 0.75 s earlier",
         {event(10, "Ana", true), event(12, "Ana", false)},
         100,
         {{"Ana", {{9.25, 11.25}}}}},
        {"never before 0, never ending before the start",
         {event(0.2, "Ana", true), event(0.5, "Ana", false)},
         100,
         {{"Ana", {{0, 0}}}}},
        {"a start at 0.5 opens at 0", {event(0.5, "Ana", true), event(3, "Ana", false)}, 100, {{"Ana", {{0, 2.25}}}}},
        {"a second start keeps the first",
         {event(10, "Ana", true), event(11, "Ana", true), event(12, "Ana", false)},
         100,
         {{"Ana", {{9.25, 11.25}}}}},
        {"a stop without a start adds nothing", {event(5, "Ana", false), event(6, "Ben", false)}, 100, {}},
        {"events are taken in time order",
         {event(12, "Ana", false), event(10, "Ana", true), event(20.75, "Ana", true), event(30.75, "Ana", false)},
         100,
         {{"Ana", {{9.25, 11.25}, {20, 30}}}}},
        {"equal times keep their order: a stop then a start",
         {event(1, "Ana", true), event(5, "Ana", false), event(5, "Ana", true), event(9, "Ana", false)},
         100,
         {{"Ana", {{0.25, 4.25}, {4.25, 8.25}}}}},
        {"still open at the end closes at until, as it is",
         {event(10, "Ana", true), event(20, "Ben", true)},
         50,
         {{"Ana", {{9.25, 50}}}, {"Ben", {{19.25, 50}}}}},
        {"opened after until closes at its own start", {event(60, "Ana", true)}, 50, {{"Ana", {{59.25, 59.25}}}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClusterNamer::speakingIntervals(c.events, c.until), c.intervals) << c.what;
}

TEST(ClusterNamer, LocalNamesByKeyOrByMoreMicThanRemoteSpeech)
{
    const SpeakingIntervals intervals{{"dana.lee", {{50, 60}}},
                                      {"Ana", {{0, 10}, {20, 25}}},
                                      {"Ben", {{0, 5}, {20, 25}}},
                                      {"Cara", {{20, 25}}}};
    const std::vector<MergedSegment> micTurns{turn(0, 10, "Me", mic)};
    const std::vector<MergedSegment> remoteTurns{turn(20, 25, "Speaker 1"), turn(50, 60, "Them")};
    EXPECT_EQ(ClusterNamer::localNames(intervals, micTurns, remoteTurns, {"Dana Lee", ""}),
              (QSet<QString>{"dana.lee", "Ana"}));
    // Without mic turns nobody is local by overlap.
    EXPECT_EQ(ClusterNamer::localNames(intervals, {}, remoteTurns, {}), QSet<QString>{});
}

TEST(ClusterNamer, LocalNamesCountEveryTurnThatReachesAnInterval)
{
    struct Case {
        const char* what;
        std::vector<MergedSegment> micTurns;
        std::vector<MergedSegment> remoteTurns;
        bool local;
    };
    // Ana speaks 60-70 s; 3 s of remote speech lie there.
    const std::vector<MergedSegment> remoteTurns{turn(58, 62, "Speaker 1"), turn(68, 69, "Speaker 1"), turn(90, 95, "Speaker 1")};
    const std::vector<Case> cases{
        {"a long early mic turn reaches past the short ones after it",
         {turn(0, 100, "Me", mic), turn(10, 11, "Me", mic), turn(20, 21, "Me", mic)}, remoteTurns, true},
        {"short mic turns that end before the interval", {turn(10, 11, "Me", mic), turn(20, 59, "Me", mic)}, remoteTurns,
         false},
        {"mic turns out of order still count", {turn(61, 66, "Me", mic), turn(0, 1, "Me", mic)}, remoteTurns, true},
        {"a mic turn touching the interval adds nothing", {turn(50, 60, "Me", mic), turn(70, 80, "Me", mic)}, remoteTurns,
         false},
    };
    const SpeakingIntervals intervals{{"Ana", {{60, 70}}}};
    for (const Case& c : cases)
        EXPECT_EQ(ClusterNamer::localNames(intervals, c.micTurns, c.remoteTurns, {}).contains("Ana"), c.local) << c.what;
}

TEST(ClusterNamer, NamesEachVoiceAfterWhoClearlySpokeDuringIt)
{
    const std::vector<MergedSegment> cluster{turn(0, 100, "Speaker 1")};
    const struct {
        const char* what;
        std::vector<MergedSegment> turns;
        std::vector<SpeakerActivity> activity;
        QStringList speakers;
    } cases[] = {
        {"an overlap of exactly 3 s is enough", cluster, speaks("Ana", 10, 13), {"Ana"}},
        {"2.99 s is not", cluster, speaks("Ana", 10, 12.99), {"Speaker 1"}},
        {"10 s against 5 s wins", cluster, joined({speaks("Ana", 10, 20), speaks("Ben", 30, 35)}), {"Ana"}},
        {"10 s against 5.01 s picks nobody", cluster, joined({speaks("Ana", 10, 20), speaks("Ben", 30, 35.01)}),
         {"Speaker 1"}},
        {"a sole candidate wins however little it beats nobody", cluster, speaks("Ben", 30, 33.5), {"Ben"}},
        // Cara is shown speaking for 120 s at a stretch, of which 20 s fall into the voice.
        {"a long-held name with twice the overlap wins",
         {turn(40, 50, "Speaker 1"), turn(200, 220, "Speaker 1")},
         joined({speaks("Ana", 40, 50), speaks("Cara", 100, 220)}),
         {"Cara", "Cara"}},
        {"a long-held name with less than twice the overlap does not",
         {turn(40, 50, "Speaker 1"), turn(200, 219.9, "Speaker 1")},
         joined({speaks("Ana", 40, 50), speaks("Cara", 100, 220)}),
         {"Ana", "Ana"}},
        {"a long-held name alone wins", cluster, speaks("Cara", 0, 130), {"Cara"}},
        {"\"Them\" is never a voice", {turn(0, 100, "Them")}, speaks("Ana", 10, 20), {"Them"}},
        {"the user's own name never wins", cluster, speaks("dana.lee@example.com", 10, 20), {"Speaker 1"}},
        {"a name heard more on the mic never wins",
         {turn(0, 10, "Me", mic), turn(20, 25, "Speaker 1")},
         speaks("Ana", 0, 25),
         {"Me", "Speaker 1"}},
        {"equal mic and remote overlap does not make a name local",
         {turn(0, 5, "Me", mic), turn(20, 25, "Speaker 1")},
         joined({speaks("Ana", 0, 5), speaks("Ana", 20, 25)}),
         {"Me", "Ana"}},
        {"one name wins two voices: numbered by their first turns",
         {turn(0, 5, "Me", mic), turn(50, 60, "Speaker 1"), turn(10, 20, "Speaker 2"), turn(70, 80, "Speaker 3"),
          turn(90, 95, "Speaker 1")},
         joined({speaks("Ana", 10, 20), speaks("Ana", 50, 60), speaks("Ben", 70, 80)}),
         {"Me", "Ana (voice 2)", "Ana (voice 1)", "Ben", "Ana (voice 2)"}},
        {"a name still speaking closes at the latest turn end",
         {turn(0, 10, "Speaker 1"), turn(20, 30, "Speaker 2")},
         {event(25.75, "Ana", true)},
         {"Speaker 1", "Ana"}},
        {"no activity", cluster, {}, {"Speaker 1"}},
        {"only stops", cluster, {event(5, "Ana", false), event(9, "Ben", false)}, {"Speaker 1"}},
    };
    for (const auto& c : cases) {
        const std::vector<MergedSegment> named = ClusterNamer::nameVoices(c.turns, c.activity, {"Dana Lee"});
        EXPECT_EQ(speakers(named), c.speakers) << c.what;
        ASSERT_EQ(named.size(), c.turns.size()) << c.what;
        for (size_t i = 0; i < named.size(); ++i) {
            MergedSegment unnamed = named[i];
            unnamed.speaker = c.turns[i].speaker;
            EXPECT_EQ(unnamed, c.turns[i]) << c.what << ": only the speaker changes";
        }
    }
    EXPECT_TRUE(ClusterNamer::nameVoices({}, speaks("Ana", 0, 10), {}).empty());
}

TEST(ClusterNamer, TheSoleOtherPersonNamesEveryRemotePlaceholder)
{
    const std::vector<MergedSegment> placeholders{turn(0, 5, "Me", mic), turn(5, 10, "Them"), turn(10, 15, "Speaker 1"),
                                                  turn(15, 20, "Speaker 2")};
    const std::vector<MergedSegment> oneNamed{turn(0, 5, "Them"), turn(5, 10, "Ana")};
    const QStringList me{"Dana Lee"};
    const struct {
        const char* what;
        std::vector<MergedSegment> turns;
        QStringList participants;
        QStringList attendees;
        QStringList speakers;
    } cases[] = {
        {"one participant besides the user, spelled as in the attendees",
         placeholders,
         {"Dana Lee", "ana.silva"},
         {"dana@example.com", "Ana Silva"},
         {"Me", "Ana Silva", "Ana Silva", "Ana Silva"}},
        {"without an attendee of that name, made presentable",
         placeholders,
         {"ana.silva"},
         {},
         {"Me", "Ana Silva", "Ana Silva", "Ana Silva"}},
        {"one person under two spellings is one person",
         placeholders,
         {"Ana Silva", "ANA SILVA", "Dana Lee"},
         {},
         {"Me", "Ana Silva", "Ana Silva", "Ana Silva"}},
        {"two other participants", placeholders, {"Ana", "Ben"}, {}, {"Me", "Them", "Speaker 1", "Speaker 2"}},
        {"a remote turn already named", oneNamed, {"Ben"}, {}, {"Them", "Ana"}},
        {"participants that are only the user and labels fall through to the attendees",
         placeholders,
         {"dana.lee", "You are presenting", "Zoom in", "  "},
         {"Dana Lee", "ben.ott@example.com"},
         {"Me", "ben.ott@example.com", "ben.ott@example.com", "ben.ott@example.com"}},
        {"nobody else at all", placeholders, {"Dana Lee"}, {"Dana Lee"}, {"Me", "Them", "Speaker 1", "Speaker 2"}},
        {"no remote turns", {turn(0, 5, "Me", mic)}, {"Ana"}, {}, {"Me"}},
        {"a label that only begins with \"Speaker\" is a name", {turn(0, 5, "Speakerphone")}, {"Ana"}, {}, {"Speakerphone"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(speakers(ClusterNamer::nameSoleOtherPerson(c.turns, c.participants, me, c.attendees)), c.speakers)
            << c.what;
}

} // namespace
