// Repairing a finished meeting is the pipeline's last step: a three-hour meeting (2,000 turns, about
// 30,000 words) with a large dictionary (500 terms of one to three words, a third with heard forms)
// should take well under 100 ms, and a usual one (50 terms) far less.
#include "nalto/dictionary/glossary_matcher.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

struct Turn {
    QString text;
    std::vector<GlossaryMatcher::Repair> repairs;
};

QString madeUpWord(std::mt19937& random, bool capitalised)
{
    static const char* const syllables[] = {"ka", "to", "ren", "mi", "sha", "lo", "vek", "dra", "nu", "pel",
                                            "qui", "zor", "bas", "tin", "gro", "fe", "wil", "ham", "jo", "ric"};
    std::uniform_int_distribution<int> count(2, 3);
    std::uniform_int_distribution<int> pick(0, 19);
    QString word;
    for (int i = count(random); i > 0; --i)
        word += QString::fromLatin1(syllables[pick(random)]);
    if (capitalised)
        word[0] = word[0].toUpper();
    return word;
}

QStringList dictionary(int terms)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> words(1, 3);
    QStringList lines;
    for (int i = 0; i < terms; ++i) {
        QStringList term;
        for (int w = words(random); w > 0; --w)
            term.append(madeUpWord(random, true));
        QString line = term.join(u' ');
        if (i % 3 == 0)
            line += QStringLiteral(" = ") + madeUpWord(random, false) + u' ' + madeUpWord(random, false);
        lines.append(line);
    }
    return lines;
}

std::vector<Turn> meeting(const QStringList& lines)
{
    static const char* const common[] = {"we", "should", "look", "at", "the", "numbers", "for", "next", "week",
                                         "and", "then", "talk", "to", "about", "it", "so", "yeah", "I", "think",
                                         "that", "works", "maybe", "after", "lunch", "okay", "right", "sure"};
    std::mt19937 random(11);
    std::uniform_int_distribution<int> length(10, 20);
    std::uniform_int_distribution<int> pick(0, 26);
    std::uniform_int_distribution<int> chance(0, 99);
    std::uniform_int_distribution<int> line(0, int(lines.size()) - 1);
    // The smoke run repairs a tenth of the meeting.
    const int count = qEnvironmentVariableIsSet("NALTO_BENCH_SMALL") ? 200 : 2000;
    std::vector<Turn> turns;
    for (int t = 0; t < count; ++t) {
        QStringList words;
        for (int w = length(random); w > 0; --w) {
            const int roll = chance(random);
            if (roll < 4 && !lines.isEmpty()) // a dictionary term or one of its heard forms
                words.append(lines[line(random)].split(u'=').back().trimmed());
            else if (roll < 8) // a name nobody put in the dictionary
                words.append(madeUpWord(random, true));
            else
                words.append(QString::fromLatin1(common[pick(random)]));
        }
        turns.push_back({words.join(u' ') + u'.', {}});
    }
    return turns;
}

void RepairMeeting(benchmark::State& state)
{
    const QStringList lines = dictionary(int(state.range(0)));
    const std::vector<Turn> turns = meeting(lines);
    std::size_t repairs = 0;
    for (auto _ : state) {
        const std::vector<Turn> repaired = GlossaryMatcher::repair(turns, lines);
        repairs = 0;
        for (const Turn& turn : repaired)
            repairs += turn.repairs.size();
        benchmark::DoNotOptimize(repairs);
    }
    state.counters["repairs"] = double(repairs);
}
BENCHMARK(RepairMeeting)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace
