// Our summary runner against llama-bench, the engine's own benchmark, on the same GGUF file and thread
// count. The goal: prompt processing and generation each at least 1 / 1.1 of llama-bench's tokens per
// second.
//
// The model has random weights in the dimensions of a 1B-parameter chat model (16 layers of 2048,
// grouped-query attention, the 151,936-token vocabulary), written once into the build folder. Our side
// is one whole LlamaSummarizer run (loading included) over a transcript of about
// NALTO_SUMMARY_BENCH_TOKENS (4000) tokens; its first turn gives the measured prompt (the tokens it
// read and the time it took) and generation (the tokens it wrote and the time from the first token
// sampled to the last). llama-bench then runs the same work: the same number of prompt tokens in
// batches of 512, and the same number of generated tokens after a context of that prompt's length.
// Reported per run:
//
//   prompt_tokens, reply_tokens    what the first turn read and wrote
//   runner_pp_ts, bench_pp_ts      prompt tokens per second, ours and llama-bench's
//   runner_tg_ts, bench_tg_ts      generated tokens per second
//   pp_ratio, tg_ratio             ours / llama-bench's (goal ≥ 0.91 each)
//
// Random weights write nonsense, so a reply's length is whatever the budget allows; both sides do the
// same number of tokens. llama-bench is built on request:
//   cmake --build <build> --target summary_runner_bench_run
// builds it and the bench and runs the bench. Measure in a Release build without sanitizers, on an
// otherwise idle machine (the engine's threads wait for each other by spinning).
// NALTO_SUMMARY_BENCH_THREADS (4) changes the threads. NALTO_SUMMARY_BENCH_WIDTH (2048) and
// NALTO_SUMMARY_BENCH_LAYERS (16) make the model narrower or shallower (64-wide attention heads, a
// quarter of them for keys and values, a feed-forward four times the width), for a run of minutes in
// place of a quarter of an hour: the replies fill their whole budgets whatever the size.

#include "nalto/summaries/llama_summarizer.h"

#include "gguf_models.h"

#include "bench_env.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// llama-bench's average tokens per second of its one test, from its JSON output.
std::optional<double> benchTokensPerSecond(const fs::path& output)
{
    QFile file(QString::fromStdString(output.string()));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonArray tests = QJsonDocument::fromJson(file.readAll()).array();
    if (tests.size() != 1)
        return std::nullopt;
    return tests.first().toObject().value(QStringLiteral("avg_ts")).toDouble();
}

// A transcript of about `tokens` tokens, as the first prompt carries one.
QString transcript(int tokens)
{
    const QString line = QStringLiteral("[12:34] @S1: We will send the updated pricing list to everyone before the review on Friday.\n");
    return QStringLiteral("Meeting: Pricing review\n\nTranscript:\n") + line.repeated(std::max(tokens / 20, 1)) +
           QStringLiteral("\nList every commitment made in this meeting.");
}

void BM_SummaryRunner(benchmark::State& state)
{
    const fs::path dir = NALTO_BENCH_DATA_DIR;
    testsupport::ChatModelShape shape = testsupport::ChatModelShape::realSize();
    shape.embedding = benchenv::number("NALTO_SUMMARY_BENCH_WIDTH", shape.embedding);
    shape.layers = benchenv::number("NALTO_SUMMARY_BENCH_LAYERS", shape.layers);
    shape.heads = std::max(shape.embedding / 64, 1);
    shape.kvHeads = std::max(shape.heads / 4, 1);
    shape.feedForward = 4 * shape.embedding;
    const fs::path model = dir / ("chat-" + std::to_string(shape.embedding) + "x" + std::to_string(shape.layers) + ".gguf");
    const int threads = benchenv::number("NALTO_SUMMARY_BENCH_THREADS", 4);
    const int promptTokens = benchenv::number("NALTO_SUMMARY_BENCH_TOKENS", 4000);
    fs::create_directories(dir);
    if (!fs::exists(model) && !testsupport::writeChatModel(model.string(), shape)) {
        state.SkipWithError("could not write the model");
        return;
    }
    if (!fs::exists(NALTO_LLAMA_BENCH)) {
        state.SkipWithError("llama-bench is not built: cmake --build <build> --target summary_runner_bench_run");
        return;
    }

    for (auto _ : state) {
        LlamaSummarizer::Options options;
        options.threads = threads;
        LlamaSummarizer summarizer(QString::fromStdString(model.string()), QStringLiteral("Bench"),
                                                     LocalModel::Family::qwen, options);
        auto replies = summarizer.run(QStringLiteral("You write summaries of meetings."), transcript(promptTokens),
                                      [](const QString&) { return QStringLiteral("Now write the summary."); }, std::nullopt, {});
        if (!replies) {
            state.SkipWithError(replies.error().message.toStdString().c_str());
            return;
        }
        const auto& first = replies.value().turns.front();
        const double runnerPp = first.promptTokensRead / first.readSeconds;
        const double runnerTg = first.tokens / first.writeSeconds;

        const std::vector<std::string> common{NALTO_LLAMA_BENCH, "-m", model.string(), "-t", std::to_string(threads),
                                              "-b", "512", "-ub", "512", "-r", "1", "-o", "json"};
        auto pp = common;
        pp.insert(pp.end(), {"-p", std::to_string(first.promptTokensRead), "-n", "0"});
        auto tg = common;
        tg.insert(tg.end(), {"-p", "0", "-n", std::to_string(first.tokens), "-d", std::to_string(first.promptTokens)});
        const fs::path output = dir / "llama-bench.json";
        std::optional<double> benchPp;
        std::optional<double> benchTg;
        if (benchenv::runWritingTo(pp, output.c_str()))
            benchPp = benchTokensPerSecond(output);
        if (benchenv::runWritingTo(tg, output.c_str()))
            benchTg = benchTokensPerSecond(output);
        if (!benchPp || !benchTg || *benchPp <= 0 || *benchTg <= 0) {
            state.SkipWithError("llama-bench failed");
            return;
        }
        state.counters["prompt_tokens"] = first.promptTokensRead;
        state.counters["reply_tokens"] = first.tokens;
        state.counters["runner_pp_ts"] = runnerPp;
        state.counters["bench_pp_ts"] = *benchPp;
        state.counters["runner_tg_ts"] = runnerTg;
        state.counters["bench_tg_ts"] = *benchTg;
        state.counters["pp_ratio"] = runnerPp / *benchPp;
        state.counters["tg_ratio"] = runnerTg / *benchTg;
    }
}
BENCHMARK(BM_SummaryRunner)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
