// The main thread's responsiveness while the coordinator works off the main thread: a probe thread
// posts a job to the main thread every 2 ms and notes how long each waited to run. Goals: the longest
// wait stays under 16 ms while 50 files (images and PDFs, about 300 MB) are attached in one batch,
// and through a summary pass and an on-screen pass over ten slides read by Tesseract. Uses the
// private keyring for the recordings key; the language model is scripted. ImportFiftyFilesAlone runs
// the same import without the coordinator, to show what the machine alone costs the main thread; the
// passes also report the probe's longest wait over as long a time with the main thread idle.
// NALTO_PASSES_BENCH_MB sets the size of the batch in megabytes (300 by default).
#include "bench_env.h"
#include "main_thread_probe.h"
#include "nalto/files/audio_key.h"
#include "nalto/files/audio_seal.h"
#include "nalto/files/data_directory.h"
#include "nalto/onscreen/on_screen_run.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/meeting_attachment.h"
#include "nalto/store/meeting_schema.h"
#include "nalto/store/transcript_segment.h"
#include "platform/defaults/user_defaults.h"
#include "platform/objectstore/container.h"

#include "services.h"
#include "test_env.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>

namespace {


using orchestratorbench::Probe;
using orchestratorbench::runUntil;

// A summarizer that thinks for a while and then writes a summary.
class SlowSummarizer : public Summarizer {
public:
    QString modelName() const override { return QStringLiteral("Bench"); }
    LocalModel::Family family() const override { return LocalModel::Family::qwen; }
    brisko::Result<Replies, SummarizerError> run(const QString&, const QString&,
                                                  const std::function<QString(const QString&)>& followUp,
                                                  const std::optional<QString>& titlePrompt, std::stop_token) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        (void)followUp(QStringLiteral("- None"));
        Replies replies{QStringLiteral("- None"), QStringLiteral("## Overview\nThe plan was agreed."), std::nullopt, {}};
        if (titlePrompt)
            replies.title = QStringLiteral("Planning");
        return replies;
    }
};

class BenchModel : public CoordinatorSummaryModel {
public:
    SummaryModel::State::Kind state() const override { return SummaryModel::State::Kind::ready; }
    void download() override {}
    void setOnReady(std::function<void()>) override {}
    std::optional<LocalModel> modelInUse() const override { return LocalModel::model(QStringLiteral("qwen3.5-9b")); }
    std::optional<ModelFiles> files(const LocalModel&) const override
    {
        return ModelFiles{QStringLiteral("/models/bench"), QStringLiteral("model.gguf"), {}};
    }
    std::unique_ptr<Summarizer> summarizer() const override { return std::make_unique<SlowSummarizer>(); }
};

class FactWriter : public OnScreenRun::ChatModel {
public:
    brisko::Result<QString, platform::llm::Error> reply(const OnScreenRun::ChatRequest&) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return QStringLiteral("ADDED:\n- A slide was shown.");
    }
};

class BenchLoader : public OnScreenRun::ModelLoader {
public:
    brisko::Result<std::unique_ptr<OnScreenRun::VisionModel>, platform::llm::Error> loadVision(const ModelFiles&) override
    {
        return brisko::fail(platform::llm::Error{platform::llm::Error::Kind::missingFile, "No vision model."});
    }
    brisko::Result<std::unique_ptr<OnScreenRun::ChatModel>, platform::llm::Error> loadText(const ModelFiles&) override
    {
        return std::unique_ptr<OnScreenRun::ChatModel>(std::make_unique<FactWriter>());
    }
};

// A PNG of noise (which compresses badly) of about `megabytes`.
QByteArray noiseImage(int megabytes, quint32 seed)
{
    const int side = int(std::sqrt(double(megabytes) * 1'000'000 / 3.0));
    QImage image(side, side, QImage::Format_RGB888);
    QRandomGenerator random(seed);
    for (int y = 0; y < side; ++y)
        random.fillRange(reinterpret_cast<quint32*>(image.scanLine(y)), side * 3 / 4);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setCompression(0);
    writer.write(image);
    return bytes;
}

// A one-page PDF padded with a stream of noise to about `megabytes`.
QByteArray paddedPdf(int megabytes, quint32 seed)
{
    QByteArray noise(megabytes * 1'000'000, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    QByteArray pdf = "%PDF-1.4\n1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj\n"
                     "2 0 obj <</Type/Pages/Kids[3 0 R]/Count 1>> endobj\n"
                     "3 0 obj <</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>> endobj\n";
    pdf += "4 0 obj <</Length " + QByteArray::number(noise.size()) + ">> stream\n" + noise + "\nendstream endobj\n";
    pdf += "trailer <</Root 1 0 R>>\n%%EOF\n";
    return pdf;
}

QByteArray slide(int n)
{
    QImage image(1280, 720, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(40);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPoint(80, 120), QStringLiteral("Quarterly plan part %1").arg(n));
        painter.drawText(QPoint(80, 230), QStringLiteral("Owner Dana, due in May"));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

struct Setup {
    QString dir;
    std::unique_ptr<objectstore::Container> container;
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<SessionOrchestrator> coordinator;
};

std::optional<Setup> makeSetup(benchmark::State& state)
{
    const auto& keyring = testsupport::keyring();
    if (!keyring.ready) {
        state.SkipWithError(qPrintable(keyring.message));
        return std::nullopt;
    }
    if (!AudioKey::currentOrCreate().ok()) {
        state.SkipWithError("no recordings key");
        return std::nullopt;
    }
    Setup s;
    s.dir = testsupport::freshDir("bench");
    if (!DataDirectory::prepare(DataDirectory::root()).ok()) {
        state.SkipWithError("the data root could not be made");
        return std::nullopt;
    }
    auto container = objectstore::Container::open(QDir(s.dir).filePath("default.store"), makeMeetingSchema(), {});
    if (!container.ok()) {
        state.SkipWithError("the store did not open");
        return std::nullopt;
    }
    s.container = std::move(*container);
    s.store = std::make_unique<SessionStore>(s.container->mainContext());
    s.defaults = std::make_unique<platform::UserDefaults>(QDir(s.dir).filePath("settings.conf"));
    s.defaults->set(QStringLiteral("summariesEnabled"), true);
    // Written now: the settings file is otherwise flushed (and synced to the disk) on the main thread
    // at the first turn of the event loop, which is inside the measurement.
    s.defaults->sync();
    SessionOrchestrator::Services services;
    services.key = KeySource::keyring();
    services.store = s.store.get();
    services.defaults = s.defaults.get();
    services.summaryModel = std::make_unique<BenchModel>();
    services.onScreenLoader = std::make_shared<BenchLoader>();
    s.coordinator = std::make_unique<SessionOrchestrator>(std::move(services));
    return s;
}

std::shared_ptr<MeetingSession> doneMeeting(Setup& s)
{
    auto meeting = std::make_shared<MeetingSession>(QUuid::createUuid(), Platform::Zoom, QDateTime::currentDateTimeUtc(),
                                                    TranscriptionLocale::enUS, QStringLiteral("Zoom meeting"));
    s.container->mainContext().insert(meeting);
    meeting->setStateRaw(QStringLiteral("done"));
    meeting->setEndedAt(meeting->startedAt().addSecs(1800));
    for (int i = 0; i < 200; ++i) {
        auto turn = std::make_shared<TranscriptSegment>(i * 8.0, i * 8.0 + 6, QStringLiteral("Speaker %1").arg(i % 3),
                                                        QStringLiteral("We talked about part %1 of the plan.").arg(i),
                                                        i % 2 ? AudioTrack::Mic : AudioTrack::Remote, 0.9,
                                                        std::vector<GlossaryMatcher::Repair>{});
        turn->setSession(meeting);
    }
    (void)s.container->mainContext().save();
    return meeting;
}

// Fifty files of about NALTO_PASSES_BENCH_MB megabytes together, every other one an image and the
// rest PDFs; empty when one could not be written.
std::vector<MeetingEdits::AttachmentSource> fiftyFiles(benchmark::State& state)
{
    const int totalMB = benchenv::number("NALTO_PASSES_BENCH_MB", 300);
    const int eachMB = std::max(1, totalMB / 50);
    const QString files = testsupport::freshDir("bench-files");
    std::vector<MeetingEdits::AttachmentSource> sources;
    for (int i = 0; i < 50; ++i) {
        const bool image = i % 2 == 0;
        const QString path = QDir(files).filePath(QStringLiteral("file-%1.%2").arg(i).arg(image ? "png" : "pdf"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("a file could not be written");
            return {};
        }
        file.write(image ? noiseImage(eachMB, quint32(i)) : paddedPdf(eachMB, quint32(i)));
        sources.push_back({path, QFileInfo(path).fileName(), false});
    }
    return sources;
}

// The batch through the coordinator. The longest wait is given for the whole batch and for its two
// halves: the import on the worker (the main thread only serves the probe), and the recording of the
// stored files on the main thread, which begins with the first record.
void AttachFiftyFiles(benchmark::State& state)
{
    auto setup = makeSetup(state);
    if (!setup)
        return;
    const auto sources = fiftyFiles(state);
    if (sources.empty())
        return;
    auto meeting = doneMeeting(*setup);
    for (auto _ : state) {
        Probe probe;
        setup->coordinator->edits().attachFiles(sources, meeting);
        if (!runUntil([&] { return !meeting->attachments().empty() || setup->coordinator->edits().attachingCounts().isEmpty(); },
                      600'000)) {
            state.SkipWithError("the import did not finish");
            return;
        }
        const double importing = probe.takeLongestMs();
        if (!runUntil([&] { return setup->coordinator->edits().attachingCounts().isEmpty(); }, 600'000)) {
            state.SkipWithError("the batch did not finish");
            return;
        }
        const double recording = probe.takeLongestMs();
        state.counters["longest_main_thread_wait_ms"] = std::max(importing, recording);
        state.counters["longest_wait_importing_ms"] = importing;
        state.counters["longest_wait_recording_ms"] = recording;
        state.counters["attached"] = double(meeting->attachments().size());
    }
}
BENCHMARK(AttachFiftyFiles)->Iterations(1)->Unit(benchmark::kSecond);

// The same import on a thread of its own, with no coordinator and nothing recorded: the waits that the
// machine alone causes while the files are read, hashed, shrunk, sealed and written (its disk and
// memory under that load), to read AttachFiftyFiles against.
void ImportFiftyFilesAlone(benchmark::State& state)
{
    const auto& keyring = testsupport::keyring();
    if (!keyring.ready) {
        state.SkipWithError(qPrintable(keyring.message));
        return;
    }
    if (!DataDirectory::prepare(DataDirectory::root()).ok()) {
        state.SkipWithError("the data root could not be made");
        return;
    }
    const auto sources = fiftyFiles(state);
    if (sources.empty())
        return;
    for (auto _ : state) {
        const QUuid meeting = QUuid::createUuid();
        Probe probe;
        std::atomic<bool> done = false;
        std::size_t stored = 0;
        std::jthread worker([&] {
            const auto outcomes = SessionAttachments::attachBatch(sources, meeting, 50, {}, DataDirectory::attachmentsURL(),
                                                                  &AudioKey::currentOrCreate);
            stored = std::size_t(std::ranges::count_if(
                outcomes, [](const auto& o) { return std::holds_alternative<SessionAttachments::Stored>(o); }));
            done = true;
        });
        runUntil([&] { return done.load(); }, 600'000);
        worker.join();
        state.counters["longest_main_thread_wait_ms"] = probe.longestMs();
        state.counters["stored"] = double(stored);
        QDir(SessionAttachments::meetingFolder(meeting, DataDirectory::attachmentsURL())).removeRecursively();
    }
}
BENCHMARK(ImportFiftyFilesAlone)->Iterations(1)->Unit(benchmark::kSecond);

void SummaryAndOnScreenPasses(benchmark::State& state)
{
    auto setup = makeSetup(state);
    if (!setup)
        return;
    auto meeting = doneMeeting(*setup);
    auto key = AudioKey::currentOrCreate();
    for (int i = 0; i < 10; ++i) {
        const QByteArray bytes = slide(i + 1);
        auto a = std::make_shared<MeetingAttachment>(
            QUuid::createUuid(), QStringLiteral("slide.png"), QStringLiteral("public.png"), AttachmentKind::Image,
            bytes.size(), QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()),
            QDateTime::currentDateTimeUtc());
        a->setOffset(60.0 * (i + 1));
        a->setSession(meeting);
        auto sealed = AudioSeal::seal(bytes, *key, 65536);
        if (!sealed.ok()
            || !SessionAttachments::writeSealed(*sealed,
                                                SessionAttachments::fileURL(a->id(), meeting->id(), DataDirectory::attachmentsURL(),
                                                                            SessionAttachments::FileRole::Copy),
                                                true)
                    .ok()) {
            state.SkipWithError("a slide could not be sealed");
            return;
        }
    }
    (void)setup->container->mainContext().save();

    for (auto _ : state) {
        QElapsedTimer passes;
        passes.start();
        Probe probe;
        bool summarised = false;
        std::optional<bool> read;
        QObject context;
        QCoro::connect(setup->coordinator->work().passes().summarizeSession(meeting), &context, [&] { summarised = true; });
        if (!runUntil([&] { return summarised; }, 120'000)) {
            state.SkipWithError("the summary pass did not end");
            return;
        }
        QCoro::connect(setup->coordinator->work().passes().readOnScreen(meeting), &context, [&](bool finished) { read = finished; });
        if (!runUntil([&] { return read.has_value(); }, 300'000)) {
            state.SkipWithError("the on-screen pass did not end");
            return;
        }
        state.counters["longest_main_thread_wait_ms"] = probe.longestMs();
        state.counters["idle_longest_wait_ms"] = orchestratorbench::idleLongestWaitMs(int(passes.elapsed()));
        state.counters["facts"] = double(meeting->onScreenMarkdown().value_or(QString()).count(QLatin1Char('\n')) + 1);
    }
}
BENCHMARK(SummaryAndOnScreenPasses)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    testsupport::setUpPrivateEnvironment();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    testsupport::stopServices();
    testsupport::tearDownPrivateEnvironment();
    return 0;
}
