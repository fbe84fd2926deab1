// Fetching a model: a file served over TLS on loopback is downloaded into the Models folder, checked
// against its SHA-256 and marked ready. The check is made on the bytes as they are written, so the
// whole download reads about as many bytes as the file holds (the socket's); a check that read the
// file back would double it. Reported: the file's throughput and "read_per_byte", the bytes the
// process read (/proc/self/io "rchar") over the file's size (goal: below 1.5, about 1).

#include "nalto/files/model_store.h"

#include "download_bytes.h"
#include "https_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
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

void BM_DownloadAndCheckAModel(benchmark::State& state)
{
    int argc = 1;
    char name[] = "model_download_bench";
    char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;

    const qint64 size = std::getenv("NALTO_BENCH_SMALL") ? (qint64(4) << 20) : (qint64(256) << 20);
    const QByteArray body = testsupport::randomBytes(size, 11);
    testsupport::HttpsServer server;
    QString message;
    if (!server.start(&message)) {
        state.SkipWithError(qPrintable(message));
        return;
    }
    testsupport::ServedFile served;
    served.body = body;
    server.serve(QStringLiteral("/model.bin"), served);
    const ModelRow row{QStringLiteral("bench-model"),
                       {ModelFile{QStringLiteral("model.bin"), server.url(QStringLiteral("/model.bin")), size,
                                  testsupport::sha256Hex(body)}}};
    QTemporaryDir folder;
    platform::download::DownloadOptions options;
    options.tls = server.tlsConfiguration();

    double readPerByte = 0;
    for (auto _ : state) {
        ModelStore store(folder.path(), options);
        if (!store.remove(row)) {
            state.SkipWithError("the model's folder could not be emptied");
            return;
        }
        const qint64 before = bytesRead();
        bool ok = false;
        QEventLoop loop;
        store.download(row, {}, {}, [&](ModelStore::Status status) {
            ok = status.ok();
            loop.quit();
        });
        loop.exec();
        readPerByte = double(bytesRead() - before) / double(size);
        if (!ok || !store.isReady(row)) {
            state.SkipWithError("the download failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["read_per_byte"] = readPerByte;
}
BENCHMARK(BM_DownloadAndCheckAModel)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
