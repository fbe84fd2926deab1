// Diarization's labels and the pipeline's use of the turns: numbering voices by first appearance,
// logging a diarization or its failure, and labelling and splitting remote segments.
#include "nalto/transcription/diarization.h"

#include "log_capture.h"

#include <functional>

#include <gtest/gtest.h>

namespace {

using EngineSegment = AudioDiarizer::EngineSegment;

class ScriptedDiarizer : public Diarizer {
public:
    explicit ScriptedDiarizer(brisko::Result<std::vector<SpeakerTurn>, DiarizationError> answer)
        : m_answer(std::move(answer))
    {
    }
    brisko::Result<std::vector<SpeakerTurn>, DiarizationError> diarize(const QString& path, std::stop_token) override
    {
        paths.push_back(path);
        return m_answer;
    }
    QStringList paths;

private:
    brisko::Result<std::vector<SpeakerTurn>, DiarizationError> m_answer;
};

RawSegment segment(double start, double end, const QString& text = QStringLiteral("words"))
{
    return RawSegment{start, end, text, std::nullopt, 0.9, {}};
}

TEST(AudioDiarizerTurns, NumbersVoicesInOrderOfTheirFirstTurn)
{
    struct Case {
        const char* name;
        std::vector<EngineSegment> segments;
        std::vector<SpeakerTurn> expected;
    } cases[] = {
        {"first seen B, A, B, C",
         {{0, 1, "B"}, {1, 2, "A"}, {2, 3, "B"}, {3, 4, "C"}},
         {{0, 1, "Speaker 1"}, {1, 2, "Speaker 2"}, {2, 3, "Speaker 1"}, {3, 4, "Speaker 3"}}},
        {"sorted by start before numbering",
         {{5, 6, "x"}, {0, 2, "y"}, {3, 4, "x"}},
         {{0, 2, "Speaker 1"}, {3, 4, "Speaker 2"}, {5, 6, "Speaker 2"}}},
        {"equal starts keep their order",
         {{2, 3, "late"}, {1, 4, "second"}, {1, 2, "first"}},
         {{1, 4, "Speaker 1"}, {1, 2, "Speaker 2"}, {2, 3, "Speaker 3"}}},
        {"no segments", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AudioDiarizer::turns(c.segments), c.expected) << c.name;
    }
}

TEST(PipelineDiarization, LogsWhatItFoundAndKeepsGenericLabelsOnFailure)
{
    {
        LogCapture log;
        ScriptedDiarizer diarizer(std::vector<SpeakerTurn>{{0, 2, "Speaker 1"}, {2, 3, "Speaker 2"}, {3, 5, "Speaker 1"}});
        const auto turns = PipelineDiarization::diarize(&diarizer, "/data/Sessions/A/remote.caf");
        ASSERT_TRUE(turns.has_value());
        EXPECT_EQ(turns->size(), 3U);
        EXPECT_EQ(diarizer.paths, QStringList{"/data/Sessions/A/remote.caf"});
        EXPECT_EQ(log.messages(), QStringList{"Diarized remote.caf: 3 turns, 2 speakers"});
    }
    {
        LogCapture log;
        ScriptedDiarizer diarizer(std::vector<SpeakerTurn>{});
        const auto turns = PipelineDiarization::diarize(&diarizer, "/data/Sessions/A/remote.caf");
        ASSERT_TRUE(turns.has_value());
        EXPECT_TRUE(turns->empty());
        EXPECT_EQ(log.messages(), QStringList{"Diarized remote.caf: 0 turns, 0 speakers"});
    }
    {
        LogCapture log;
        ScriptedDiarizer diarizer(brisko::fail(DiarizationError{
            platform::speech::Error{platform::speech::Error::Kind::failed, "The diarization networks ran out of memory."}}));
        EXPECT_FALSE(PipelineDiarization::diarize(&diarizer, "/data/remote.caf").has_value());
        EXPECT_EQ(log.messages(),
                  QStringList{"Diarization failed, keeping generic labels: The diarization networks ran out of memory."});
    }
    {
        LogCapture log;
        EXPECT_FALSE(PipelineDiarization::diarize(nullptr, "/data/remote.caf").has_value());
        EXPECT_TRUE(log.messages().isEmpty());
    }
}

TEST(PipelineDiarization, GivesEachRemoteSegmentTheSpeakerOfItsTurns)
{
    const std::vector<SpeakerTurn> turns = {{0, 9, "Speaker 1"}, {20, 23, "Speaker 2"}, {23, 24, "Speaker 1"}};
    struct Case {
        const char* name;
        RawSegment segment;
        QString speaker;
    } cases[] = {
        {"inside a turn", segment(2, 5), "Speaker 1"},
        {"a turn ends 0.8 s before", segment(9.8, 11), "Speaker 1"},
        {"the nearest turn 1.2 s away", segment(10.2, 18.8), "Them"},
        {"3 s of one voice against 1 s of another", segment(20, 24), "Speaker 2"},
    };
    for (const Case& c : cases) {
        const auto labelled = PipelineDiarization::labelRemoteSegments({c.segment}, turns);
        ASSERT_EQ(labelled.size(), 1U) << c.name;
        RawSegment expected = c.segment;
        expected.speaker = c.speaker;
        EXPECT_EQ(labelled.front(), expected) << c.name;
    }
    // Turns come in any order; the labels are the same.
    const std::vector<SpeakerTurn> shuffled = {turns[2], turns[0], turns[1]};
    EXPECT_EQ(PipelineDiarization::labelRemoteSegments({segment(20, 24)}, shuffled).front().speaker, "Speaker 2");
}

TEST(PipelineDiarization, SplitsASegmentWhoseSentencesBelongToTwoVoices)
{
    const std::vector<TimedRun> runs = {
        {0.0, 0.5, "Hello", 0.9}, {0.6, 1.0, " there.", 0.9}, {3.0, 3.5, " How", 0.8}, {3.6, 4.5, " are you?", 0.8}};
    RawSegment whole = *RawSegment::fromRuns(runs);
    const auto labelled = PipelineDiarization::labelRemoteSegments(
        {whole}, {{0, 2, "Speaker 1"}, {2.5, 5, "Speaker 2"}});
    ASSERT_EQ(labelled.size(), 2U);
    EXPECT_EQ(labelled[0].text, "Hello there.");
    EXPECT_EQ(labelled[0].speaker, "Speaker 1");
    EXPECT_EQ(labelled[1].text, "How are you?");
    EXPECT_EQ(labelled[1].speaker, "Speaker 2");
}

TEST(PipelineDiarization, WithoutTurnsRemoteSegmentsPassUnchanged)
{
    const std::vector<RawSegment> segments = {segment(0, 2), segment(3, 4, "more")};
    EXPECT_EQ(PipelineDiarization::labelRemoteSegments(segments, {}), segments);
}

} // namespace
