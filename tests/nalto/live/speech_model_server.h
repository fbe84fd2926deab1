#pragma once
// The two Whisper models of the app (the one that transcribes after the call and the live one) served by
// a model server on loopback at the published table's addresses, with small bodies of their own in
// place of the real files, and the speech models' preparation over them as the app builds it: the app's
// inventory over a Models folder in the test's root, which trusts the server. Every request for a
// model's file is counted.

#include "nalto/files/published_models.h"
#include "nalto/live/live_models.h"
#include "nalto/transcription/whisper_speech.h"

#include "download_bytes.h"
#include "https_server.h"
#include "served_models.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace livetest {

class SpeechModelServer {
public:
    // False (after a test failure) when the server could not start.
    bool start()
    {
        QString message;
        if (!server.start(&message)) {
            ADD_FAILURE() << qPrintable(message);
            return false;
        }
        served.use(QStringLiteral("whisper-large-v3-turbo"), postCallBody);
        served.use(QStringLiteral("whisper-base"), liveBody);
        postCallRow = WhisperModels::modelRow(server.url(QStringLiteral("/")));
        liveRow = WhisperModels::modelRow(server.url(QStringLiteral("/")), QStringLiteral("base"));
        serve(postCallRow, postCallBody);
        serve(liveRow, liveBody);
        folder = testsupport::freshDir(QStringLiteral("Models"));
        return true;
    }

    testsupport::ServedFile& file(const ModelRow& row) { return server.file(row.files.front().url.path()); }
    int requestsFor(const ModelRow& row) { return m_requests[row.files.front().url.path()]; }

    // The target of a row as the app makes it: Whisper's modules over the row, the app's inventory, and
    // the published table's name and size of the model.
    LiveModels::Target target(const ModelRow& row, bool liveOnly)
    {
        auto modules = std::make_shared<WhisperModules>(folder, row, 1);
        platform::download::DownloadOptions options;
        options.tls = server.tlsConfiguration();
        auto inventory = std::make_shared<ModelInventory>(
            folder,
            [modules](const Locale& locale) { return modules->assets({AnalyzerModuleKind::speech, locale, false}).row; },
            ModelInventory::defaultMaximum, options);
        LiveModels::Target made{modules, inventory, liveOnly};
        if (const std::optional<PublishedModels::Model> published = PublishedModels::find(row.id)) {
            made.name = published->name;
            made.size = PublishedModels::sizeText(PublishedModels::size(*published));
        }
        return made;
    }

    // The preparation of both models, the post-call one first, over `gate`.
    std::unique_ptr<LiveModels> make(AsyncGate& gate)
    {
        LiveModels::Installer installer;
        installer.targets = {target(postCallRow, false), target(liveRow, true)};
        installer.enabledLocales = [] { return std::vector<Locale>(); };
        installer.gate = &gate;
        installer.region = [] { return std::optional<QString>(QStringLiteral("US")); };
        return std::make_unique<LiveModels>(installer);
    }

    testsupport::HttpsServer server;
    testsupport::ServedModels served;
    const QByteArray postCallBody = testsupport::randomBytes(3 << 20, 11);
    const QByteArray liveBody = testsupport::randomBytes(1 << 20, 12);
    ModelRow postCallRow;
    ModelRow liveRow;
    QString folder;

private:
    void serve(const ModelRow& row, const QByteArray& body)
    {
        testsupport::ServedFile served;
        served.body = body;
        served.onRequest = [this, path = row.files.front().url.path()](const testsupport::ServedRequest&,
                                                                       testsupport::ServedFile&) { ++m_requests[path]; };
        server.serve(row.files.front().url.path(), served);
    }

    std::map<QString, int> m_requests;
};

} // namespace livetest
