#include "nalto/files/model_store.h"

#include "base/log.h"
#include "nalto/files/file_ops.h"
#include "platform/posix/file_io.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <optional>

using platform::download::DownloadError;
using platform::download::DownloadFile;
using platform::download::Downloader;

namespace {

const QString kMarker = QStringLiteral(".ready");

// What the marker records of one file, and what is on disk now.
struct FileState {
    qint64 size = 0;
    qint64 mtimeNs = 0;
};

// The state of a regular file; nothing for anything else or nothing at all.
std::optional<FileState> stateOf(const QString& path)
{
    const std::optional<platform::posix::EntryStatus> st = platform::posix::statusAt(path, false);
    if (!st || st->kind != platform::posix::EntryKind::regular)
        return std::nullopt;
    return FileState{st->size, st->modifiedNanoseconds};
}

} // namespace

QString ModelError::description() const
{
    if (const auto* error = std::get_if<DownloadError>(&cause))
        return error->message;
    return std::get<FileError>(cause).description();
}

ModelStore::ModelStore(QString folder, platform::download::DownloadOptions options)
    : m_folder(std::move(folder))
    , m_downloader(std::move(options))
{
}

QString ModelStore::folder(const ModelRow& row) const
{
    return m_folder + u'/' + row.id;
}

QString ModelStore::path(const ModelRow& row, const ModelFile& file) const
{
    return folder(row) + u'/' + file.name;
}

QString ModelStore::markerPath(const ModelRow& row) const
{
    return folder(row) + u'/' + kMarker;
}

bool ModelStore::isReady(const ModelRow& row) const
{
    QFile marker(markerPath(row));
    if (!marker.open(QIODevice::ReadOnly))
        return false;
    const QJsonArray recorded = QJsonDocument::fromJson(marker.readAll()).object().value(u"files").toArray();
    for (const ModelFile& file : row.files) {
        const auto entry = std::find_if(recorded.begin(), recorded.end(), [&](const QJsonValue& value) {
            return value.toObject().value(u"name").toString() == file.name;
        });
        if (entry == recorded.end())
            return false;
        const QJsonObject object = entry->toObject();
        const QByteArray recordedHash = object.value(u"sha256").toString().toLatin1();
        const std::optional<FileState> now = stateOf(path(row, file));
        // The recorded hash passed the row's size with it when the file was fetched.
        if (!now || recordedHash.isEmpty() || (file.sha256 && recordedHash != *file.sha256)
            || object.value(u"size").toString() != QString::number(now->size)
            || object.value(u"mtime_ns").toString() != QString::number(now->mtimeNs))
            return false;
    }
    return true;
}

void ModelStore::download(const ModelRow& row, std::stop_token stop, ProgressHandler progress, DoneHandler done)
{
    if (isReady(row)) {
        done({});
        return;
    }
    // The marker goes first: files fetched again must not pass for checked ones under an old marker.
    if (auto removed = FileOps::removeItem(markerPath(row)); !removed)
        return done(brisko::fail(ModelError{removed.error()}));
    if (auto made = FileOps::makeFolders(folder(row)); !made)
        return done(brisko::fail(ModelError{made.error()}));

    QList<DownloadFile> files;
    for (const ModelFile& file : row.files)
        files.append({file.url, file.size, file.sha256, path(row, file), file.title});

    m_downloader.start(std::move(files), std::move(stop), std::move(progress),
                       [this, row, done = std::move(done)](Downloader::Outcome outcome) {
                           if (!outcome) {
                               if (outcome.error().kind != DownloadError::Kind::cancelled)
                                   qCWarning(Log::storage(), "Download of %s failed: %s", qUtf8Printable(row.id),
                                             qUtf8Printable(outcome.error().logMessage));
                               return done(brisko::fail(ModelError{outcome.error()}));
                           }
                           done(writeMarker(row, outcome.value()));
                       });
}

ModelStore::Status ModelStore::writeMarker(const ModelRow& row, const Downloader::Digests& digests) const
{
    // Every file passed its size and SHA-256 check: record what is on disk now.
    QJsonArray recorded;
    for (qsizetype i = 0; i < row.files.size(); ++i) {
        const ModelFile& file = row.files[i];
        const QString target = path(row, file);
        const std::optional<FileState> state = stateOf(target);
        if (!state)
            return brisko::fail(ModelError{FileOps::lastError(QStringLiteral("read"), target)});
        if (!file.sha256)
            qCInfo(Log::storage(), "The checksum of %s is not published; pinned the SHA-256 of its download, %s",
                   qUtf8Printable(row.id + u'/' + file.name), digests[i].constData());
        recorded.append(QJsonObject{{QStringLiteral("name"), file.name},
                                    {QStringLiteral("sha256"), QString::fromLatin1(digests[i])},
                                    {QStringLiteral("size"), QString::number(state->size)},
                                    {QStringLiteral("mtime_ns"), QString::number(state->mtimeNs)}});
    }
    const QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("files"), recorded}}).toJson(QJsonDocument::Indented);
    if (auto written = FileOps::writeAtomically(markerPath(row), text); !written)
        return brisko::fail(ModelError{written.error()});
    return {};
}

ModelStore::Status ModelStore::remove(const ModelRow& row)
{
    if (auto removed = FileOps::removeItem(folder(row)); !removed)
        return brisko::fail(ModelError{removed.error()});
    return {};
}
