// The meeting store at library scale: inserting 10,000 meetings of 200 turns each (the insert rate),
// then opening the store cold and fetching the 50 most recent meetings (goal: under 50 ms).
// NALTO_BENCH_MEETINGS makes the library smaller for the quick run in the test suite.
#include "nalto/store/meeting_schema.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/transcript_segment.h"
#include "platform/objectstore/container.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

constexpr int turnsPerMeeting = 200;
constexpr int meetingsPerSave = 50;

int meetingCount()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("NALTO_BENCH_MEETINGS", &ok);
    return ok && n > 0 ? n : 10'000;
}

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

QString storePath()
{
    return folder().path() + QStringLiteral("/default.store");
}

void insertLibrary(benchmark::State& state)
{
    const int meetings = meetingCount();
    for (auto _ : state) {
        QFile::remove(storePath());
        auto opened = objectstore::Container::open(storePath(), makeMeetingSchema());
        if (!opened.ok()) {
            state.SkipWithError(qPrintable(opened.error().description()));
            return;
        }
        auto& context = (*opened)->mainContext();
        const QDateTime base = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        const auto started = std::chrono::steady_clock::now();
        for (int m = 0; m < meetings; ++m) {
            auto meeting = std::make_shared<MeetingSession>(QUuid::createUuid(), Platform::Zoom, base.addSecs(m * 3600),
                                                            TranscriptionLocale::enUS, QStringLiteral("Zoom meeting"));
            meeting->setStateRaw(QStringLiteral("done"));
            meeting->setEndedAt(base.addSecs(m * 3600 + 1800));
            context.insert(meeting);
            for (int t = 0; t < turnsPerMeeting; ++t) {
                auto turn = std::make_shared<TranscriptSegment>(
                    t * 9.0, t * 9.0 + 8.5, QStringLiteral("Speaker %1").arg(t % 3),
                    QStringLiteral("This is turn %1 of the meeting, with a sentence of ordinary length.").arg(t),
                    t % 2 ? AudioTrack::Mic : AudioTrack::Remote, 0.9, std::vector<GlossaryMatcher::Repair>{});
                turn->setSession(meeting);
            }
            if ((m + 1) % meetingsPerSave == 0 || m + 1 == meetings) {
                if (!context.save().ok()) {
                    state.SkipWithError("save failed");
                    return;
                }
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.counters["meetings_per_s"] = meetings / seconds;
        state.counters["turns_per_s"] = meetings * double(turnsPerMeeting) / seconds;
    }
}
BENCHMARK(insertLibrary)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void fetchRecentFromColdOpen(benchmark::State& state)
{
    if (!QFile::exists(storePath())) {
        state.SkipWithError("the library was not built");
        return;
    }
    for (auto _ : state) {
        auto opened = objectstore::Container::open(storePath(), makeMeetingSchema());
        if (!opened.ok()) {
            state.SkipWithError(qPrintable(opened.error().description()));
            return;
        }
        objectstore::FetchRequest request{entityIndex(MeetingEntity::session),
                                          {},
                                          {objectstore::SortDescriptor{{MeetingSession::Field::startedAt}, false}},
                                          50};
        auto recent = (*opened)->mainContext().fetch<MeetingSession>(request);
        if (!recent.ok() || recent->size() != std::min<std::size_t>(50, static_cast<std::size_t>(meetingCount()))) {
            state.SkipWithError("fetch failed");
            return;
        }
        benchmark::DoNotOptimize(recent->front()->title());
    }
}
BENCHMARK(fetchRecentFromColdOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
