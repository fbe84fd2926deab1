#pragma once
// The models the app runs on the computer, kept in the data root's Models folder: one folder per
// model id, holding that model's files under their own names. Each subsystem declares the models it
// needs as manifest rows (id; every file's https address, size and SHA-256).
//
// A model is ready only when its files were downloaded and checked against the row: once every file
// of a download passed its size and SHA-256 check, a marker ("<id>/.ready") records each file's
// name, hash, size and modification time. A model counts as ready while the marker is there, names
// every file of the row with the row's hash, and each file's size and modification time still match
// it. Files that merely exist never count: a partial, altered, replaced or missing file, or a missing
// marker, makes the model not ready, and the next download fetches it again.
//
// Some publishers give no size or no checksum for a file. Without a size, the server's length
// stands in for it (free space, progress). Without a checksum, the SHA-256 of the first whole
// download (computed while it was written) is pinned in the marker: readiness then holds that hash
// to the file's recorded size and modification time as it does a published one.

#include "base/result.h"
#include "nalto/files/file_error.h"
#include "platform/download/downloader.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <stop_token>
#include <variant>

struct ModelFile {
    QString name;                     // the file's name in the model's folder
    QUrl url;                         // https only
    std::optional<qint64> size;       // bytes; none when not published
    std::optional<QByteArray> sha256; // lower-case hex; none when not published (pinned at download)
    // What the file is, as the user is told of it ("the speech model (1.6 GB)"); empty: its name.
    QString title = {};
};

struct ModelRow {
    QString id; // the model's folder name
    QList<ModelFile> files;
};

// Why a model could not be fetched or removed: the download's failure or the file system's.
struct ModelError {
    std::variant<platform::download::DownloadError, FileError> cause;
    QString description() const; // a whole sentence for the user
};

class ModelStore {
public:
    using Status = brisko::Status<ModelError>;
    using ProgressHandler = platform::download::Downloader::ProgressHandler;
    using DoneHandler = std::function<void(Status)>;

    // `folder` is the Models folder (DataDirectory::modelsURL() in the app).
    explicit ModelStore(QString folder, platform::download::DownloadOptions options = {});

    QString folder(const ModelRow& row) const;                       // <Models>/<id>
    QString path(const ModelRow& row, const ModelFile& file) const;  // <Models>/<id>/<name>

    bool isReady(const ModelRow& row) const;

    // Fetches the row's files into its folder on the calling thread's event loop, then writes the
    // marker. A model that is ready already finishes at once, without a request. `progress` and
    // `done` are called on the calling thread. One download at a time per store. A failure's sentence
    // names a file by its title; the storage log names it by its file name.
    void download(const ModelRow& row, std::stop_token stop, ProgressHandler progress, DoneHandler done);

    // Removes the model's folder with everything in it; a model that is not there is no error.
    Status remove(const ModelRow& row);

private:
    QString markerPath(const ModelRow& row) const;
    Status writeMarker(const ModelRow& row, const platform::download::Downloader::Digests& digests) const;

    QString m_folder;
    platform::download::Downloader m_downloader;
};
