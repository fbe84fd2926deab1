// Sealing and opening throughput on a 256 MiB input, in memory, streamed and between files, each
// beside the raw cipher. The goal is at least 80% of the machine's raw AES-256-GCM speed for the
// in-memory and streamed operations. Each benchmark runs its path and, in turn with it, EVP
// AES-256-GCM alone over the same 1 MiB records (a nonce, 18 bytes of associated data and a tag each)
// from the same input into an output of the same size, and prints the path's share of that speed:
//
//   of_raw         the raw cipher writing as the path does: into a new output each time for seal()
//                  and open(), straight into an output for the streamed paths and the file operations
//   of_raw_direct  the raw cipher writing straight into an output written before, as openssl speed
//                  does; raw_bytes_per_second is its speed
//
// The file operations also pay for disk writes, an fsync and a read-back verification. Sealing a
// file is also set beside the disk: in turn with it, the sealed file's bytes are written to a new
// file in the same folder and flushed with fsync, the plainest sequential write of the same size:
//
//   disk_bytes_per_second   that write's speed (per byte of plaintext, as every speed here); of_disk
//                           is the path's share of it
//   anchor_bytes_per_second the lower of the disk's and the raw cipher's speeds, the most the path
//                           could reach; of_anchor is the path's share of it (the goal: at least 50%)
//
// Each sealing goes to a new destination, as a recording's does: the one sealed before is removed,
// outside the timing.

#include "nalto/files/audio_seal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qsizetype kSize = qsizetype(256) << 20;
constexpr qsizetype kChunk = AudioSeal::standardChunkSize;
constexpr qsizetype kOverhead = AudioSeal::nonceSize + AudioSeal::tagSize;
constexpr int kAadSize = AudioSeal::headerSize + 8 + 1;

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

const QByteArray& sealedText()
{
    static const QByteArray bytes = *AudioSeal::seal(plaintext(), benchKey(), AudioSeal::standardChunkSize);
    return bytes;
}

enum Direction { Sealing, Opening };

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Where the raw cipher writes: straight into an output written once before (as openssl speed's
// buffers are), or straight into a new output for every pass (what seal() and open() return).
enum class RawOutput { Direct, Fresh };

// The cipher alone over the format's record layout: record i is nonce | ciphertext | tag at the
// same offsets as in a sealed file, with a fixed nonce and associated data.
bool rawPass(Direction direction, EVP_CIPHER_CTX* ctx, const AudioSeal::Key& key,
             const QByteArray& in, QByteArray& out)
{
    const bool sealing = direction == Sealing;
    if ((sealing ? EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.bytes.data(), nullptr)
                 : EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.bytes.data(), nullptr)) != 1)
        return false;
    unsigned char aad[kAadSize] = {};
    const qsizetype plainSize = plaintext().size();
    const auto* from = reinterpret_cast<const unsigned char*>(in.constData()) + AudioSeal::headerSize * !sealing;
    auto* to = reinterpret_cast<unsigned char*>(out.data()) + AudioSeal::headerSize * sealing;
    for (qsizetype done = 0; done < plainSize; done += kChunk) {
        const int n = static_cast<int>(std::min(kChunk, plainSize - done));
        const int produced = sealing ? n + int(kOverhead) : n;
        auto* target = to;
        int len = 0;
        unsigned char finalBlock[16];
        if (sealing) {
            unsigned char* nonce = target;
            unsigned char* body = target + AudioSeal::nonceSize;
            std::memset(nonce, 0xa5, AudioSeal::nonceSize);
            if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce) != 1 ||
                EVP_EncryptUpdate(ctx, nullptr, &len, aad, kAadSize) != 1 ||
                EVP_EncryptUpdate(ctx, body, &len, from, n) != 1 || EVP_EncryptFinal_ex(ctx, finalBlock, &len) != 1 ||
                EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, AudioSeal::tagSize, body + n) != 1)
                return false;
            from += n;
        } else {
            // The tag of a record sealed under other associated data never matches: the check is
            // made and its answer ignored, as it costs the same either way.
            unsigned char tag[AudioSeal::tagSize];
            std::memcpy(tag, from + AudioSeal::nonceSize + n, AudioSeal::tagSize);
            if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, from) != 1 ||
                EVP_DecryptUpdate(ctx, nullptr, &len, aad, kAadSize) != 1 ||
                EVP_DecryptUpdate(ctx, target, &len, from + AudioSeal::nonceSize, n) != 1 ||
                EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, AudioSeal::tagSize, tag) != 1)
                return false;
            benchmark::DoNotOptimize(EVP_DecryptFinal_ex(ctx, finalBlock, &len));
            from += n + kOverhead;
        }
        to += produced;
    }
    return true;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The disk alone: `bytes` written to a new file at `path` with one call and flushed with fsync;
// the seconds that took (creating the file included), or a negative number when a step failed. The
// file is removed afterwards, outside the timing.
double diskSeconds(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    ::unlink(name.constData());
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
    const bool ok = done == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    const double seconds = secondsSince(start);
    ::unlink(name.constData());
    return ok ? seconds : -1;
}

// Flushes a folder's entries, so that the removal of a large file is done with before the next
// timed pass rather than during it.
void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// What a file operation adds to a measurement: an untimed step before each pass of the path, and
// the disk anchor (diskSeconds() of the same output), run in turn with the path and the cipher.
struct FileAnchor {
    std::function<void()> prepare;
    std::function<double()> disk;
};

// Runs the path and the raw cipher in turn, each pass timed by the wall clock, so that both see the
// same load on a shared machine. Prints the path's throughput as a share of the raw cipher's:
// `of_raw` with the raw cipher writing where the path writes (`like`), and `of_raw_direct` with it
// writing straight into an output written before; `raw_bytes_per_second` is that direct speed. With
// a disk anchor, also the disk's speed, the lower of the two anchors and the path's share of each.
template <typename Path>
void measure(benchmark::State& state, Direction direction, RawOutput like, Path path, const FileAnchor& file = {})
{
    const AudioSeal::Key key = benchKey();
    const QByteArray& in = direction == Sealing ? plaintext() : sealedText();
    const qsizetype outSize = direction == Sealing ? sealedText().size() : plaintext().size();
    QByteArray out(outSize, '\0');
    const std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
    auto rawSeconds = [&](RawOutput output) {
        const auto start = std::chrono::steady_clock::now();
        QByteArray fresh = output == RawOutput::Fresh ? AudioSeal::outputBuffer(outSize) : QByteArray();
        if (!rawPass(direction, ctx.get(), key, in, output == RawOutput::Fresh ? fresh : out))
            state.SkipWithError("the raw cipher failed");
        fresh = QByteArray();
        return secondsSince(start);
    };
    auto diskPass = [&] {
        const double seconds = file.disk ? file.disk() : 0;
        if (seconds < 0)
            state.SkipWithError("the disk anchor's write failed");
        return seconds;
    };
    auto prepare = [&] {
        if (file.prepare)
            file.prepare();
    };
    // One untimed round first: the first use of this much memory costs the process more than any later one.
    prepare();
    path();
    rawSeconds(RawOutput::Direct);
    rawSeconds(like);
    diskPass();
    double pathTime = 0, directTime = 0, likeTime = 0, diskTime = 0;
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        path();
        pathTime += secondsSince(start);
        state.PauseTiming();
        directTime += rawSeconds(RawOutput::Direct);
        likeTime += like == RawOutput::Direct ? 0 : rawSeconds(like);
        diskTime += diskPass();
        state.ResumeTiming();
    }
    if (like == RawOutput::Direct)
        likeTime = directTime;
    const double bytes = double(state.iterations()) * double(plaintext().size());
    state.SetBytesProcessed(int64_t(bytes));
    if (pathTime <= 0 || directTime <= 0)
        return;
    state.counters["of_raw"] = likeTime / pathTime;
    state.counters["of_raw_direct"] = directTime / pathTime;
    state.counters["raw_bytes_per_second"] =
        benchmark::Counter(bytes / directTime, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
    if (!file.disk || diskTime <= 0)
        return;
    const double lowerTime = std::max(directTime, diskTime);
    state.counters["of_disk"] = diskTime / pathTime;
    state.counters["of_anchor"] = lowerTime / pathTime;
    state.counters["disk_bytes_per_second"] =
        benchmark::Counter(bytes / diskTime, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
    state.counters["anchor_bytes_per_second"] =
        benchmark::Counter(bytes / lowerTime, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}

// A source over the input that hands out views, and a sink that takes each record as a file would
// (where the bytes go next is the caller's cost, not the format's): the format's own cost.
struct Stream {
    explicit Stream(const QByteArray& input) : in(input) {}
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
        return [](const QByteArray& bytes) -> AudioSeal::Status {
            benchmark::DoNotOptimize(bytes.constData());
            return {};
        };
    }
    const QByteArray& in;
    qsizetype position = 0;
};

void BM_SealStream(benchmark::State& state)
{
    const AudioSeal::Key key = benchKey();
    Stream stream(plaintext());
    measure(state, Sealing, RawOutput::Direct, [&] {
        if (!AudioSeal::writeChunks(key, AudioSeal::standardChunkSize, stream.source(), stream.sink()).ok())
            state.SkipWithError("seal failed");
    });
}
BENCHMARK(BM_SealStream)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenStream(benchmark::State& state)
{
    const AudioSeal::Key key = benchKey();
    Stream stream(sealedText());
    measure(state, Opening, RawOutput::Direct, [&] {
        if (!AudioSeal::readChunks(key, stream.source(), stream.sink()).ok())
            state.SkipWithError("open failed");
    });
}
BENCHMARK(BM_OpenStream)->Unit(benchmark::kMillisecond)->UseRealTime();

// seal() and open() return a new buffer each time, so these include its first touch.
void BM_SealInMemory(benchmark::State& state)
{
    const AudioSeal::Key key = benchKey();
    measure(state, Sealing, RawOutput::Fresh, [&] {
        auto sealed = AudioSeal::seal(plaintext(), key, AudioSeal::standardChunkSize);
        if (!sealed.ok())
            state.SkipWithError("seal failed");
        benchmark::DoNotOptimize(sealed);
    });
}
BENCHMARK(BM_SealInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenInMemory(benchmark::State& state)
{
    const AudioSeal::Key key = benchKey();
    measure(state, Opening, RawOutput::Fresh, [&] {
        auto opened = AudioSeal::open(sealedText(), key);
        if (!opened.ok())
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(opened);
    });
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
    const QString sealed = dir.filePath("mic.nlta");
    FileAnchor anchor;
    anchor.prepare = [&] {
        QFile::remove(sealed);
        syncFolder(dir.path());
    };
    anchor.disk = [&] { return diskSeconds(dir.filePath("disk-anchor"), sealedText()); };
    measure(
        state, Sealing, RawOutput::Direct,
        [&] {
            if (!AudioSeal::sealFile(plain, sealed, key, AudioSeal::standardChunkSize).ok())
                state.SkipWithError("sealFile failed");
        },
        anchor);
}
BENCHMARK(BM_SealFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnsealFile(benchmark::State& state)
{
    const AudioSeal::Key key = benchKey();
    QTemporaryDir dir;
    const QString sealed = dir.filePath("mic.nlta");
    QFile f(sealed);
    f.open(QIODevice::WriteOnly);
    f.write(sealedText());
    f.close();
    measure(state, Opening, RawOutput::Direct, [&] {
        if (!AudioSeal::unsealFile(sealed, dir.filePath("mic.caf"), key).ok())
            state.SkipWithError("unsealFile failed");
    });
}
BENCHMARK(BM_UnsealFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
