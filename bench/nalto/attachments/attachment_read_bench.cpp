// Attachment reads for AI apps: one page of a long text (the whole unit list is rebuilt for every
// page) and a whole large photo brought under the pixel and byte budgets. NALTO_BENCH_SMALL shrinks
// the inputs for the smoke run.

#include "nalto/attachments/attachment_reader.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

bool small() { return std::getenv("NALTO_BENCH_SMALL") != nullptr; }

void TextPage(benchmark::State& state)
{
    const int lines = small() ? 1'000 : 50'000;
    QByteArray text;
    for (int i = 0; i < lines; ++i)
        text += "A line of a meeting's notes with a few words in it, number " + QByteArray::number(i) + "\n";
    const AttachmentReader::Attachment attachment{QUuid::createUuid(), "notes.txt", AttachmentKind::Text, {}, {}, false};
    for (auto _ : state) {
        auto page = AttachmentReader::readText(text, attachment, lines / 2, 100'000);
        benchmark::DoNotOptimize(page);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}
BENCHMARK(TextPage)->Unit(benchmark::kMillisecond);

void WholePhoto(benchmark::State& state)
{
    const int w = small() ? 800 : 4000, h = small() ? 600 : 3000;
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x ^ y) & 0xFF));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(image);
    AttachmentReader::Request request;
    request.attachment = {QUuid::createUuid(), "photo.jpg", AttachmentKind::Image, w, h, false};
    request.format = AttachmentFormats::Format::Image;
    request.maxEdge = 2576;
    for (auto _ : state) {
        auto result = AttachmentReader::imageOfImage(request, jpeg);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(WholePhoto)->Unit(benchmark::kMillisecond);

} // namespace
