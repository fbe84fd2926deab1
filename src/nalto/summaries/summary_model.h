#pragma once
// The summary model the user chose, whether it is on the computer, how far its download has come and
// which model a summary or on-screen run uses now. A main-thread QObject: each property has a change
// signal, and assigning an equal value notifies nobody.
//
// Files live in the data root's Models folder. An entry's files come from its repository on the model
// hub at a pinned revision into "models--<owner>--<name>/snapshots/<revision>/", fetched by the model
// store, 8 at a time, each checked against the SHA-256 its row pins (an entry with a file whose hash is
// not pinned is never fetched). Once every file passed, a ready marker is written in the Models
// folder ("summary-model.ready" for the Light model, "summary-model-<id>.ready" for the others) holding
// the snapshot folder's path. The hub's base address is the setting "summaryModelsBaseURL".
//
// Settings: "summaryModel" (the chosen id), "summaryModelFallback" (an installed entry used until the
// chosen one is ready) and "summariesEnabled". Deleting files (remove, a switch away from an entry that
// was not installed, the start-up clean-up of abandoned downloads) runs on a worker thread; the state
// changes at once, and a download of an entry waits until the entry's deletion has ended.

#include "nalto/files/model_store.h"
#include "nalto/summaries/local_model.h"
#include "nalto/summaries/summarizer.h"
#include "platform/download/downloader.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>
#include <vector>

namespace platform {
class UserDefaults;
}

// Where an entry's files come from: a hub repository at a pinned revision and the files taken from it.
struct ModelRepository {
    struct File {
        QString name;                     // its path in the repository, and its name in the snapshot folder
        std::optional<qint64> size;       // bytes, when published
        std::optional<QByteArray> sha256; // lower-case hex; a file without one is never fetched
        QString revision;                 // where it is taken from when not the repository's revision
    };
    QString repo;     // "owner/name"
    QString revision; // a 40-digit lower-case hexadecimal commit id
    QList<File> files;
    QString modelFile;     // the GGUF file the runner loads, one of `files`
    QString projectorFile; // the vision projector, one of `files`; empty when there is none
};

class SummaryModel : public QObject {
    Q_OBJECT
public:
    struct State {
        enum class Kind { downloading, failed, absent, ready };
        Kind kind = Kind::absent;
        double fraction = 0;  // downloading: the completed part
        QString message;      // failed: the error's sentence
        bool operator==(const State&) const = default;

        static State downloading(double fraction) { return {Kind::downloading, fraction, {}}; }
        static State failed(QString message) { return {Kind::failed, 0, std::move(message)}; }
        static State absent() { return {}; }
        static State ready() { return {Kind::ready, 0, {}}; }
    };

    struct Environment {
        QString modelsFolder;                   // the data root's Models folder in the app
        platform::UserDefaults* defaults = nullptr;
        // The repository of each entry; the app's published table by default.
        std::function<std::optional<ModelRepository>(const LocalModel&)> repository = &SummaryModel::publishedRepository;
        std::uint64_t physicalMemory = LocalModel::physicalMemory();
        platform::download::DownloadOptions download; // its parallel count is set to 8
    };

    // Builds the state from the settings and what is on disk, and starts the clean-up of abandoned
    // downloads.
    explicit SummaryModel(Environment environment, QObject* parent = nullptr);
    // Cancels a running download and waits for the deletions that run.
    ~SummaryModel() override;

    const LocalModel& selected() const { return m_selected; }
    const State& state() const { return m_state; }
    const std::vector<LocalModel>& installed() const { return m_installed; }
    const std::optional<LocalModel>& fallback() const { return m_fallback; }
    bool downloadRunning() const { return m_download != nullptr; }

    // Called after each successful download, on the main thread.
    std::function<void()> onReady;

    // Starts downloading the selected entry unless a download runs or it is ready.
    void download();
    // Cancels the running download; its task resets the state when it ends.
    void cancelDownload();
    // Makes `entry` the choice, and downloads it when `download` is true.
    void select(const LocalModel& entry, bool download);
    // Deletes the entry's files (on a worker) and forgets it.
    void remove(const LocalModel& entry);

    // The model a run would use now: the selected entry when installed, else the installed fallback,
    // else the largest installed entry.
    std::optional<LocalModel> modelInUse() const;
    bool hasModelInUse() const { return modelInUse().has_value(); }
    // The snapshot folder of the entry's files, or none when it has no ready marker.
    std::optional<QString> directory(const LocalModel& entry) const;
    // The same in the Models folder given, with the published repositories; reads only.
    static std::optional<QString> directory(const QString& modelsFolder, const LocalModel& entry);
    bool isInstalled(const LocalModel& entry) const;
    // The entry's folder and the files its repository names there, or none when it has no ready marker.
    std::optional<ModelFiles> files(const LocalModel& entry) const;
    // A summarizer over the model in use, or none.
    std::unique_ptr<Summarizer> summarizer() const;

    // The ready marker of an entry.
    QString readyMarkerPath(const LocalModel& entry) const;
    static QString readyMarkerPath(const QString& modelsFolder, const LocalModel& entry);
    // Whether a deletion of the entry's files is under way.
    bool deleting(const QString& id) const;

    // The catalogue entry's repository from the published models table (nalto/files/published_models.h);
    // none for an entry the table does not hold.
    static std::optional<ModelRepository> publishedRepository(const LocalModel& entry);
    // "owner/name" as the folder name "models--owner--name"; none for a text that is no repository id.
    static std::optional<QString> repositoryFolderName(const QString& repo);

signals:
    void selectedChanged();
    void stateChanged();
    void installedChanged();
    void fallbackChanged();
    void deletionFinished(const QString& id);

private:
    static std::optional<QString> directoryOf(
        const QString& modelsFolder, const LocalModel& entry,
        const std::function<std::optional<ModelRepository>(const LocalModel&)>& repositoryOf);

    struct Task;
    struct DownloadTask;

    void setSelected(const LocalModel& entry);
    void setState(const State& state);
    void setInstalled(std::vector<LocalModel> installed);
    void setFallback(const std::optional<LocalModel>& fallback);
    bool contains(const LocalModel& entry) const;

    // Starts the deletion of the entry's files on a worker; the task ends when it has.
    void deleteOnWorker(const LocalModel& entry, std::shared_ptr<Task> task);
    static void deleteFiles(const QString& modelsFolder, const QString& marker, const std::optional<ModelRepository>& repository);
    void runDownload(std::shared_ptr<DownloadTask> task, std::shared_ptr<Task> pending);
    void fetch(std::shared_ptr<DownloadTask> task);
    void downloadFailed(const std::shared_ptr<DownloadTask>& task, const QString& message, bool cancelled);
    void finishDownload(const std::shared_ptr<DownloadTask>& task);

    Environment m_env;
    LocalModel m_selected;
    State m_state;
    std::vector<LocalModel> m_installed;
    std::optional<LocalModel> m_fallback;
    std::shared_ptr<DownloadTask> m_download;
    std::optional<QUuid> m_downloadID;
    std::map<QString, std::shared_ptr<Task>> m_deletions;
    std::set<std::shared_ptr<DownloadTask>> m_running; // every download whose task has not ended
    std::vector<std::thread> m_workers;
};
