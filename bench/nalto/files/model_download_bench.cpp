// Fetching a model: a file served over TLS on loopback is downloaded into the Models folder, checked
// against its SHA-256, flushed to disk and marked ready. The check is made on the bytes as they are
// written, so the whole download reads about as many bytes as the file holds (the socket's); a check
// that read the file back would double it. Reported: the file's throughput in MB/s and
// "read_per_byte", the bytes the process read (/proc/self/io "rchar") over the file's size (goal:
// below 1.5, about 1).
// Two anchors, the same bytes moved the plainest way: BareRead reads them from the same server with a
// blocking TLS socket and nothing else (no HTTP client, no file, no hash); BareWrite writes them to a
// file beside the Models folder and flushes it to disk. A download cannot beat either: on a disk
// slower than the network, BareWrite is its ceiling. DownloadAndCheckAModelInMemory has its Models
// folder on a tmpfs (/dev/shm), which takes the disk out: that is the downloader's own speed (goal:
// at least 200 MB/s, so that a user's link is the only limit).
// The server answers on a thread of its own, as a server on another machine would: on the main
// thread it would take that thread's time from the download it serves.
// NALTO_BENCH_SMALL=1 serves 4 MB instead of 256 MB (the smoke run).

#include "nalto/files/model_store.h"

#include "download_bytes.h"
#include "https_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

qint64 bytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    qint64 value = 0;
    while (io >> key >> value) {
        if (key == "rchar:")
            return value;
    }
    return 0;
}

// The file both benchmarks fetch, on one server for the whole run (made once: hashing it takes
// seconds), which lives on its own thread.
struct Served {
    qint64 size = 0;
    QByteArray body;
    QByteArray sha256;
    QThread thread;
    std::unique_ptr<testsupport::HttpsServer> server;
    QUrl url;
    QSslConfiguration tls;
    QString failure; // why the server could not start; empty when it did
};

Served& served()
{
    static Served* made = [] {
        int argc = 1;
        static char name[] = "model_download_bench";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        auto* s = new Served;
        s->size = std::getenv("NALTO_BENCH_SMALL") ? (qint64(4) << 20) : (qint64(256) << 20);
        const QByteArray body = testsupport::randomBytes(s->size, 11);
        s->body = body;
        s->sha256 = testsupport::sha256Hex(body);
        s->thread.start();
        auto* context = new QObject;
        context->moveToThread(&s->thread);
        QMetaObject::invokeMethod(context, [s, body, context] {
            s->server = std::make_unique<testsupport::HttpsServer>();
            if (s->server->start(&s->failure)) {
                testsupport::ServedFile file;
                file.body = body;
                s->server->serve(QStringLiteral("/model.bin"), file);
                s->url = s->server->url(QStringLiteral("/model.bin"));
                s->tls = s->server->tlsConfiguration();
            }
            delete context;
        }, Qt::BlockingQueuedConnection);
        return s;
    }();
    return *made;
}

void reportThroughput(benchmark::State& state, qint64 size, qint64 nanoseconds)
{
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["MB_per_s"] = nanoseconds > 0 ? double(state.iterations() * size) * 1e3 / double(nanoseconds) : 0;
}

// Downloads the model into a Models folder made under `base`.
void downloadAndCheck(benchmark::State& state, const QString& base)
{
    Served& s = served();
    if (!s.failure.isEmpty()) {
        state.SkipWithError(qPrintable(s.failure));
        return;
    }
    const ModelRow row{QStringLiteral("bench-model"),
                       {ModelFile{QStringLiteral("model.bin"), s.url, s.size, s.sha256}}};
    QTemporaryDir folder(base + QStringLiteral("/model_download_bench-XXXXXX"));
    if (!folder.isValid()) {
        state.SkipWithError(qPrintable(QStringLiteral("no folder could be made in ") + base));
        return;
    }
    platform::download::DownloadOptions options;
    options.tls = s.tls;

    double readPerByte = 0;
    qint64 nanoseconds = 0;
    for (auto _ : state) {
        ModelStore store(folder.path(), options);
        if (!store.remove(row)) {
            state.SkipWithError("the model's folder could not be emptied");
            return;
        }
        const qint64 before = bytesRead();
        QElapsedTimer clock;
        clock.start();
        bool ok = false;
        QEventLoop loop;
        store.download(row, {}, {}, [&](ModelStore::Status status) {
            ok = status.ok();
            loop.quit();
        });
        loop.exec();
        nanoseconds += clock.nsecsElapsed();
        readPerByte = double(bytesRead() - before) / double(s.size);
        if (!ok || !store.isReady(row)) {
            state.SkipWithError("the download failed");
            return;
        }
    }
    reportThroughput(state, s.size, nanoseconds);
    state.counters["read_per_byte"] = readPerByte;
}

void BM_DownloadAndCheckAModel(benchmark::State& state)
{
    downloadAndCheck(state, QDir::tempPath());
}
BENCHMARK(BM_DownloadAndCheckAModel)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DownloadAndCheckAModelInMemory(benchmark::State& state)
{
    downloadAndCheck(state, QStringLiteral("/dev/shm"));
}
BENCHMARK(BM_DownloadAndCheckAModelInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// Writes the file's bytes in pieces of 1 MiB to a new file beside the Models folder and flushes it to
// disk, as the download does with what it receives.
void BM_BareWrite(benchmark::State& state)
{
    Served& s = served();
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/model_download_bench-XXXXXX"));
    qint64 nanoseconds = 0;
    for (auto _ : state) {
        QFile file(folder.filePath(QStringLiteral("model.bin")));
        QElapsedTimer clock;
        clock.start();
        bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
        for (qint64 at = 0; ok && at < s.size; at += qint64(1) << 20) {
            const qint64 length = std::min(qint64(1) << 20, s.size - at);
            ok = file.write(s.body.constData() + at, length) == length;
        }
        ok = ok && ::fsync(file.handle()) == 0;
        file.close();
        nanoseconds += clock.nsecsElapsed();
        if (!ok) {
            state.SkipWithError("the file could not be written");
            return;
        }
        file.remove();
    }
    reportThroughput(state, s.size, nanoseconds);
}
BENCHMARK(BM_BareWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// Asks for the file over TLS and reads the answer to its end, blocking; the bytes of
// the body, or -1 when the connection or the answer failed.
qint64 readWhole(const QUrl& url, const QSslConfiguration& tls)
{
    QSslSocket socket;
    socket.setSslConfiguration(tls);
    socket.connectToHostEncrypted(url.host(), quint16(url.port()));
    if (!socket.waitForEncrypted(30000))
        return -1;
    socket.write("GET " + url.path().toUtf8() + " HTTP/1.1\r\nHost: " + url.host().toUtf8()
                 + "\r\nAccept-Encoding: identity\r\n\r\n");
    QByteArray head;
    qint64 length = -1;
    qint64 body = 0;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    while (length < 0 || body < length) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(30000))
            return -1;
        const qint64 got = socket.read(buffer.data(), buffer.size());
        if (got < 0)
            return -1;
        if (length >= 0) {
            body += got;
            continue;
        }
        head.append(buffer.constData(), got);
        const qsizetype end = head.indexOf("\r\n\r\n");
        if (end < 0)
            continue;
        const qsizetype at = head.toLower().indexOf("content-length:");
        if (at < 0 || at > end)
            return -1;
        length = head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
        body = head.size() - end - 4;
    }
    return body;
}

void BM_BareRead(benchmark::State& state)
{
    Served& s = served();
    if (!s.failure.isEmpty()) {
        state.SkipWithError(qPrintable(s.failure));
        return;
    }
    qint64 nanoseconds = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const qint64 read = readWhole(s.url, s.tls);
        nanoseconds += clock.nsecsElapsed();
        if (read != s.size) {
            state.SkipWithError("the bare read did not get the whole file");
            return;
        }
    }
    reportThroughput(state, s.size, nanoseconds);
}
BENCHMARK(BM_BareRead)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
