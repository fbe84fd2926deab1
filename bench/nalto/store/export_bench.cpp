// Exporting a long meeting (three hours, 2,000 turns, a few attachments) as Markdown happens on the
// main thread when the user copies or saves it; the goal is well under 20 ms per document.
#include "nalto/store/markdown_exporter.h"

#include <QTimeZone>
#include <benchmark/benchmark.h>

namespace {

struct Meeting {
    MarkdownExporter::Metadata metadata;
    QList<MergedSegment> turns;
};

Meeting threeHourMeeting()
{
    Meeting m;
    m.metadata.title = QStringLiteral("Quarterly planning: roadmap [draft] & budget");
    m.metadata.platform = Platform::Zoom;
    m.metadata.startedAt = QDateTime(QDate(2025, 3, 4), QTime(9, 0), QTimeZone("Europe/Berlin"));
    m.metadata.endedAt = m.metadata.startedAt.addSecs(3 * 3600);
    m.metadata.locale = TranscriptionLocale::automatic;
    m.metadata.resolvedLocale = TranscriptionLocale::enUS;
    m.metadata.attendees = {QStringLiteral("Dana Lee"), QStringLiteral("Sam_Ortiz"), QStringLiteral("Kim")};
    for (int i = 0; i < 12; ++i)
        m.metadata.attachments.append({QStringLiteral("slide-%1.png").arg(i), i * 900.0 + 17, std::nullopt});

    const QString sentences[] = {
        QStringLiteral("So the plan for the next quarter is to ship the new onboarding flow first."),
        QStringLiteral("I think we need another week for the migration, the data is messier than we thought."),
        QStringLiteral("Can you share the numbers from last month? I'd like to see the churn by region."),
        QStringLiteral("Sure — give me a second, I'm pulling up the dashboard now."),
    };
    const QString speakers[] = {QStringLiteral("Alex"), QStringLiteral("Dana Lee"), QStringLiteral("Sam_Ortiz"),
                                QStringLiteral("Them")};
    for (int i = 0; i < 2000; ++i) {
        MergedSegment turn;
        turn.start = i * 5.4;
        turn.end = turn.start + 5;
        turn.speaker = speakers[i % 4];
        turn.track = i % 4 == 0 ? AudioTrack::Mic : AudioTrack::Remote;
        turn.text = sentences[(i * 7) % 4];
        turn.confidence = (i % 10) / 10.0;
        m.turns.append(turn);
    }
    return m;
}

} // namespace

static void ExportThreeHourMeeting(benchmark::State& state)
{
    const Meeting meeting = threeHourMeeting();
    const QTimeZone zone("Europe/Berlin");
    for (auto _ : state)
        benchmark::DoNotOptimize(
            MarkdownExporter::markdown(meeting.metadata, meeting.turns, QStringLiteral("Alex"), false, zone));
    state.SetItemsProcessed(state.iterations() * meeting.turns.size());
}
BENCHMARK(ExportThreeHourMeeting)->Unit(benchmark::kMillisecond);
