// Sealing and opening throughput on a 256 MiB input, in memory and between files. The goal is at
// least 80% of the machine's raw AES-256-GCM speed (`openssl speed -evp aes-256-gcm`) for the
// in-memory operations; the file operations also pay for disk writes, an fsync and a read-back
// verification, so they are reported for comparison.

#include "nalto/files/audio_seal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstring>

namespace {

constexpr qsizetype kSize = qsizetype(256) << 20;

AudioSeal::Key benchKey()
{
    AudioSeal::Key key;
    for (int i = 0; i < 32; ++i)
        key.bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    return key;
}

// The benchmark's smoke run in CTest uses a smaller input (--benchmark_min_time alone cannot shrink
// a single iteration).
qsizetype inputSize()
{
    return qEnvironmentVariableIsSet("NALTO_BENCH_SMALL") ? qsizetype(4) << 20 : kSize;
}

const QByteArray& plaintext()
{
    static const QByteArray bytes = [] {
        QByteArray b(inputSize(), Qt::Uninitialized);
        char* data = b.data();
        for (qsizetype i = 0; i < b.size(); ++i)
            data[i] = static_cast<char>(i * 131 + (i >> 12));
        return b;
    }();
    return bytes;
}

// A source over the plaintext that hands out views, and a sink that copies into one reused buffer:
// the format's own cost, without the first touch of a fresh output buffer. (On a virtual machine a
// page fault can cost more than sealing the page; seal() and open() below include that cost.)
struct Stream {
    explicit Stream(const QByteArray& input) : in(input), out(input.size() + (input.size() >> 10) + 64, '\0') {}
    AudioSeal::Source source()
    {
        position = 0;
        return [this](qsizetype n) -> brisko::Result<QByteArray, FilesError> {
            const qsizetype take = std::min(n, in.size() - position);
            const QByteArray view = QByteArray::fromRawData(in.constData() + position, take);
            position += take;
            return view;
        };
    }
    AudioSeal::Sink sink()
    {
        written = 0;
        return [this](const QByteArray& bytes) -> AudioSeal::Status {
            std::memcpy(out.data() + written, bytes.constData(), bytes.size());
            written += bytes.size();
            return {};
        };
    }
    const QByteArray& in;
    QByteArray out;
    qsizetype position = 0;
    qsizetype written = 0;
};

void BM_SealStream(benchmark::State& state)
{
    const AudioSeal::Key key = benchKey();
    Stream stream(plaintext());
    for (auto _ : state) {
        if (!AudioSeal::writeChunks(key, AudioSeal::standardChunkSize, stream.source(), stream.sink()).ok())
            state.SkipWithError("seal failed");
    }
    state.SetBytesProcessed(state.iterations() * plaintext().size());
}
BENCHMARK(BM_SealStream)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenStream(benchmark::State& state)
{
    const AudioSeal::Key key = benchKey();
    const QByteArray sealed = *AudioSeal::seal(plaintext(), key, AudioSeal::standardChunkSize);
    Stream stream(sealed);
    for (auto _ : state) {
        if (!AudioSeal::readChunks(key, stream.source(), stream.sink()).ok())
            state.SkipWithError("open failed");
    }
    state.SetBytesProcessed(state.iterations() * plaintext().size());
}
BENCHMARK(BM_OpenStream)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SealInMemory(benchmark::State& state)
{
    const AudioSeal::Key key = benchKey();
    for (auto _ : state) {
        auto sealed = AudioSeal::seal(plaintext(), key, AudioSeal::standardChunkSize);
        benchmark::DoNotOptimize(sealed);
    }
    state.SetBytesProcessed(state.iterations() * plaintext().size());
}
BENCHMARK(BM_SealInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenInMemory(benchmark::State& state)
{
    const AudioSeal::Key key = benchKey();
    const QByteArray sealed = *AudioSeal::seal(plaintext(), key, AudioSeal::standardChunkSize);
    for (auto _ : state) {
        auto opened = AudioSeal::open(sealed, key);
        if (!opened.ok())
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(opened);
    }
    state.SetBytesProcessed(state.iterations() * plaintext().size());
}
BENCHMARK(BM_OpenInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SealFile(benchmark::State& state)
{
    const AudioSeal::Key key = benchKey();
    QTemporaryDir dir;
    const QString plain = dir.filePath("mic.caf");
    QFile f(plain);
    f.open(QIODevice::WriteOnly);
    f.write(plaintext());
    f.close();
    for (auto _ : state) {
        if (!AudioSeal::sealFile(plain, dir.filePath("mic.nlta"), key, AudioSeal::standardChunkSize).ok())
            state.SkipWithError("sealFile failed");
    }
    state.SetBytesProcessed(state.iterations() * plaintext().size());
}
BENCHMARK(BM_SealFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnsealFile(benchmark::State& state)
{
    const AudioSeal::Key key = benchKey();
    QTemporaryDir dir;
    const QString sealed = dir.filePath("mic.nlta");
    QFile f(sealed);
    f.open(QIODevice::WriteOnly);
    f.write(*AudioSeal::seal(plaintext(), key, AudioSeal::standardChunkSize));
    f.close();
    for (auto _ : state) {
        if (!AudioSeal::unsealFile(sealed, dir.filePath("mic.caf"), key).ok())
            state.SkipWithError("unsealFile failed");
    }
    state.SetBytesProcessed(state.iterations() * plaintext().size());
}
BENCHMARK(BM_UnsealFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
