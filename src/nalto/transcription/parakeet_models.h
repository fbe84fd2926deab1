#pragma once
// The Parakeet speech model that transcribes English meetings, and the three things the app needs of
// it: whether it is ready, a background download that runs at most once at a time, and a loader that
// loads the recogniser once per pipeline run and hands it out.
//
// The model is kept by the ModelStore in the data root's Models folder, under the row below (its base
// address is the setting AppSettings::parakeetModelsBaseURL). Ready means the store's checked marker,
// never files that merely exist. Every line logged here goes to the transcription category.

#include "base/result.h"
#include "base/serial_queue.h"
#include "nalto/files/model_store.h"
#include "platform/download/downloader.h"
#include "platform/speech/parakeet_model.h"
#include "platform/speech/speech_engine.h"

#include <QFile>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <variant>

namespace platform {
class UserDefaults;
}

namespace ParakeetModels {

// The speech engine's threads for one decode: the processor's cores, at most 4.
int engineThreads();

// The model's row below `base`, from the published models table.
ModelRow modelRow(const QUrl& base);

// Where the model is kept and where it is fetched from.
struct Source {
    QString modelsFolder; // the Models folder
    ModelRow row;
    platform::download::DownloadOptions options;
};

// The app's source: the data root's Models folder, the row under the base address stored in
// `defaults`, the download defaults. Read afresh at each call.
Source appSource(const platform::UserDefaults& defaults);

// The path of the model file in the source's folder.
QString modelPath(const Source& source);

// True when the model is ready in the app's Models folder. Asked afresh each time, never cached; it
// loads and fetches nothing.
bool isReady(const platform::UserDefaults& defaults);

// Starts the process's one download of the model in the background and returns at once. Never
// fails: the outcome is logged. Nothing happens while that download runs or when the model is ready.
void downloadIfNeeded(const platform::UserDefaults& defaults);

// True while the process's download runs.
bool isDownloading();

// Downloads the model into the source's folder unless it is ready, and blocks the calling thread
// until the end (so not for the main thread). The transfer runs on a thread of its own with an event
// loop, so the caller needs none; `progress` is called on that thread. Downloads made through here run
// one at a time in the process, so two never write the same files; a caller whose `stop` is asked
// while it waits for its turn gets a cancelled download at once.
ModelStore::Status makeAvailable(const Source& source, std::stop_token stop = {},
                                 ModelStore::ProgressHandler progress = {});

// A serialised object (its state is touched only on its own queue) that downloads a model in the
// background: the process keeps one for the Parakeet model (downloadIfNeeded), made on first use, and
// one for the voice detector (VoiceGate); others download from a source of their own.
class Downloader {
public:
    // Tells how a download ended, on the downloader's queue.
    using Report = std::function<void(const ModelStore::Status& status)>;

    // Without `report`, the end is told with the Parakeet lines below.
    explicit Downloader(Report report = {});
    // Cancels a running download (its partial stays for the next one) and waits for its end.
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // Returns at once. On the queue, in one step: nothing while a download runs or when the model is
    // ready in `source`; otherwise marks the download running and starts it from `source`. Its end is
    // reported (by default "Parakeet models downloaded; …" or "Parakeet download failed, …" with the
    // failure's sentence), then the mark is cleared.
    void download(Source source);
    // Whether a download runs, read on the queue (after every download() called before it).
    bool downloading();

private:
    void finish(ModelStore::Status status);

    Report m_report;
    std::stop_source m_stop;
    // Touched only on m_queue.
    bool m_downloading = false;
    std::thread m_worker;
    SerialQueue m_queue; // last, so it ends first: the jobs it still holds find the fields above
};

// Why the recogniser could not be had: the model could not be made available, or the speech engine
// refused it. Each keeps its own sentence.
struct LoadError {
    std::variant<ModelError, platform::speech::Error> cause;
    QString description() const;
};

// Loads the recogniser once and hands out that one: a pipeline run makes one loader and gives it to
// each of its transcribers, so the recogniser is loaded at most once per run and let go with the run.
// One caller inside at a time (a call that arrives while another loads waits for it and gets its
// recogniser). An error stores nothing, so the next call starts again.
template <typename Recogniser>
class BasicLoader {
public:
    using LoadFunction = std::function<brisko::Result<Recogniser, platform::speech::Error>(const std::string& path)>;

    BasicLoader(Source source, LoadFunction load) : m_source(std::move(source)), m_load(std::move(load)) {}

    // Blocks while the model is downloaded (when it is not ready) and loaded; not for the main thread.
    brisko::Result<std::shared_ptr<Recogniser>, LoadError> load(std::stop_token stop = {})
    {
        std::lock_guard guard(m_lock);
        if (m_loaded)
            return m_loaded;
        if (ModelStore::Status available = makeAvailable(m_source, stop); !available)
            return brisko::fail(LoadError{available.error()});
        auto loaded = m_load(QFile::encodeName(modelPath(m_source)).toStdString());
        if (!loaded)
            return brisko::fail(LoadError{loaded.error()});
        m_loaded = std::make_shared<Recogniser>(std::move(loaded).value());
        return m_loaded;
    }

private:
    const Source m_source;
    const LoadFunction m_load;
    std::mutex m_lock;
    std::shared_ptr<Recogniser> m_loaded; // under m_lock
};

// The app's loader, over the speech engine's Parakeet recogniser.
using Loader = BasicLoader<platform::speech::ParakeetModel>;
inline Loader makeLoader(const platform::UserDefaults& defaults)
{
    return Loader(appSource(defaults), &platform::speech::ParakeetModel::load);
}

} // namespace ParakeetModels
