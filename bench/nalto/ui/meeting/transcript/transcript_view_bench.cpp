// The transcript pane on a meeting's page at the size of a three-hour call: 2,400 turns (dictionary
// repairs on one in twenty) in a real store file, with the real coordinator, the page 1040×680.
//   OpenToFirstRows: the page given the meeting (no summary, so the transcript opens) and painted
//     with its first rows. Goal: under 100 ms.
//   Scroll: one frame of scrolling (120 px down the page, wrapping at the end) and its paint. Goal:
//     p99 under 16 ms a frame.
//   FindKeystroke: the settled search becomes a three-letter query, the page brings the first hit's
//     turn into view and paints the new highlights. Goal: p99 under 16 ms.
//   Resize: the page 100 px narrower or wider again, and painted. Goal: p99 under 16 ms.
//   HoverAcrossRows: the pointer moves onto the next of 100 turns in view (its hover background and
//     pencil drawn, the last one's taken away) and the list's part in view drawn. Goal: p99 under 16 ms a
//     move.
//   FixMoreTurns: "Fix 200 more turns in this meeting" taken: 200 turns corrected in one edit, the rows
//     laid out again and painted. Goal: p50 under 100 ms of main-thread time.
//   WordFixKeystroke: a dictionary word fix open on two words of a turn, one keystroke in its field:
//     the line it would add worked out, the turns' texts handed to the worker that counts the other
//     turns it would change (the count, PlainRepairPass's work, comes later), the popup laid out
//     again. Goal: p99 under 16 ms a keystroke of the main thread.
//   PlainRepairPass: for comparison, one repair of every turn's text with one dictionary line.
//   BareTextLayout: for comparison, the same number of visible turns laid out and drawn with a plain
//     QTextLayout each, into an image of the list's width.
// NALTO_BENCH_TURNS makes the meeting smaller for the quick run in the test suite.

#include "dashboard_bench_library.h"
#include "nalto/ui/meeting/page/meeting_page.h"
#include "nalto/dictionary/dictionary_suggestions.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/transcript_segment.h"
#include "nalto/ui/meeting/transcript/transcript_view.h"
#include "nalto/ui/meeting/transcript/turn_list.h"
#include "nalto/ui/meeting/transcript/word_fix_popover.h"
#include "platform/defaults/user_defaults.h"

#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextLayout>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using nalto::ui::MeetingPage;
using nalto::ui::TranscriptView;

constexpr QSize windowSize(1040, 680);

struct Library {
    QTemporaryDir folder;
    std::unique_ptr<mcptest::MeetingLibrary> meetings;
    platform::UserDefaults defaults{folder.path() + QStringLiteral("/Nalto.conf")};
    std::unique_ptr<SessionOrchestrator> coordinator;

    Library()
    {
        dashboardbench::application("transcript_view_bench");
        meetings = mcptest::MeetingLibrary::open(folder.path() + QStringLiteral("/default.store"), dashboardbench::now);
        const int turns = benchenv::number("NALTO_BENCH_TURNS", 2400);
        QJsonObject open = mcptest::MeetingLibrary::generated("open", "Quarterly planning", dashboardbench::now.addDays(-1),
                                                              10800, turns, 10, 112);
        open.remove("summary");
        meetings->add(QJsonObject{{"meetings", QJsonArray{open}}});
        // One turn in twenty carries a repair of its first word.
        const auto sorted = meeting()->sortedSegments();
        for (std::size_t i = 0; i < sorted.size(); i += 20) {
            const QString first = sorted[i]->text().section(QLatin1Char(' '), 0, 0);
            sorted[i]->setDictionaryRepairs({{first, QStringLiteral("heard so"), 0}});
        }
        (void)meetings->store().save();
        SessionOrchestrator::Services services;
        services.key = KeySource::keyring();
        services.store = &meetings->store();
        services.defaults = &defaults;
        coordinator = std::make_unique<SessionOrchestrator>(std::move(services));
    }

    std::shared_ptr<MeetingSession> meeting() { return meetings->meeting(meetings->id("open")); }
};

Library& library()
{
    static Library* shared = new Library; // kept to the process's end, like the application
    return *shared;
}

struct Window {
    dashboardbench::FixedClock clock;
    nalto::ui::DashboardState dashboard{
        {library().defaults, clock, QStringLiteral("2.1.0"), {}, std::nullopt, std::nullopt}};
    MeetingPage page{{dashboard, library().meetings->store(), library().defaults, [] { return QStringLiteral("Mia"); },
                      nalto::ui::MeetingPage::Parts{*library().coordinator, library().coordinator->recording(),
                                                    library().coordinator->work(), library().coordinator->edits()}}};

    Window()
    {
        page.resize(windowSize);
        page.show();
        settle();
    }
    TranscriptView* transcript() { return qobject_cast<TranscriptView*>(page.transcript()); }
    void paint()
    {
        settle();
        page.repaint();
    }
    static void settle() { dashboardbench::settle(); }
};

void percentiles(benchmark::State& state, std::vector<double> samples)
{
    dashboardbench::reportPercentiles(state, samples);
    state.counters["turns"] = double(library().meeting()->segments().size());
}

void OpenToFirstRows(benchmark::State& state)
{
    Window window;
    std::vector<double> samples;
    for (auto _ : state) {
        window.page.setMeeting(nullptr);
        window.paint();
        const auto start = Clock::now();
        window.page.setMeeting(library().meeting());
        window.paint();
        const std::chrono::duration<double> took = Clock::now() - start;
        state.SetIterationTime(took.count());
        samples.push_back(took.count());
    }
    if (!window.transcript() || window.transcript()->model()->rowCount() == 0)
        state.SkipWithError("no rows were shown");
    percentiles(state, std::move(samples));
}
BENCHMARK(OpenToFirstRows)->UseManualTime()->Unit(benchmark::kMillisecond);

void Scroll(benchmark::State& state)
{
    Window window;
    window.page.setMeeting(library().meeting());
    window.paint();
    QScrollBar* bar = window.page.scrollArea()->verticalScrollBar();
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        bar->setValue(bar->value() + 120 > bar->maximum() ? 0 : bar->value() + 120);
        window.paint();
        const std::chrono::duration<double> took = Clock::now() - start;
        state.SetIterationTime(took.count());
        samples.push_back(took.count());
        // The idle slices run between frames, as they would between the user's scroll steps.
        QCoreApplication::processEvents();
    }
    state.counters["height_px"] = double(bar->maximum());
    percentiles(state, std::move(samples));
}
BENCHMARK(Scroll)->UseManualTime()->Unit(benchmark::kMillisecond);

void FindKeystroke(benchmark::State& state)
{
    Window window;
    window.page.setMeeting(library().meeting());
    window.paint();
    std::vector<double> samples;
    for (auto _ : state) {
        window.dashboard.list().setSettledSearchQuery(QString());
        window.paint();
        const auto start = Clock::now();
        window.dashboard.list().setSettledSearchQuery(QStringLiteral("roa"));
        if (!window.page.find().targets.empty())
            window.page.scrollToTurn(window.page.find().targets.front());
        window.paint();
        const std::chrono::duration<double> took = Clock::now() - start;
        state.SetIterationTime(took.count());
        samples.push_back(took.count());
    }
    state.counters["matches"] = double(window.page.find().count());
    percentiles(state, std::move(samples));
}
BENCHMARK(FindKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond);

void Resize(benchmark::State& state)
{
    Window window;
    window.page.setMeeting(library().meeting());
    window.paint();
    window.page.scrollArea()->verticalScrollBar()->setValue(window.page.scrollArea()->verticalScrollBar()->maximum() / 2);
    window.paint();
    std::vector<double> samples;
    bool narrow = false;
    for (auto _ : state) {
        narrow = !narrow;
        const auto start = Clock::now();
        window.page.resize(windowSize.width() - (narrow ? 100 : 0), windowSize.height());
        window.paint();
        const std::chrono::duration<double> took = Clock::now() - start;
        state.SetIterationTime(took.count());
        samples.push_back(took.count());
    }
    percentiles(state, std::move(samples));
}
BENCHMARK(Resize)->UseManualTime()->Unit(benchmark::kMillisecond);

void HoverAcrossRows(benchmark::State& state)
{
    Window window;
    window.page.setMeeting(library().meeting());
    window.paint();
    TranscriptView* transcript = window.transcript();
    auto* list = transcript->list();
    const auto sorted = library().meeting()->sortedSegments();
    const std::size_t rows = std::min<std::size_t>(100, sorted.size());
    QImage frame(list->width(), windowSize.height(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> samples;
    std::size_t next = 0;
    for (auto _ : state) {
        const auto id = sorted[next]->persistentId();
        next = (next + 1) % rows;
        if (next % 10 == 1) {
            // Every tenth row brings the next ten into view; that scroll is not timed.
            state.PauseTiming();
            window.page.scrollToTurn(id);
            window.paint();
            state.ResumeTiming();
        }
        const int row = transcript->model()->rowOf(nalto::ui::RowID::turnOf(id));
        const QPointF at = QRectF(list->rowRect(row)).center();
        const auto start = Clock::now();
        QMouseEvent move(QEvent::MouseMove, at, list->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list, &move);
        // The whole page drawn afresh: more than the two rows a move changes.
        // The list's part in view drawn as the next frame would draw it.
        list->render(&frame, QPoint(), QRegion(list->visibleRegion().boundingRect()));
        const std::chrono::duration<double> took = Clock::now() - start;
        state.SetIterationTime(took.count());
        samples.push_back(took.count());
    }
    if (transcript->hoverTracker().id() != sorted[(next + rows - 1) % rows]->persistentId())
        state.SkipWithError("the pointer's turn did not follow");
    percentiles(state, std::move(samples));
}
BENCHMARK(HoverAcrossRows)->UseManualTime()->Unit(benchmark::kMillisecond);

void FixMoreTurns(benchmark::State& state)
{
    const QString line = QStringLiteral("Acme = ack me");
    const auto meeting = library().meeting();
    const auto sorted = meeting->sortedSegments();
    const int turns = std::min(200, int(sorted.size()));
    // 200 turns, spread over the meeting, say the name as it was heard.
    const std::size_t step = std::max<std::size_t>(1, sorted.size() / std::size_t(turns));
    for (int i = 0; i < turns; ++i) {
        const auto& segment = sorted[std::size_t(i) * step];
        if (!segment->text().startsWith(QStringLiteral("ack me ")))
            segment->setText(QStringLiteral("ack me ") + segment->text());
    }
    (void)library().meetings->store().save();
    Window window;
    window.page.setMeeting(meeting);
    window.paint();
    TranscriptView* transcript = window.transcript();
    std::vector<double> samples;
    int fixed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        library().coordinator->edits().restoreAllTurns(meeting);
        transcript->showSuggestions(TranscriptView::Suggestions{sorted.front()->persistentId(), {line}});
        transcript->addSuggestion(line);
        window.paint();
        fixed = transcript->pendingFix() ? transcript->pendingFix()->count : 0;
        state.ResumeTiming();
        const auto start = Clock::now();
        transcript->applyFix();
        window.paint();
        const std::chrono::duration<double> took = Clock::now() - start;
        state.SetIterationTime(took.count());
        samples.push_back(took.count());
    }
    library().coordinator->edits().restoreAllTurns(meeting);
    if (fixed != turns)
        state.SkipWithError("the offer did not count the turns");
    state.counters["fixed"] = double(fixed);
    // Of that, the dictionary's matcher over every turn's text, which the fix runs once.
    QStringList texts;
    for (const auto& segment : sorted)
        texts << segment->text();
    const auto matching = Clock::now();
    (void)DictionarySuggestions::repairedLines(texts, line);
    state.counters["matcher_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - matching).count();
    percentiles(state, std::move(samples));
}
BENCHMARK(FixMoreTurns)->UseManualTime()->Unit(benchmark::kMillisecond);

void WordFixKeystroke(benchmark::State& state)
{
    using nalto::ui::TurnList;
    Window window;
    window.page.setMeeting(library().meeting());
    window.paint();
    TranscriptView* view = window.transcript();
    const auto sorted = library().meeting()->sortedSegments();
    const auto& turn = sorted[std::min<std::size_t>(1, sorted.size() - 1)];
    const QString text = turn->text();
    const qsizetype twoWords = text.indexOf(QLatin1Char(' '), text.indexOf(QLatin1Char(' ')) + 1);
    view->list()->setTextSelection(TurnList::TextSelection{turn->persistentId(), 0, int(twoWords < 0 ? text.size() : twoWords)});
    view->beginWordFix(nalto::ui::WordFix::Mode::dictionary, {view->list()});
    nalto::ui::WordFixPopover* popover = view->wordFixPopover();
    if (!popover) {
        state.SkipWithError("No word fix began");
        return;
    }
    Window::settle();
    const QStringList typed{QStringLiteral("Q"), QStringLiteral("Qu"), QStringLiteral("Qua"), QStringLiteral("Quar"),
                            QStringLiteral("Quart"), QStringLiteral("Quarte"), QStringLiteral("Quarter")};
    std::vector<double> samples;
    qsizetype next = 0;
    for (auto _ : state) {
        const QString replacement = typed[next++ % typed.size()];
        const auto start = Clock::now();
        popover->field()->setText(replacement);
        const std::chrono::duration<double> took = Clock::now() - start;
        state.SetIterationTime(took.count());
        samples.push_back(took.count());
    }
    // The last keystroke's count, as the popup is given it.
    std::optional<int> others;
    view->countOtherTurns(typed.back(), [&others](int count) { others = count; });
    while (!others)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    state.counters["other_turns"] = *others;
    view->cancelWordFix();
    percentiles(state, std::move(samples));
}
BENCHMARK(WordFixKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond);

void PlainRepairPass(benchmark::State& state)
{
    std::vector<QString> texts;
    for (const auto& segment : library().meeting()->sortedSegments())
        texts.push_back(segment->text());
    const GlossaryMatcher::Lines line(QStringList{QStringLiteral("Quarter")});
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(GlossaryMatcher::repair(texts, line));
        const std::chrono::duration<double> took = Clock::now() - start;
        state.SetIterationTime(took.count());
        samples.push_back(took.count());
    }
    percentiles(state, std::move(samples));
}
BENCHMARK(PlainRepairPass)->UseManualTime()->Unit(benchmark::kMillisecond);

void BareTextLayout(benchmark::State& state)
{
    Window window;
    window.page.setMeeting(library().meeting());
    window.paint();
    const auto sorted = library().meeting()->sortedSegments();
    const QWidget* list = window.transcript()->list();
    const int width = std::max(100, list->width() - 120);
    const int visible = 20; // about what a 680-px window shows
    QImage image(list->width(), windowSize.height(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> samples;
    std::size_t next = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        image.fill(Qt::white);
        QPainter painter(&image);
        qreal y = 0;
        for (int i = 0; i < visible; ++i, next = (next + 1) % sorted.size()) {
            QTextLayout layout(sorted[next]->text(), list->font());
            layout.beginLayout();
            qreal height = 0;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                line.setPosition(QPointF(0, height));
                height += line.height();
            }
            layout.endLayout();
            layout.draw(&painter, QPointF(60, y));
            y += height + 6;
        }
        painter.end();
        const std::chrono::duration<double> took = Clock::now() - start;
        state.SetIterationTime(took.count());
        samples.push_back(took.count());
    }
    percentiles(state, std::move(samples));
}
BENCHMARK(BareTextLayout)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
