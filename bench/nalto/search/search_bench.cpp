// The search index at library scale: how fast meetings are indexed, and how long a search takes
// beside a plain LIKE scan of the same folded rows. The corpus is generated deterministically:
// NALTO_SEARCH_BENCH_MEETINGS meetings (10,000 by default) of 200 turns of 10 words each, about
// 20 million words. Build rate and latency percentiles are reported as counters.
#include "nalto/search/search_highlight.h"
#include "nalto/search/search_index.h"
#include "search_corpus.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>


namespace {

class NoStore : public SearchIndexStore {
public:
    std::unique_ptr<Reader> reader() override { return nullptr; }
    brisko::Result<std::vector<StoredMeeting>, QString> storedMeetings() override { return std::vector<StoredMeeting>(); }
};

int meetingCount()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("NALTO_SEARCH_BENCH_MEETINGS", &ok);
    return ok && n > 0 ? n : 10000;
}

struct Library {
    QTemporaryDir folder;
    NoStore store;
    Corpus corpus{meetingCount()};
    std::unique_ptr<SearchIndex> index;
    std::unique_ptr<SQLiteDatabase> plain;
    double buildSeconds = 0;
    std::int64_t turns = 0;

    Library()
    {
        index = std::make_unique<SearchIndex>(store, folder.path() + "/SearchIndex/index.sqlite");
        index->openOrRebuild();
        index->setLastUserName(QStringLiteral("Ana"));
        plain = std::move(SQLiteDatabase::open(folder.path() + "/plain.sqlite")).value();
        (void)plain->exec(QStringLiteral("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                                         "CREATE TABLE turns (folded TEXT, text TEXT, meeting_id TEXT);"));
        for (int n = 0; n < corpus.meetings; ++n) {
            const SearchDocument d = corpus.meeting(n);
            const auto start = std::chrono::steady_clock::now();
            index->write(d, d.stamp());
            buildSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            turns += std::int64_t(d.turns.size());
            (void)plain->exec(QStringLiteral("BEGIN"));
            for (const auto& turn : d.turns)
                (void)plain->run(QStringLiteral("INSERT INTO turns VALUES (?1, ?2, ?3)"),
                                 {SearchHighlight::fold(turn.text), turn.text, d.id.toString()});
            (void)plain->exec(QStringLiteral("COMMIT"));
        }
    }
};

Library& library()
{
    static Library instance;
    return instance;
}

void reportLatencies(benchmark::State& state, std::vector<double> millis)
{
    std::sort(millis.begin(), millis.end());
    const auto at = [&](double p) { return millis[std::min(millis.size() - 1, std::size_t(p * double(millis.size())))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
}

void IndexBuild(benchmark::State& state)
{
    Library& lib = library();
    for (auto _ : state)
        benchmark::DoNotOptimize(lib.index->indexed().size());
    state.counters["meetings"] = lib.corpus.meetings;
    state.counters["turns"] = double(lib.turns);
    state.counters["turns_per_s"] = double(lib.turns) / lib.buildSeconds;
}
BENCHMARK(IndexBuild)->Iterations(1);

void SearchQueries(benchmark::State& state)
{
    Library& lib = library();
    std::vector<double> millis;
    for (auto _ : state) {
        millis.clear();
        for (const QString& q : lib.corpus.queries) {
            SearchIndex::SearchRequest request;
            request.query = q;
            request.userName = QStringLiteral("Ana");
            request.entries = 1;
            request.includeScreens = true;
            const auto start = std::chrono::steady_clock::now();
            const auto found = lib.index->search(request);
            millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            benchmark::DoNotOptimize(found);
        }
    }
    reportLatencies(state, millis);
}
BENCHMARK(SearchQueries)->Iterations(1)->Unit(benchmark::kMillisecond);

void LikeScan(benchmark::State& state)
{
    Library& lib = library();
    std::vector<double> millis;
    for (auto _ : state) {
        millis.clear();
        for (const QString& q : lib.corpus.queries) {
            std::int64_t rows = 0;
            const auto start = std::chrono::steady_clock::now();
            (void)lib.plain->query(
                QStringLiteral("SELECT meeting_id, count(*), min(rowid) FROM turns WHERE folded LIKE ?1 GROUP BY meeting_id"),
                {u'%' + SearchHighlight::fold(q) + u'%'}, [&](const SQLiteDatabase::Row&) {
                    ++rows;
                    return brisko::Status<SQLiteDatabase::Failure>{};
                });
            millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            benchmark::DoNotOptimize(rows);
        }
    }
    reportLatencies(state, millis);
}
BENCHMARK(LikeScan)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

namespace {
void RowidOnly(benchmark::State& state)
{
    Library& lib = library();
    std::vector<double> millis;
    for (auto _ : state) {
        millis.clear();
        for (const QString& q : lib.corpus.queries) {
            std::int64_t rows = 0;
            const auto start = std::chrono::steady_clock::now();
            (void)lib.index->database()->query(
                QStringLiteral("SELECT rowid FROM turns WHERE turns MATCH ?1"),
                {*SearchIndex::matchExpression(q)}, [&](const SQLiteDatabase::Row&) {
                    ++rows;
                    return brisko::Status<SQLiteDatabase::Failure>{};
                });
            millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            benchmark::DoNotOptimize(rows);
        }
    }
    reportLatencies(state, millis);
}
BENCHMARK(RowidOnly)->Iterations(1)->Unit(benchmark::kMillisecond);
}
