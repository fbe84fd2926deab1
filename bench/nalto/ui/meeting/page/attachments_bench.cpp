// The attachments on a meeting's page, in a real store file and a private data folder.
//   OpenPdfToFirstPage: a sealed PDF of about 25 MB opened through the previewer until the viewer has
//     drawn its first page (unsealing, reading, the first page drawn on its worker). Goal: under 250 ms.
//   CardFirstPaint: the Attachments card of a meeting with 50 attachments, in a page's scroll area
//     that shows all its tiles, given the meeting and painted, its thumbnails still pending. Goal:
//     under 16 ms.
//   CardAllTilesRead: from the meeting given to every tile's thumbnail and presence read and shown.
//     Goal: under 300 ms.
//   MainThreadWhileLoading: a probe posts a job to the main thread every 2 ms while the card of 50
//     attachments reads all its tiles, and while the PDF opens to its first page; the longest any job
//     waited, for each, beside the longest wait of the idle thread. Goal: never over 16 ms.
// NALTO_BENCH_PDF_MB makes the PDF smaller for the quick run in the test suite.

#include "attachment_fixtures.h"
#include "bench_env.h"
#include "main_thread_probe.h"
#include "dashboard_bench_library.h"
#include "nalto/attachments/session_attachments.h"
#include "nalto/ui/meeting/attachment_previewer.h"
#include "nalto/ui/meeting/page/attachment_viewer.h"
#include "nalto/ui/meeting/page/attachments_card.h"
#include "nalto/files/audio_seal.h"
#include "nalto/files/data_directory.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/meeting_attachment.h"
#include "nalto/store/meeting_session.h"
#include "platform/defaults/user_defaults.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
namespace SA = SessionAttachments;

AudioSeal::Key benchKey()
{
    AudioSeal::Key key;
    key.bytes.fill(3);
    return key;
}

brisko::Result<AudioSeal::Key, KeyError> keyProvider()
{
    return benchKey();
}

struct Library {
    QTemporaryDir folder;
    std::unique_ptr<mcptest::MeetingLibrary> meetings;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<SessionOrchestrator> coordinator;

    Library()
    {
        // Everything the app writes goes below the temporary folder.
        qputenv("NALTO_DATA_HOME", QFile::encodeName(folder.path() + "/data"));
        dashboardbench::application("attachments_bench");
        defaults = std::make_unique<platform::UserDefaults>(folder.path() + QStringLiteral("/Nalto.conf"));
        meetings = mcptest::MeetingLibrary::open(folder.path() + QStringLiteral("/default.store"), dashboardbench::now);
        QJsonObject fifty = mcptest::MeetingLibrary::generated("fifty", "Fifty files", dashboardbench::now.addDays(-1),
                                                               3600, 20, 50);
        QJsonObject pdf = mcptest::MeetingLibrary::generated("pdf", "Deck", dashboardbench::now.addDays(-2), 3600, 20, 0);
        pdf.insert("attachments",
                   QJsonArray{QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                          {"name", "deck.pdf"},
                                          {"type", "com.adobe.pdf"},
                                          {"kind", "pdf"},
                                          {"bytes", 25'000'000},
                                          {"addedAt", dashboardbench::now.toString(Qt::ISODate)}}});
        meetings->add(QJsonObject{{"meetings", QJsonArray{fifty, pdf}}});
        SessionOrchestrator::Services services;
        services.key = KeySource::keyring();
        services.store = &meetings->store();
        services.defaults = defaults.get();
        coordinator = std::make_unique<SessionOrchestrator>(std::move(services));

        // A PDF of many text-heavy pages, sealed as the stored copy.
        const int megabytes = benchenv::number("NALTO_BENCH_PDF_MB", 25);
        std::vector<fixtures::PdfPage> pages(std::size_t(megabytes * 20));
        for (auto& page : pages)
            page.text = QByteArray(50'000, 'x');
        const QByteArray plain = fixtures::makePdf(pages);
        auto sealed = AudioSeal::seal(plain, benchKey(), AudioSeal::standardChunkSize);
        const auto deck = meeting("pdf")->attachmentsSorted().front();
        (void)SA::writeSealed(*sealed, SA::fileURL(deck->id(), meeting("pdf")->id(), DataDirectory::attachmentsURL(),
                                                   SA::FileRole::Copy),
                              true);
    }

    std::shared_ptr<MeetingSession> meeting(const char* key) { return meetings->meeting(meetings->id(key)); }
};

Library& library()
{
    static Library* made = new Library;
    return *made;
}

bool allTilesRead(nalto::ui::AttachmentsCard& card)
{
    for (const auto& a : card.attachments())
        if (!card.tileState(a->id()).read)
            return false;
    return true;
}

// The card as the page holds it: in the column of a scroll area that sizes it to its content, the
// column 852 px wide and the view tall enough for all fifty tiles. On its own, a window keeps the
// height of the card's first layout, before the grid knew its width (one column of fifty tiles).
struct CardOnPage {
    QScrollArea area;
    nalto::ui::AttachmentsCard* card;

    CardOnPage(Library& lib, nalto::ui::AttachmentPreviewer& previewer)
        : card(new nalto::ui::AttachmentsCard({*lib.coordinator, lib.coordinator->edits(), previewer, nullptr, {}, &keyProvider}))
    {
        area.setWidgetResizable(true);
        area.setFrameShape(QFrame::NoFrame);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setWidget(card);
        area.resize(852, 1400);
    }
    void show(const std::shared_ptr<MeetingSession>& meeting)
    {
        card->setMeeting(meeting);
        area.show();
    }
};

void OpenPdfToFirstPage(benchmark::State& state)
{
    Library& lib = library();
    nalto::ui::AttachmentPreviewer previewer(nullptr, &keyProvider);
    nalto::ui::AttachmentViewer viewer(previewer, nullptr, [](const QUrl&) {});
    viewer.resize(760, 620);
    const auto deck = lib.meeting("pdf")->attachmentsSorted().front();
    for (auto _ : state) {
        const auto start = Clock::now();
        previewer.open(deck);
        const bool drawn = QTest::qWaitFor([&] { return viewer.pageDrawn(0); }, 20000);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!drawn)
            state.SkipWithError("the first page was not drawn");
        state.SetIterationTime(seconds);
        previewer.setUrl(std::nullopt);
    }
    viewer.close();
}
BENCHMARK(OpenPdfToFirstPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void CardFirstPaint(benchmark::State& state)
{
    Library& lib = library();
    nalto::ui::AttachmentPreviewer previewer(nullptr, &keyProvider);
    for (auto _ : state) {
        CardOnPage page(lib, previewer);
        const auto start = Clock::now();
        page.show(lib.meeting("fifty"));
        benchmark::DoNotOptimize(page.area.grab());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        (void)QTest::qWaitFor([&] { return page.card->pending() == 0; }, 20000);
    }
}
BENCHMARK(CardFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void CardAllTilesRead(benchmark::State& state)
{
    Library& lib = library();
    nalto::ui::AttachmentPreviewer previewer(nullptr, &keyProvider);
    for (auto _ : state) {
        CardOnPage page(lib, previewer);
        const auto start = Clock::now();
        page.show(lib.meeting("fifty"));
        (void)page.area.grab();
        const bool read = QTest::qWaitFor([&] { return allTilesRead(*page.card); }, 20000);
        (void)page.area.grab();
        if (!read)
            state.SkipWithError("not every tile was read");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(CardAllTilesRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void MainThreadWhileLoading(benchmark::State& state)
{
    Library& lib = library();
    nalto::ui::AttachmentPreviewer previewer(nullptr, &keyProvider);
    nalto::ui::AttachmentViewer viewer(previewer, nullptr, [](const QUrl&) {});
    viewer.resize(760, 620);
    const auto deck = lib.meeting("pdf")->attachmentsSorted().front();
    const double idle = orchestratorbench::idleLongestWaitMs(300);
    double tiles = 0;
    double pdf = 0;
    for (auto _ : state) {
        {
            // The card given its meeting and shown as the page shows it: painted, its tiles read on the
            // worker and each one repainted as it comes back.
            orchestratorbench::Probe probe;
            CardOnPage page(lib, previewer);
            page.show(lib.meeting("fifty"));
            if (!orchestratorbench::runUntil([&] { return allTilesRead(*page.card); }, 20000))
                state.SkipWithError("not every tile was read");
            // The repaints the last reads asked for, and the probe's jobs queued behind them.
            orchestratorbench::runUntil([] { return false; }, 50);
            tiles = std::max(tiles, probe.longestMs());
        }
        {
            orchestratorbench::Probe probe;
            previewer.open(deck);
            if (!orchestratorbench::runUntil([&] { return viewer.pageDrawn(0); }, 20000))
                state.SkipWithError("the first page was not drawn");
            orchestratorbench::runUntil([] { return false; }, 50);
            pdf = std::max(pdf, probe.longestMs());
            previewer.setUrl(std::nullopt);
        }
    }
    viewer.close();
    state.counters["tiles_longest_wait_ms"] = tiles;
    state.counters["pdf_longest_wait_ms"] = pdf;
    state.counters["idle_longest_wait_ms"] = idle;
    std::printf("main thread: longest wait %.1f ms while 50 tiles load, %.1f ms while the PDF opens (idle %.1f ms)\n",
                tiles, pdf, idle);
}
BENCHMARK(MainThreadWhileLoading)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
