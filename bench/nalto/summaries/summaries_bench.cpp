// A summary run's own text work on a three-hour meeting (2,000 turns, about 30,000 words): render the
// transcript and its fingerprint, build the three prompts, check a first reply of 20 commitment lines,
// read a second reply of 40 lines and rebuild its action items. Goal: under 50 ms in all, so that the
// text work is nothing next to the model's minutes.
#include "nalto/summaries/commitments.h"
#include "nalto/summaries/summary_prompt.h"
#include "nalto/summaries/summary_text.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {


std::vector<MergedSegment> meeting()
{
    static const char* const common[] = {"we", "should", "look", "at", "the", "numbers", "for", "next", "week",
                                         "and", "then", "talk", "to", "about", "it", "so", "yeah", "I", "think",
                                         "that", "works", "maybe", "after", "lunch", "okay", "right", "sure",
                                         "pricing", "list", "contract", "draft", "review", "send", "Müller"};
    std::mt19937 random(5);
    std::uniform_int_distribution<int> length(10, 20);
    std::uniform_int_distribution<int> pick(0, int(std::size(common)) - 1);
    std::uniform_int_distribution<int> speaker(0, 5);
    // The smoke run works on a tenth of the meeting.
    const int count = qEnvironmentVariableIsSet("NALTO_BENCH_SMALL") ? 200 : 2000;
    std::vector<MergedSegment> turns;
    double at = 0;
    for (int i = 0; i < count; ++i) {
        QStringList words;
        for (int w = length(random); w > 0; --w)
            words << QString::fromUtf8(common[pick(random)]);
        MergedSegment turn;
        const int who = speaker(random);
        turn.track = who == 0 ? AudioTrack::Mic : AudioTrack::Remote;
        turn.speaker = who == 0 ? QStringLiteral("Me") : QStringLiteral("Speaker %1").arg(who);
        turn.start = at;
        turn.end = at + 4;
        at += 5.4;
        turn.text = words.join(u' ');
        turns.push_back(std::move(turn));
    }
    return turns;
}

// Twenty commitment lines quoting turns spread over the meeting, with the near forms models write.
QString firstReply(const SummaryPrompt::Transcript& transcript)
{
    const QStringList lines = transcript.text.split(u'\n');
    QStringList reply;
    for (int i = 0; i < 20; ++i) {
        const QString& line = lines[qsizetype(i) * lines.size() / 20];
        const QString time = line.mid(1, line.indexOf(u']') - 1);
        const QStringList words = line.mid(line.indexOf(u':', line.indexOf(u']')) + 2).split(u' ');
        const QString quote = words.mid(1, 7).join(u' ');
        if (i % 4 == 3)
            reply << QStringLiteral("- @S%1 | \"%2\" | send the list | [%3]").arg(i % 5 + 1).arg(quote, time);
        else
            reply << QStringLiteral("- @S%1 | send the list by Friday | \"%2\" | [%3]").arg(i % 5 + 1).arg(quote, time);
    }
    return reply.join(u'\n');
}

QString secondReply(std::size_t checked)
{
    QStringList lines{QStringLiteral("<think>Plan the summary.</think>"), QStringLiteral("## Overview"),
                      QStringLiteral("The team went through the pricing and the contract."), QString(),
                      QStringLiteral("## Key points")};
    for (int i = 0; i < 12; ++i)
        lines << QStringLiteral("- @S%1 raised point %2 about the numbers for next week").arg(i % 5 + 1).arg(i);
    lines << QString() << QStringLiteral("## Decisions") << QStringLiteral("- None") << QString()
          << QStringLiteral("## Action items");
    for (int i = 0; lines.size() < 39; ++i) {
        const auto n = std::size_t(i) % (checked ? checked : 1) + 1;
        if (i % 3 == 2)
            lines << QStringLiteral("- @S%1: send the list by Friday").arg(i % 5 + 1);
        else
            lines << QStringLiteral("- [%1, %2] @S%3: send the list by Friday, and @ME: review it").arg(n).arg(n + 1).arg(i % 5 + 1);
    }
    lines << QStringLiteral("- Not tasks: [%1]").arg(checked);
    return lines.join(u'\n');
}

void BM_SummaryRunText(benchmark::State& state)
{
    const std::vector<MergedSegment> turns = meeting();
    const QMap<QString, QString> names{{"Speaker 1", "Ana Müller"}, {"Speaker 2", "Bo"}, {"Speaker 3", "Bo"}};
    const SummaryPrompt::Transcript prepared = SummaryPrompt::transcript(turns, names, "Cy");
    const QString first = firstReply(prepared);
    std::size_t checkedCount = 0;
    for (auto _ : state) {
        const SummaryPrompt::Transcript transcript = SummaryPrompt::transcript(turns, names, "Cy");
        const QString instructions = SummaryPrompt::instructions(transcript.header);
        const QString commitments = SummaryPrompt::commitments("Weekly sync", transcript.text, TranscriptionLocale::deDE);
        auto box = std::make_shared<SummaryRun::CheckedBox>();
        const QString summaryPrompt = SummaryPrompt::followUp(transcript.text, box, TranscriptionLocale::deDE,
                                                              LocalModel::Family::gemma)(first);
        const QString titlePrompt = SummaryPrompt::title(TranscriptionLocale::deDE);
        const auto summary = SummaryText::summary(secondReply(box->items.size()), box->items);
        checkedCount = box->items.size();
        benchmark::DoNotOptimize(instructions);
        benchmark::DoNotOptimize(commitments);
        benchmark::DoNotOptimize(summaryPrompt);
        benchmark::DoNotOptimize(titlePrompt);
        benchmark::DoNotOptimize(summary);
    }
    state.counters["checked"] = double(checkedCount);
}
BENCHMARK(BM_SummaryRunText)->Unit(benchmark::kMillisecond);

} // namespace
