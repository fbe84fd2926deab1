// Reading one shared screen, against the engines driven bare. Goals:
//
//   text recognition: a cold read of a 1920 × 1080 screenshot-like PNG through the reader (engine
//   start, decode and downscale, recognition, reading-order sort) costs at most 1.2 × the `tesseract`
//   program on the same file with the same language ("eng"), engine (LSTM) and page segmentation
//   (automatic), timed in the same run. Warm reads (the engine already started) are reported too.
//
//   vision model: transcribing that frame through the reader's vision path costs at most 1.05 × the
//   same chat-session calls made bare on the same model and projector; after an On-screen run that
//   loads the vision model, resident memory is back within 5 MiB of where it was.
//
// Reported per run:
//   ocr_cold_s, tesseract_program_s, ocr_ratio (goal ≤ 1.2), ocr_warm_s
//   vision_s, vision_bare_s, vision_ratio (goal ≤ 1.05), bare_tokens (the tokens the bare calls wrote)
//   rss_growth_mib (goal ≤ 5)
// The times are each side's quickest of three rounds: a run of a second or a few swings by a quarter
// or more with whatever else the machine does.
//
// The vision model is the tiny random-weight chat model with its projector that the tests write:
// its transcription is noise, so this compares the two ways of driving the same engine, never the
// quality or speed of a real model. Measure in a Release build without sanitizers on an idle machine.

#include "nalto/onscreen/llama_chat_model.h"
#include "nalto/onscreen/on_screen_reader.h"

#include "bench_env.h"
#include "gguf_models.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// A window-sized frame: a sidebar, a header, two columns of list rows and a table.
QByteArray screenshot()
{
    static int argc = 1;
    static char name[] = "onscreen_read_bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);

    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 250));
    QPainter painter(&image);
    painter.fillRect(0, 0, 280, 1080, QColor(235, 236, 240));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(22);
    painter.setFont(font);
    painter.setPen(QColor(40, 40, 40));
    const char* sidebar[] = {"Inbox", "My issues", "Projects", "Roadmap", "Views", "Teams", "Settings"};
    for (int i = 0; i < 7; ++i)
        painter.drawText(QPoint(32, 120 + 56 * i), QString::fromLatin1(sidebar[i]));
    font.setPixelSize(34);
    painter.setFont(font);
    painter.drawText(QPoint(340, 90), QStringLiteral("Atlas roadmap - Q3 planning"));
    font.setPixelSize(22);
    painter.setFont(font);
    for (int row = 0; row < 12; ++row) {
        painter.drawText(QPoint(340, 170 + 48 * row),
                         QStringLiteral("ATL-%1  Billing migration step %2  In progress").arg(100 + row).arg(row + 1));
        painter.drawText(QPoint(1180, 170 + 48 * row),
                         QStringLiteral("Owner Dana  Due %1 March  P%2").arg(row + 3).arg(row % 3 + 1));
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

struct Files {
    QString folder;
    QString png;
    QByteArray bytes;
};

const Files& files()
{
    static const Files made = [] {
        Files f;
        f.folder = QDir::tempPath() + QStringLiteral("/onscreen-read-bench");
        QDir().mkpath(f.folder);
        f.bytes = screenshot();
        f.png = f.folder + QStringLiteral("/frame.png");
        QFile out(f.png);
        out.open(QIODevice::WriteOnly);
        out.write(f.bytes);
        return f;
    }();
    return made;
}

void textRecognition(benchmark::State& state)
{
    const Files& f = files();
    // The quickest of three rounds of each, as for the vision model below.
    double cold = 1e300, program = 1e300, warm = 1e300;
    for (auto _ : state) {
        auto start = Clock::now();
        auto reader = OnScreenReader::TextReader::start();
        if (!reader) {
            state.SkipWithError(reader.error().message.c_str());
            return;
        }
        auto image = OnScreenReader::downscaled(f.bytes);
        auto text = reader->recognizeText(*image);
        cold = std::min(cold, seconds(start));
        benchmark::DoNotOptimize(text);

        start = Clock::now();
        if (!benchenv::runQuietly({"tesseract", f.png.toStdString(), "stdout", "-l", "eng", "--oem", "1", "--psm", "3"})) {
            state.SkipWithError("The tesseract program did not run.");
            return;
        }
        program = std::min(program, seconds(start));

        start = Clock::now();
        auto again = OnScreenReader::downscaled(f.bytes);
        auto warmText = reader->recognizeText(*again);
        warm = std::min(warm, seconds(start));
        benchmark::DoNotOptimize(warmText);
    }
    state.counters["ocr_cold_s"] = cold;
    state.counters["tesseract_program_s"] = program;
    state.counters["ocr_ratio"] = cold / program;
    state.counters["ocr_warm_s"] = warm;
}
BENCHMARK(textRecognition)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

std::int64_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// The tiny chat model and its projector in a model folder, written once; empty when they could not be.
const std::string& visionFolder()
{
    static const std::string folder = [] {
        const std::string path = (files().folder + QStringLiteral("/model")).toStdString();
        QDir().mkpath(QString::fromStdString(path));
        const bool written =
            testsupport::writeChatModel(path + "/model.gguf") && testsupport::writeVisionProjector(path + "/mmproj.gguf");
        return written ? path : std::string();
    }();
    return folder;
}

ModelFiles visionFiles(const QString& folder)
{
    return {folder, QStringLiteral("model.gguf"), QStringLiteral("mmproj.gguf")};
}

void visionModel(benchmark::State& state)
{
    const Files& f = files();
    const std::string& folder = visionFolder();
    if (folder.empty()) {
        state.SkipWithError("The tiny models could not be written.");
        return;
    }
    OnScreenRun::LlamaModelLoader loader(4);
    auto loaded = loader.loadVision(visionFiles(QString::fromStdString(folder)));
    if (!loaded) {
        state.SkipWithError(loaded.error().message.c_str());
        return;
    }
    auto model = platform::llm::Model::load(folder + "/model.gguf");
    auto projector = platform::llm::Projector::load(folder + "/mmproj.gguf", *model, 4);
    const QImage image = *OnScreenReader::downscaled(f.bytes);
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    platform::llm::RgbImage pixels{std::uint32_t(rgb.width()), std::uint32_t(rgb.height()), {}};
    for (int y = 0; y < rgb.height(); ++y)
        pixels.pixels.insert(pixels.pixels.end(), rgb.constScanLine(y), rgb.constScanLine(y) + rgb.width() * 3);
    const OnScreenRun::Generation generation = OnScreenRun::visionGeneration();

    const platform::llm::Message system{platform::llm::Message::Role::system,
                                        OnScreenReader::visionInstructions().toStdString(), {}};
    const platform::llm::Message prompt{platform::llm::Message::Role::user, OnScreenReader::visionPrompt().toStdString(), {}};
    const std::array<platform::llm::Message, 2> conversation{system, prompt};
    const auto rendered = model->applyChatTemplate(conversation, true);
    platform::llm::SessionOptions options;
    options.threads = 4;
    options.contextSize = std::min(int(rendered->size()) + generation.maxTokens + 1 + 4096, model->trainedContextLength());

    double ours = 1e300, bare = 1e300;
    int bareTokens = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto text = (*loaded)->transcribe(image, OnScreenReader::pixelBudget);
        ours = std::min(ours, seconds(start));
        benchmark::DoNotOptimize(text);

        start = Clock::now();
        auto session = platform::llm::ChatSession::open(*model, options, &*projector);
        session->add(system);
        platform::llm::Message turn = prompt;
        turn.images.emplace_back(pixels);
        auto reply = session->generate(std::move(turn), OnScreenRun::LlamaChatModel::generationOptions(generation));
        bare = std::min(bare, seconds(start));
        if (!text || !reply) {
            state.SkipWithError("A transcription of the frame failed.");
            return;
        }
        bareTokens = reply->tokenCount;
    }
    state.counters["vision_s"] = ours;
    state.counters["vision_bare_s"] = bare;
    state.counters["vision_ratio"] = ours / bare;
    state.counters["bare_tokens"] = bareTokens;
}
BENCHMARK(visionModel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// An On-screen run's vision load and read, then everything let go: resident memory comes back.
void visionMemory(benchmark::State& state)
{
    const Files& f = files();
    const QString folder = QString::fromStdString(visionFolder());
    const QImage image = *OnScreenReader::downscaled(f.bytes);
    OnScreenRun::LlamaModelLoader loader(4);
    {
        // One load first, so that the engine's one-time set-up is not counted as growth.
        auto warm = loader.loadVision(visionFiles(folder));
        if (!warm) {
            state.SkipWithError(warm.error().message.c_str());
            return;
        }
    }
    double growth = 0;
    for (auto _ : state) {
        const std::int64_t before = residentBytes();
        {
            auto loaded = loader.loadVision(visionFiles(folder));
            if (loaded)
                benchmark::DoNotOptimize((*loaded)->transcribe(image, OnScreenReader::pixelBudget));
        }
        growth = std::max(growth, double(residentBytes() - before) / 1048576.0);
    }
    state.counters["rss_growth_mib"] = growth;
}
BENCHMARK(visionMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
