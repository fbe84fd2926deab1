#include "nalto/transcription/parakeet_models.h"

#include "base/log.h"
#include "nalto/files/data_directory.h"
#include "nalto/files/published_models.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"

#include <QEventLoop>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace ParakeetModels {
namespace {

// Parakeet TDT 0.6B v3 in the speech engine's ggml format, as its maintainers converted it (the one
// conversion published for the engine version we build); English is among its languages. Its
// address, size and SHA-256 are the published models table's.
const QString kModelId = QStringLiteral("parakeet-tdt-0.6b-v3");

} // namespace

int engineThreads()
{
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}

ModelRow modelRow(const QUrl& base)
{
    return PublishedModels::row(base, kModelId);
}

Source appSource(const platform::UserDefaults& defaults)
{
    return {DataDirectory::modelsURL(), modelRow(AppSettings::parakeetModelsBaseURL(defaults)), {}};
}

QString modelPath(const Source& source)
{
    return ModelStore(source.modelsFolder).path(source.row, source.row.files.front());
}

bool isReady(const platform::UserDefaults& defaults)
{
    const Source source = appSource(defaults);
    return ModelStore(source.modelsFolder).isReady(source.row);
}

ModelStore::Status makeAvailable(const Source& source, std::stop_token stop, ModelStore::ProgressHandler progress)
{
    // One download at a time in the process. A caller told to stop while it waits for its turn leaves
    // at once: a quitting app would otherwise wait for someone else's download to end first.
    // Never destroyed, like the process's downloader: a thread still waiting here as the process exits
    // must not meet a destroyed lock.
    struct Turn {
        std::mutex lock;
        std::condition_variable_any free;
        bool taken = false; // under lock
    };
    static Turn* const turn = new Turn;
    {
        std::unique_lock held(turn->lock);
        if (!turn->free.wait(held, stop, [] { return !turn->taken; }))
            return brisko::fail(ModelError{platform::download::DownloadError{
                platform::download::DownloadError::Kind::cancelled, QObject::tr("The download was cancelled.")}});
        turn->taken = true;
    }
    const auto endTurn = qScopeGuard([] {
        {
            std::lock_guard held(turn->lock);
            turn->taken = false;
        }
        turn->free.notify_all();
    });
    ModelStore::Status status;
    const std::unique_ptr<QThread> thread(QThread::create([&] {
        ModelStore store(source.modelsFolder, source.options);
        QEventLoop loop;
        bool ended = false;
        store.download(source.row, stop, progress, [&](ModelStore::Status result) {
            status = std::move(result);
            ended = true;
            loop.quit();
        });
        if (!ended)
            loop.exec();
    }));
    thread->setObjectName(QStringLiteral("app.nalto.parakeet-download"));
    thread->start();
    thread->wait();
    return status;
}

namespace {

// The process's one downloader, made on first use (safely across threads). It lives as long as the
// process: never destroyed, so a download still running when the app quits is left as it is.
Downloader& processDownloader()
{
    static Downloader* const downloader = new Downloader;
    return *downloader;
}

} // namespace

void downloadIfNeeded(const platform::UserDefaults& defaults)
{
    processDownloader().download(appSource(defaults));
}

bool isDownloading()
{
    return processDownloader().downloading();
}

Downloader::Downloader(Report report)
    : m_report(std::move(report))
    , m_queue(QStringLiteral("app.nalto.parakeet-models"))
{
}

Downloader::~Downloader()
{
    m_stop.request_stop();
    std::thread worker;
    m_queue.sync([&] { worker = std::move(m_worker); });
    if (worker.joinable())
        worker.join();
}

void Downloader::download(Source source)
{
    m_queue.post([this, source = std::move(source)]() mutable {
        if (m_downloading)
            return;
        if (ModelStore(source.modelsFolder).isReady(source.row))
            return;
        m_downloading = true;
        m_worker = std::thread([this, source = std::move(source), stop = m_stop.get_token()] {
            ModelStore::Status status = makeAvailable(source, stop);
            m_queue.post([this, status = std::move(status)] { finish(status); });
        });
    });
}

bool Downloader::downloading()
{
    bool running = false;
    m_queue.sync([&] { running = m_downloading; });
    return running;
}

void Downloader::finish(ModelStore::Status status)
{
    // Posting this was the worker's last act, so it ends now; joined here, not left for the next
    // download or the destructor (the process's own downloader is never destroyed).
    if (m_worker.joinable())
        m_worker.join();
    if (m_report)
        m_report(status);
    else if (status)
        qCInfo(Log::transcription(), "Parakeet models downloaded; English meetings use them from now on");
    else
        qCCritical(Log::transcription(), "Parakeet download failed, English stays on Whisper: %s",
                   qUtf8Printable(status.error().description()));
    m_downloading = false;
}

QString LoadError::description() const
{
    if (const auto* error = std::get_if<ModelError>(&cause))
        return error->description();
    return QString::fromStdString(std::get<platform::speech::Error>(cause).message);
}

} // namespace ParakeetModels
