#pragma once
// A model file left in a Models folder as a finished download of its published row leaves it: fetched
// by the model store from the tests' loopback server (which this process trusts), then its marker made
// to record the row's own hash, as the download of the published file would have. The app reading that
// folder takes the model as ready, whatever address its settings give for the row.

#include "nalto/files/model_store.h"

#include "download_bytes.h"
#include "https_server.h"
#include "served_models.h"

#include <QFile>
#include <QTest>

#include <optional>

namespace testsupport {

// Empty when the model is installed; else what went wrong. Waits on this thread's event loop.
inline QString installModel(HttpsServer& server, const QString& modelsFolder, const ModelRow& row, const QByteArray& body)
{
    ServedFile served;
    served.body = body;
    server.serve(row.files.front().url.path(), served);
    platform::download::DownloadOptions options;
    options.tls = server.tlsConfiguration();
    ModelStore modelStore(modelsFolder, options);
    ModelRow fetched = servedRow(row, body);
    fetched.files.front().url = server.url(row.files.front().url.path());
    std::optional<ModelStore::Status> done;
    modelStore.download(fetched, {}, {}, [&](ModelStore::Status status) { done = std::move(status); });
    if (!QTest::qWaitFor([&] { return done.has_value(); }, 600000))
        return QStringLiteral("The model's download did not end.");
    if (!done->ok())
        return done->error().description();
    if (row.files.front().sha256) {
        QFile marker(modelStore.folder(row) + "/.ready");
        if (!marker.open(QIODevice::ReadOnly))
            return QStringLiteral("The model's marker could not be read.");
        QByteArray text = marker.readAll();
        marker.close();
        text.replace(sha256Hex(body), *row.files.front().sha256);
        if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate) || marker.write(text) != text.size())
            return QStringLiteral("The model's marker could not be written.");
    }
    return modelStore.isReady(row) ? QString() : QStringLiteral("The installed model is not ready.");
}

} // namespace testsupport
