// The speaker steps after a call on a generated 3-hour meeting: labelling and splitting the remote
// segments with the diarizer's turns, then the speaker list, the voice samples and the report's
// figures. Goal: under 20 ms in all, a negligible part of the post-call work.
#include "nalto/speakers/speaker_activity.h"
#include "nalto/speakers/speaker_renames.h"
#include "nalto/speakers/speaker_spans.h"
#include "nalto/speakers/speaker_statistics.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr double meetingLength = 3 * 3600.0;
constexpr int turnCount = 3000;
constexpr int segmentCount = 2000;
constexpr int runsPerSegment = 15; // 30,000 timed runs in all

struct Meeting {
    std::vector<SpeakerTurn> turns;
    std::vector<RawSegment> segments;
    std::vector<SpeakerActivity> activity;
};

const Meeting& meeting()
{
    static const Meeting generated = [] {
        Meeting m;
        std::mt19937 random(42);
        std::uniform_int_distribution<int> voice(1, 6);
        std::uniform_real_distribution<double> jitter(-0.4, 0.4);
        const double turnLength = meetingLength / turnCount;
        for (int i = 0; i < turnCount; ++i) {
            const double start = i * turnLength + (i > 0 ? jitter(random) : 0);
            m.turns.push_back(SpeakerTurn{start, start + turnLength + 0.2, QStringLiteral("Speaker %1").arg(voice(random))});
        }
        const double segmentLength = meetingLength / segmentCount;
        const double runLength = segmentLength / runsPerSegment;
        static const QStringList words{" so", " we", " think", " that", " works.", " Right", " and", " then", " next?"};
        std::uniform_int_distribution<int> word(0, int(words.size()) - 1);
        std::uniform_real_distribution<double> confidence(0.5, 1.0);
        for (int s = 0; s < segmentCount; ++s) {
            std::vector<TimedRun> runs;
            for (int r = 0; r < runsPerSegment; ++r) {
                const double start = s * segmentLength + r * runLength;
                runs.push_back(TimedRun{start, start + runLength * 0.9, words[word(random)], confidence(random)});
            }
            m.segments.push_back(*RawSegment::fromRuns(runs));
        }
        std::uniform_int_distribution<int> person(0, 5);
        for (double at = 1; at < meetingLength; at += 7) {
            const QString name = QStringLiteral("Person %1").arg(person(random));
            m.activity.push_back(SpeakerActivity{at, name, true});
            m.activity.push_back(SpeakerActivity{at + 5, name, false});
        }
        return m;
    }();
    return generated;
}

std::vector<RawSegment> labelAndSplit(const Meeting& m)
{
    const SpeakerSpans spans(m.turns);
    std::vector<RawSegment> out;
    out.reserve(m.segments.size() * 2);
    for (RawSegment segment : m.segments) {
        segment.speaker = spans.dominantLabel(segment.start, segment.end, 1.0).value_or(QStringLiteral("Them"));
        if (auto pieces = spans.splitBySpeaker(segment, 1.0, 1.0))
            out.insert(out.end(), std::make_move_iterator(pieces->begin()), std::make_move_iterator(pieces->end()));
        else
            out.push_back(std::move(segment));
    }
    return out;
}

std::vector<MergedSegment> turnsOf(const std::vector<RawSegment>& segments)
{
    std::vector<MergedSegment> turns;
    turns.reserve(segments.size());
    for (const RawSegment& s : segments)
        turns.push_back(MergedSegment{s.start, s.end, s.speaker.value_or(QStringLiteral("Them")), s.text,
                                      AudioTrack::Remote, s.confidence, {}});
    return turns;
}

void LabelAndSplitRemoteSegments(benchmark::State& state)
{
    const Meeting& m = meeting();
    std::size_t pieces = 0;
    for (auto _ : state) {
        const auto out = labelAndSplit(m);
        pieces = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["pieces"] = double(pieces);
}
BENCHMARK(LabelAndSplitRemoteSegments)->Unit(benchmark::kMillisecond);

void SpeakerListSamplesAndStatistics(benchmark::State& state)
{
    const Meeting& m = meeting();
    const std::vector<MergedSegment> turns = turnsOf(labelAndSplit(m));
    const SpeakerRenames::RenameMap renames{{"Speaker 1", "Ana"}, {"Speaker 2", "Ana"}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(SpeakerRenames::speakers(turns, renames));
        benchmark::DoNotOptimize(SpeakerRenames::sampleRanges(turns, 8.0));
        benchmark::DoNotOptimize(
            SpeakerRenames::statistics(turns, m.activity, {"Person 1", "Person 2"}, {"Me"}, meetingLength, false));
    }
}
BENCHMARK(SpeakerListSamplesAndStatistics)->Unit(benchmark::kMillisecond);

// Everything the post-call work does with speakers, from the segments to the report's figures.
void AllSpeakerSteps(benchmark::State& state)
{
    const Meeting& m = meeting();
    const SpeakerRenames::RenameMap renames{{"Speaker 1", "Ana"}};
    for (auto _ : state) {
        const std::vector<MergedSegment> turns = turnsOf(labelAndSplit(m));
        benchmark::DoNotOptimize(SpeakerRenames::speakers(turns, renames));
        benchmark::DoNotOptimize(SpeakerRenames::sampleRanges(turns, 8.0));
        benchmark::DoNotOptimize(
            SpeakerRenames::statistics(turns, m.activity, {"Person 1", "Person 2"}, {"Me"}, meetingLength, false));
    }
}
BENCHMARK(AllSpeakerSteps)->Unit(benchmark::kMillisecond);

} // namespace
