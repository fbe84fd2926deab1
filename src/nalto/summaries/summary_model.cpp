#include "nalto/summaries/summary_model.h"

#include "base/log.h"
#include "nalto/files/file_ops.h"
#include "nalto/files/published_models.h"
#include "nalto/summaries/llama_summarizer.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <set>

namespace {

const QString kSummaryModel = AppSettings::Key::summaryModel;
const QString kFallback = AppSettings::Key::summaryModelFallback;

bool isRevision(const QString& revision)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{40}$"));
    return pattern.match(revision).hasMatch();
}

// A revision or branch name a file may be taken at: one path segment of the hub's.
bool isReference(const QString& revision)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
    return pattern.match(revision).hasMatch() && !revision.contains(QStringLiteral(".."));
}

} // namespace

// Work that others may wait for: what waits runs on the main thread once it has ended.
struct SummaryModel::Task {
    bool finished = false;
    std::vector<std::function<void()>> then;

    void whenDone(std::function<void()> next)
    {
        if (finished)
            next();
        else
            then.push_back(std::move(next));
    }
    void finish()
    {
        finished = true;
        auto waiting = std::move(then);
        then.clear();
        for (auto& next : waiting)
            next();
    }
};

struct SummaryModel::DownloadTask : Task {
    QUuid id;
    LocalModel model;
    std::stop_source stop;
    std::shared_ptr<ModelStore> store;
};

std::optional<ModelRepository> SummaryModel::publishedRepository(const LocalModel& entry)
{
    const std::optional<PublishedModels::Model> published = PublishedModels::find(entry.id);
    if (!published)
        return std::nullopt;
    const std::optional<PublishedModels::HubPath> model = PublishedModels::hubPath(published->model.path);
    if (!model)
        return std::nullopt;
    ModelRepository repository{model->repository, model->revision, {}, model->file, {}};
    repository.files.append({model->file, published->model.size, published->model.sha256, {}});
    if (published->projector) {
        const std::optional<PublishedModels::HubPath> projector = PublishedModels::hubPath(published->projector->path);
        if (!projector || projector->repository != model->repository)
            return std::nullopt;
        repository.files.append({projector->file, published->projector->size, published->projector->sha256,
                                 projector->revision == model->revision ? QString() : projector->revision});
        repository.projectorFile = projector->file;
    }
    return repository;
}

std::optional<QString> SummaryModel::repositoryFolderName(const QString& repo)
{
    // The hub's ids: an owner and a name of letters, digits, ".", "_" and "-", neither "--" nor "..".
    static const QRegularExpression pattern(QStringLiteral("^([A-Za-z0-9][A-Za-z0-9._-]*)/([A-Za-z0-9][A-Za-z0-9._-]*)$"));
    const auto match = pattern.match(repo);
    if (!match.hasMatch() || repo.contains(QStringLiteral("--")) || repo.contains(QStringLiteral("..")))
        return std::nullopt;
    return QStringLiteral("models--") + match.captured(1) + QStringLiteral("--") + match.captured(2);
}

SummaryModel::SummaryModel(Environment environment, QObject* parent) : QObject(parent), m_env(std::move(environment))
{
    m_env.download.parallel = 8;
    platform::UserDefaults& defaults = *m_env.defaults;
    const auto& catalogue = LocalModel::all();

    std::vector<LocalModel> installed;
    for (const LocalModel& entry : catalogue)
        if (isInstalled(entry))
            installed.push_back(entry);

    const auto stored = AppSettings::summaryModel(defaults);
    if (!stored || stored->isEmpty()) {
        const bool lightInstalled = std::find(installed.begin(), installed.end(), catalogue.front()) != installed.end();
        if (AppSettings::summariesEnabled(defaults) || lightInstalled)
            defaults.set(kSummaryModel, catalogue.front().id);
    }
    m_installed = std::move(installed);
    m_selected =
        LocalModel::model(AppSettings::summaryModel(defaults)).value_or(LocalModel::recommended(m_env.physicalMemory));

    std::optional<LocalModel> fallback = LocalModel::model(AppSettings::summaryModelFallback(defaults));
    if (fallback && !contains(*fallback))
        fallback.reset();
    m_fallback = fallback;
    if (m_fallback)
        defaults.set(kFallback, m_fallback->id);
    else
        defaults.remove(kFallback);

    if (contains(m_selected))
        m_state = State::ready();

    // What an abandoned download left: files of entries that are neither installed nor chosen.
    for (const LocalModel& entry : catalogue) {
        if (contains(entry) || entry == m_selected || QFileInfo::exists(readyMarkerPath(entry)))
            continue;
        auto task = std::make_shared<Task>();
        m_deletions[entry.id] = task;
        deleteOnWorker(entry, task);
    }
}

SummaryModel::~SummaryModel()
{
    // Running downloads end here with their stores (their partial files stay for the next start).
    for (const auto& task : m_running) {
        task->stop.request_stop();
        task->store.reset();
    }
    m_running.clear();
    for (std::thread& worker : m_workers)
        worker.join();
}

QString SummaryModel::readyMarkerPath(const LocalModel& entry) const
{
    return readyMarkerPath(m_env.modelsFolder, entry);
}

QString SummaryModel::readyMarkerPath(const QString& modelsFolder, const LocalModel& entry)
{
    if (entry.id == LocalModel::all().front().id)
        return modelsFolder + QStringLiteral("/summary-model.ready");
    return modelsFolder + QStringLiteral("/summary-model-") + entry.id + QStringLiteral(".ready");
}

bool SummaryModel::contains(const LocalModel& entry) const
{
    return std::find(m_installed.begin(), m_installed.end(), entry) != m_installed.end();
}

std::optional<QString> SummaryModel::directory(const LocalModel& entry) const
{
    return directoryOf(m_env.modelsFolder, entry, m_env.repository);
}

std::optional<QString> SummaryModel::directory(const QString& modelsFolder, const LocalModel& entry)
{
    return directoryOf(modelsFolder, entry, &SummaryModel::publishedRepository);
}

std::optional<QString> SummaryModel::directoryOf(
    const QString& modelsFolder, const LocalModel& entry,
    const std::function<std::optional<ModelRepository>(const LocalModel&)>& repositoryOf)
{
    QFile marker(readyMarkerPath(modelsFolder, entry));
    if (!marker.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(marker.readAll());
    if (utf8.hasError())
        return std::nullopt;
    if (const auto repository = repositoryOf(entry)) {
        if (const auto folder = repositoryFolderName(repository->repo); folder && isRevision(repository->revision)) {
            const QString snapshot = modelsFolder + u'/' + *folder + QStringLiteral("/snapshots/") + repository->revision;
            if (QFileInfo::exists(snapshot))
                return snapshot;
        }
    }
    return text.trimmed();
}

bool SummaryModel::isInstalled(const LocalModel& entry) const
{
    const auto folder = directory(entry);
    return folder && !folder->isEmpty() && QFileInfo::exists(*folder);
}

std::optional<ModelFiles> SummaryModel::files(const LocalModel& entry) const
{
    const auto folder = directory(entry);
    const auto repository = m_env.repository(entry);
    if (!folder || folder->isEmpty() || !repository || repository->modelFile.isEmpty())
        return std::nullopt;
    return ModelFiles{*folder, repository->modelFile, repository->projectorFile};
}

std::optional<LocalModel> SummaryModel::modelInUse() const
{
    if (contains(m_selected))
        return m_selected;
    if (m_fallback && contains(*m_fallback))
        return m_fallback;
    if (!m_installed.empty())
        return m_installed.back();
    return std::nullopt;
}

std::unique_ptr<Summarizer> SummaryModel::summarizer() const
{
    const auto model = modelInUse();
    if (!model)
        return nullptr;
    const auto folder = directory(*model);
    const auto repository = m_env.repository(*model);
    if (!folder || !repository || repository->modelFile.isEmpty())
        return nullptr;
    return std::make_unique<LlamaSummarizer>(*folder + u'/' + repository->modelFile, model->displayName, model->family);
}

bool SummaryModel::deleting(const QString& id) const
{
    const auto found = m_deletions.find(id);
    return found != m_deletions.end() && !found->second->finished;
}

void SummaryModel::setSelected(const LocalModel& entry)
{
    if (entry == m_selected)
        return;
    m_selected = entry;
    emit selectedChanged();
}

void SummaryModel::setState(const State& state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged();
}

void SummaryModel::setInstalled(std::vector<LocalModel> installed)
{
    if (installed == m_installed)
        return;
    m_installed = std::move(installed);
    emit installedChanged();
}

void SummaryModel::setFallback(const std::optional<LocalModel>& fallback)
{
    if (fallback)
        m_env.defaults->set(kFallback, fallback->id);
    else
        m_env.defaults->remove(kFallback);
    if (fallback == m_fallback)
        return;
    m_fallback = fallback;
    emit fallbackChanged();
}

// ---- Deleting files

void SummaryModel::deleteFiles(const QString& modelsFolder, const QString& marker, const std::optional<ModelRepository>& repository)
{
    // Each deletion that fails (nothing there, most often) is passed over.
    (void)FileOps::removeItem(marker);
    if (!repository)
        return;
    if (const auto folder = repositoryFolderName(repository->repo))
        (void)FileOps::removeItem(modelsFolder + u'/' + *folder);
}

void SummaryModel::deleteOnWorker(const LocalModel& entry, std::shared_ptr<Task> task)
{
    m_workers.emplace_back([this, folder = m_env.modelsFolder, marker = readyMarkerPath(entry), repository = m_env.repository(entry),
                            task = std::move(task), id = entry.id] {
        deleteFiles(folder, marker, repository);
        QMetaObject::invokeMethod(
            this,
            [this, task, id] {
                task->finish();
                emit deletionFinished(id);
            },
            Qt::QueuedConnection);
    });
}

// ---- Choosing and removing

void SummaryModel::select(const LocalModel& entry, bool download)
{
    if (entry == m_selected) {
        if (download)
            this->download();
        return;
    }
    const LocalModel old = m_selected;
    const std::shared_ptr<DownloadTask> running = m_download;
    if (running) {
        running->stop.request_stop();
        m_download.reset();
        m_downloadID.reset();
    }
    if (contains(old)) {
        setFallback(old);
    } else {
        // Its files go once its download has ended, unless it is chosen or installed again by then.
        auto abandon = std::make_shared<Task>();
        m_deletions[old.id] = abandon;
        auto afterDownload = [this, old, abandon] {
            if (!(old == m_selected) && !contains(old))
                deleteOnWorker(old, abandon);
            else
                abandon->finish();
        };
        if (running)
            running->whenDone(afterDownload);
        else
            QMetaObject::invokeMethod(this, afterDownload, Qt::QueuedConnection);
    }
    setSelected(entry);
    m_env.defaults->set(kSummaryModel, entry.id);
    setState(contains(entry) ? State::ready() : State::absent());
    if (download)
        this->download();
}

void SummaryModel::remove(const LocalModel& entry)
{
    const std::shared_ptr<DownloadTask> running = entry == m_selected ? m_download : nullptr;
    auto deletion = std::make_shared<Task>();
    m_deletions[entry.id] = deletion;
    if (running) {
        // The download ends first, so nothing writes into the folder while it goes.
        running->stop.request_stop();
        running->whenDone([this, entry, deletion] { deleteOnWorker(entry, deletion); });
    } else {
        deleteOnWorker(entry, deletion);
    }
    std::vector<LocalModel> installed = m_installed;
    installed.erase(std::remove(installed.begin(), installed.end(), entry), installed.end());
    setInstalled(std::move(installed));
    if (m_fallback == entry)
        setFallback(std::nullopt);
    if (entry == m_selected)
        setState(State::absent());
}

// ---- Downloading

void SummaryModel::download()
{
    if (m_download || m_state.kind == State::Kind::ready)
        return;
    auto task = std::make_shared<DownloadTask>();
    task->id = QUuid::createUuid();
    task->model = m_selected;
    m_downloadID = task->id;
    m_env.defaults->set(kSummaryModel, task->model.id);
    setState(State::downloading(0));
    std::shared_ptr<Task> pending;
    if (const auto found = m_deletions.find(task->model.id); found != m_deletions.end())
        pending = found->second;
    m_download = task;
    m_running.insert(task);
    QMetaObject::invokeMethod(this, [this, task, pending] { runDownload(task, pending); }, Qt::QueuedConnection);
}

void SummaryModel::cancelDownload()
{
    if (m_download)
        m_download->stop.request_stop();
}

void SummaryModel::runDownload(std::shared_ptr<DownloadTask> task, std::shared_ptr<Task> pending)
{
    if (pending && !pending->finished) {
        pending->whenDone([this, task, pending] { runDownload(task, pending); });
        return;
    }
    const LocalModel& model = task->model;
    if (const auto found = m_deletions.find(model.id); found != m_deletions.end() && found->second == pending)
        m_deletions.erase(found);
    if (task->stop.stop_requested())
        return downloadFailed(task, {}, true);
    (void)FileOps::removeItem(readyMarkerPath(model));

    const auto repository = m_env.repository(model);
    if (!repository)
        return downloadFailed(task, QStringLiteral("No download of %1 in a form this app can run has been published yet.").arg(model.displayName), false);
    const auto folder = repositoryFolderName(repository->repo);
    if (!folder || !isRevision(repository->revision))
        return downloadFailed(task, QString::fromUtf8("The summary model\u2019s repository \u201c%1\u201d at \u201c%2\u201d is not a valid address.")
                                        .arg(repository->repo, repository->revision), false);
    const QUrl base = AppSettings::summaryModelsBaseURL(*m_env.defaults);
    QString basePath = base.path();
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    ModelRow row{*folder + QStringLiteral("/snapshots/") + repository->revision, {}};
    // Every file, the vision projector as much as the model, is the model the user picked to the user.
    const QString title = model.downloadSize.isEmpty()
                              ? QStringLiteral("the %1 summary model").arg(model.label)
                              : QStringLiteral("the %1 summary model (%2)").arg(model.label, model.downloadSize);
    for (const ModelRepository::File& file : repository->files) {
        if (!file.sha256)
            return downloadFailed(task, QStringLiteral("The files of %1 have no published checksum, so they are not downloaded.").arg(model.displayName), false);
        QUrl url = base;
        const QString revision = file.revision.isEmpty() ? repository->revision : file.revision;
        if (!isReference(revision))
            return downloadFailed(task, QString::fromUtf8("The summary model\u2019s repository \u201c%1\u201d at \u201c%2\u201d is not a valid address.")
                                            .arg(repository->repo, revision), false);
        url.setPath(basePath + u'/' + repository->repo + QStringLiteral("/resolve/") + revision + u'/' + file.name);
        row.files.append(ModelFile{file.name, url, file.size, file.sha256, title});
    }

    task->store = std::make_shared<ModelStore>(m_env.modelsFolder, m_env.download);
    const QString snapshot = task->store->folder(row);
    task->store->download(
        row, task->stop.get_token(),
        [this, task](double fraction) {
            if (m_downloadID == task->id && m_state.kind == State::Kind::downloading)
                setState(State::downloading(fraction));
        },
        [this, task, snapshot](ModelStore::Status status) {
            if (!status) {
                const auto* failure = std::get_if<platform::download::DownloadError>(&status.error().cause);
                const bool cancelled = failure && failure->kind == platform::download::DownloadError::Kind::cancelled;
                return downloadFailed(task, status.error().description(), cancelled);
            }
            if (task->stop.stop_requested())
                return downloadFailed(task, {}, true);
            // Every file matched its pinned SHA-256: the marker goes last.
            if (auto made = FileOps::makeFolders(m_env.modelsFolder); !made)
                return downloadFailed(task, made.error().description(), false);
            if (auto written = FileOps::writeAtomically(readyMarkerPath(task->model), snapshot.toUtf8(), 0644); !written)
                return downloadFailed(task, written.error().description(), false);
            std::vector<LocalModel> installed;
            for (const LocalModel& entry : LocalModel::all())
                if (contains(entry) || entry == task->model)
                    installed.push_back(entry);
            setInstalled(std::move(installed));
            if (m_downloadID == task->id)
                setState(State::ready());
            if (onReady)
                onReady();
            qCInfo(Log::summary(), "Summary model %s downloaded to %s", qUtf8Printable(task->model.id), qUtf8Printable(snapshot));
            finishDownload(task);
        });
}

void SummaryModel::downloadFailed(const std::shared_ptr<DownloadTask>& task, const QString& message, bool cancelled)
{
    if (!cancelled)
        qCWarning(Log::summary(), "Summary model download failed: %s", qUtf8Printable(message));
    if (m_downloadID == task->id) {
        if (cancelled || task->stop.stop_requested())
            setState(State::absent());
        else
            setState(State::failed(message));
    }
    finishDownload(task);
}

void SummaryModel::finishDownload(const std::shared_ptr<DownloadTask>& task)
{
    if (m_downloadID == task->id) {
        m_download.reset();
        m_downloadID.reset();
    }
    m_running.erase(task);
    // The store may be inside its own callback: it goes once that has returned.
    if (auto store = std::move(task->store))
        QMetaObject::invokeMethod(this, [store] {}, Qt::QueuedConnection);
    task->finish();
}
