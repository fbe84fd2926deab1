// The Summary card of a three-hour meeting (2,400 turns) with a summary of 30 blocks (three sections
// of ten bullets, the speakers' tokens in them), in a real store file, with the real coordinator.
//   BuildAndLayOut: the card made, given the meeting and laid out at a page column's width. Goal: p99
//     under 16 ms.
//   StatusChangeToRepaint: the card shown; the summary turns outdated or current again through the
//     store; from the store's announcement, the card's redraw and its paint (the currentness check over
//     the turns included). Goal: p99 under 16 ms (one frame at 60 Hz).
// NALTO_BENCH_TURNS makes the meeting smaller for the quick run in the test suite.

#include "dashboard_bench_library.h"
#include "pass_card_bench.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/meeting/summary/summary_card.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/meeting_session.h"
#include "platform/defaults/user_defaults.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLayout>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using nalto::ui::SummaryCard;

struct Library {
    QTemporaryDir folder;
    std::unique_ptr<mcptest::MeetingLibrary> meetings;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<SessionOrchestrator> coordinator;
    QString fingerprint;

    Library()
    {
        dashboardbench::application("summary_card_bench");
        defaults = std::make_unique<platform::UserDefaults>(folder.path() + QStringLiteral("/Nalto.conf"));
        defaults->set(QStringLiteral("summariesEnabled"), true);
        meetings = mcptest::MeetingLibrary::open(folder.path() + QStringLiteral("/default.store"), dashboardbench::now);
        const int turns = benchenv::number("NALTO_BENCH_TURNS", 2400);
        QJsonObject meeting = mcptest::MeetingLibrary::generated("long", "Quarterly planning", dashboardbench::now.addDays(-1),
                                                                 10800, turns, 10, 112);
        QJsonObject summary = meeting.value("summary").toObject();
        summary.insert("text", passcardbench::thirtyBlockSummary());
        meeting.insert("summary", summary);
        meetings->add(QJsonObject{{"meetings", QJsonArray{meeting}}});
        fingerprint = this->meeting()->summaryFingerprint().value_or(QString());

        SessionOrchestrator::Services services;
        services.key = KeySource::keyring();
        services.store = &meetings->store();
        services.defaults = defaults.get();
        coordinator = std::make_unique<SessionOrchestrator>(std::move(services));
    }

    std::shared_ptr<MeetingSession> meeting() { return meetings->meeting(meetings->id("long")); }
};

Library& library()
{
    static Library* shared = new Library; // kept to the process's end, like the application
    return *shared;
}

struct Page {
    dashboardbench::FixedClock clock;
    nalto::ui::DashboardState dashboard{
        {*library().defaults, clock, QStringLiteral("2.1.0"), {}, std::nullopt, std::nullopt}};

    std::unique_ptr<SummaryCard> make()
    {
        auto& c = *library().coordinator;
        return std::make_unique<SummaryCard>(SummaryCard::Environment{c, c.recording(), c.work().passes(), c.edits(), dashboard,
                                                                      library().meetings->store(), *library().defaults});
    }
};

int blocksShown(const SummaryCard& card)
{
    return int(card.findChildren<QWidget*>(QRegularExpression(QStringLiteral("^find-summary-"))).size());
}

void BuildAndLayOut(benchmark::State& state)
{
    Page page;
    passcardbench::buildAndLayOut(state, [&] { return page.make(); }, library().meeting(), &blocksShown, 30, "blocks");
}
BENCHMARK(BuildAndLayOut)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void StatusChangeToRepaint(benchmark::State& state)
{
    Library& lib = library();
    Page page;
    auto card = page.make();
    const auto meeting = lib.meeting();
    // Outdated and current in turn, as the transcript or its speakers change.
    passcardbench::statusChangeToRepaint(state, *card, meeting, lib.meetings->store(), [&](bool outdated) {
        meeting->setSummaryFingerprint(outdated ? QStringLiteral("0000000000000000") : lib.fingerprint);
    });
}
BENCHMARK(StatusChangeToRepaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace
