#pragma once
// What the benches of a meeting's page and of its pass cards share: the summary of 30 blocks they show,
// and a pass card's two measurements, built and laid out, and a status change to its repaint.

#include "dashboard_bench_library.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/session_store.h"

#include <QLayout>
#include <QString>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace passcardbench {

using Clock = std::chrono::steady_clock;

// Three sections of ten bullets, each naming the road map now and then.
inline QString thirtyBlockSummary()
{
    QString markdown;
    for (const char* section : {"Decisions", "Action items", "Open questions"}) {
        markdown += QStringLiteral("## %1\n\n").arg(QString::fromLatin1(section));
        for (int i = 0; i < 10; ++i)
            markdown += QStringLiteral("- Item %1: @ME and @S1 went over the road map for the quarter%2.\n")
                            .arg(i + 1)
                            .arg(i % 3 == 0 ? QStringLiteral(", then the hiring plan") : QString());
        markdown += QStringLiteral("\n");
    }
    return markdown;
}

// Each iteration: a card from `make()`, given `meeting` and laid out at a page column's width.
// `shown(card)` counts what the built card shows, which must come to `expected`; it is reported as
// `counter`.
template <typename Make, typename Shown>
void buildAndLayOut(benchmark::State& state, Make make, const std::shared_ptr<MeetingSession>& meeting, Shown shown,
                    int expected, const char* counter)
{
    std::vector<double> samples;
    int count = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto card = make();
        card->setMeeting(meeting);
        card->resize(760, 600);
        card->layout()->activate();
        card->resize(760, card->layout()->heightForWidth(760));
        dashboardbench::settle();
        const std::chrono::duration<double> took = Clock::now() - start;
        state.SetIterationTime(took.count());
        samples.push_back(took.count());
        count = shown(*card);
    }
    if (count != expected)
        state.SkipWithError("the card did not show all it should");
    state.counters[counter] = count;
    dashboardbench::reportPercentiles(state, samples);
}

// `card` shown with `meeting`; each iteration `mark(outdated)` turns its pass outdated or current again,
// in turn, and the store saves it. Timed from the store's announcement to the card's redraw and paint;
// the card's status must follow.
template <typename Card, typename Mark>
void statusChangeToRepaint(benchmark::State& state, Card& card, const std::shared_ptr<MeetingSession>& meeting,
                           SessionStore& store, Mark mark)
{
    Clock::time_point changed;
    const auto heard = QObject::connect(&store, &SessionStore::changesChanged, [&] { changed = Clock::now(); });
    card.setMeeting(meeting);
    card.resize(760, 1400);
    card.show();
    dashboardbench::settle();
    card.repaint();
    std::vector<double> samples;
    int round = 0;
    bool followed = true;
    for (auto _ : state) {
        const bool outdated = ++round % 2 == 1;
        mark(outdated);
        changed = Clock::now();
        if (!store.save().ok())
            state.SkipWithError("the change was not saved");
        dashboardbench::settle();
        card.repaint();
        const std::chrono::duration<double> took = Clock::now() - changed;
        state.SetIterationTime(took.count());
        samples.push_back(took.count());
        using Kind = decltype(card.status().kind);
        followed = followed && card.status().kind == (outdated ? Kind::outdated : Kind::current);
    }
    QObject::disconnect(heard);
    if (!followed)
        state.SkipWithError("the card did not follow its pass's status");
    dashboardbench::reportPercentiles(state, samples);
}

} // namespace passcardbench
