// The live transcript: finished and provisional lines, their order and identity, the note, and the
// dictionary the finished lines are repaired with.
#include "nalto/live/live_transcript.h"

#include "nalto/meeting_dictionary/meeting_lines.h"

#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

RawSegment segment(double start, double end, const char* text)
{
    RawSegment s;
    s.start = start;
    s.end = end;
    s.text = QString::fromUtf8(text);
    return s;
}

class LiveTranscriptTest : public ::testing::Test {
protected:
    QStringList userLines;
    std::shared_ptr<LiveDictionary> dictionary =
        std::make_shared<LiveDictionary>([this] { return userLines; });
    LiveTranscript transcript{TranscriptionLocale::enUS, dictionary};
};

TEST_F(LiveTranscriptTest, AFinalResultReplacesTheProvisionalLineWithOneLinePerNonBlankSegment)
{
    transcript.updateProvisional(AudioTrack::Mic, 0, 1, QStringLiteral("hello wor"));
    transcript.updateProvisional(AudioTrack::Remote, 0.5, 1, QStringLiteral("good"));
    QSignalSpy finished(&transcript, &LiveTranscript::finishedChanged);
    transcript.append(AudioTrack::Mic, {segment(0, 1, " hello world\n"), segment(1, 2, "  "), segment(2, 3, "and"),
                                        segment(3, 4, "more ")});
    ASSERT_EQ(transcript.finished().size(), 3u);
    EXPECT_EQ(finished.count(), 3);
    QStringList texts;
    QSet<QUuid> ids;
    for (const LiveTranscript::Line& line : transcript.finished()) {
        texts << line.text;
        ids.insert(line.id);
        EXPECT_EQ(line.track, AudioTrack::Mic);
        EXPECT_FALSE(line.id.isNull());
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("hello world"), QStringLiteral("and"), QStringLiteral("more")}));
    EXPECT_EQ(ids.size(), 3);
    EXPECT_EQ(transcript.finished()[1].start, 2.0);
    EXPECT_FALSE(transcript.provisional().contains(AudioTrack::Mic));
    EXPECT_TRUE(transcript.provisional().contains(AudioTrack::Remote));
}

TEST_F(LiveTranscriptTest, ABlankFinalStillRemovesTheProvisionalLineAndAlwaysNotifies)
{
    QSignalSpy provisional(&transcript, &LiveTranscript::provisionalChanged);
    QSignalSpy finished(&transcript, &LiveTranscript::finishedChanged);
    transcript.append(AudioTrack::Remote, {});
    EXPECT_EQ(provisional.count(), 1); // even with no provisional line to remove
    transcript.updateProvisional(AudioTrack::Remote, 0, 1, QStringLiteral("so"));
    transcript.append(AudioTrack::Remote, {segment(0, 1, " \t "), segment(1, 2, "\n")});
    EXPECT_EQ(provisional.count(), 3);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(transcript.finished().empty());
    EXPECT_TRUE(transcript.provisional().empty());
}

TEST_F(LiveTranscriptTest, AProvisionalLineKeepsItsIdUntilAFinalOrABlankText)
{
    transcript.updateProvisional(AudioTrack::Mic, 0, 0.5, QStringLiteral("one"));
    const QUuid first = transcript.provisional().at(AudioTrack::Mic).id;
    transcript.updateProvisional(AudioTrack::Mic, 0, 0.9, QStringLiteral(" one two "));
    EXPECT_EQ(transcript.provisional().at(AudioTrack::Mic).id, first);
    EXPECT_EQ(transcript.provisional().at(AudioTrack::Mic).text, QStringLiteral("one two"));
    EXPECT_EQ(transcript.provisional().at(AudioTrack::Mic).end, 0.9);

    transcript.append(AudioTrack::Mic, {segment(0, 1, "one two")});
    transcript.updateProvisional(AudioTrack::Mic, 1, 1.5, QStringLiteral("three"));
    const QUuid second = transcript.provisional().at(AudioTrack::Mic).id;
    EXPECT_NE(second, first);

    transcript.updateProvisional(AudioTrack::Mic, 1, 1.6, QStringLiteral("   "));
    EXPECT_FALSE(transcript.provisional().contains(AudioTrack::Mic));
    transcript.updateProvisional(AudioTrack::Mic, 1, 1.7, QStringLiteral("three"));
    EXPECT_NE(transcript.provisional().at(AudioTrack::Mic).id, second);
}

TEST_F(LiveTranscriptTest, LinesAreStablySortedByStartWithFinishedLinesFirst)
{
    transcript.append(AudioTrack::Remote, {segment(5, 6, "late")});
    transcript.append(AudioTrack::Mic, {segment(2, 3, "first at two")});
    transcript.append(AudioTrack::Remote, {segment(2, 4, "second at two")});
    transcript.updateProvisional(AudioTrack::Mic, 2, 3, QStringLiteral("provisional at two"));
    transcript.updateProvisional(AudioTrack::Remote, 1, 9, QStringLiteral("provisional at one"));
    QStringList order;
    for (const LiveTranscript::Line& line : transcript.lines())
        order << line.text;
    EXPECT_EQ(order, (QStringList{QStringLiteral("provisional at one"), QStringLiteral("first at two"),
                                  QStringLiteral("second at two"), QStringLiteral("provisional at two"),
                                  QStringLiteral("late")}));
}

TEST_F(LiveTranscriptTest, OnlyTheCurrentProvisionalLineOfItsTrackIsProvisional)
{
    transcript.append(AudioTrack::Mic, {segment(0, 1, "done")});
    const LiveTranscript::Line finishedLine = transcript.finished().front();
    transcript.updateProvisional(AudioTrack::Mic, 1, 2, QStringLiteral("going"));
    const LiveTranscript::Line current = transcript.provisional().at(AudioTrack::Mic);
    EXPECT_TRUE(transcript.isProvisional(current));
    EXPECT_FALSE(transcript.isProvisional(finishedLine));
    LiveTranscript::Line otherTrack = current;
    otherTrack.track = AudioTrack::Remote;
    EXPECT_FALSE(transcript.isProvisional(otherTrack));

    transcript.append(AudioTrack::Mic, {});
    transcript.updateProvisional(AudioTrack::Mic, 2, 3, QStringLiteral("going"));
    EXPECT_FALSE(transcript.isProvisional(current)); // an older copy, another id
}

TEST_F(LiveTranscriptTest, SettingAnEqualValueNotifiesNobody)
{
    QSignalSpy note(&transcript, &LiveTranscript::noteChanged);
    QSignalSpy provisional(&transcript, &LiveTranscript::provisionalChanged);
    QSignalSpy finished(&transcript, &LiveTranscript::finishedChanged);
    transcript.setNote(QStringLiteral("Off."));
    transcript.setNote(QStringLiteral("Off."));
    transcript.setProvisional({});
    transcript.setFinished({});
    transcript.updateProvisional(AudioTrack::Mic, 0, 1, QStringLiteral(" "));
    EXPECT_EQ(note.count(), 1);
    EXPECT_EQ(provisional.count(), 0);
    EXPECT_EQ(finished.count(), 0);

    transcript.updateProvisional(AudioTrack::Mic, 0, 1, QStringLiteral("same"));
    transcript.updateProvisional(AudioTrack::Mic, 0, 1, QStringLiteral("same "));
    EXPECT_EQ(provisional.count(), 1);
}

TEST_F(LiveTranscriptTest, DictionaryChangesReachOnlyTheNextFinal)
{
    const QString heard = QStringLiteral("We asked Kasha and the nalta team");
    const GlossaryMatcher::Lines before = GlossaryMatcher::lines({}, {}, {});
    const GlossaryMatcher::Lines after =
        GlossaryMatcher::lines({QStringLiteral("Nalto = nalta")}, {}, {QStringLiteral("Kasia")});
    ASSERT_NE(GlossaryMatcher::repair(heard, before), GlossaryMatcher::repair(heard, after));

    transcript.append(AudioTrack::Remote, {segment(0, 2, "We asked Kasha and the nalta team")});
    userLines = {QStringLiteral("Nalto = nalta")};
    dictionary->participants = {QStringLiteral("Kasia")};
    transcript.append(AudioTrack::Remote, {segment(2, 4, "We asked Kasha and the nalta team")});

    ASSERT_EQ(transcript.finished().size(), 2u);
    const GlossaryMatcher::Repaired first = GlossaryMatcher::repair(heard, before);
    const GlossaryMatcher::Repaired second = GlossaryMatcher::repair(heard, after);
    EXPECT_EQ(transcript.finished()[0].text, first.text);
    EXPECT_EQ(transcript.finished()[0].repairs, first.repairs);
    EXPECT_EQ(transcript.finished()[1].text, second.text);
    EXPECT_EQ(transcript.finished()[1].repairs, second.repairs);
    EXPECT_FALSE(transcript.finished()[1].repairs.empty());
}

} // namespace
