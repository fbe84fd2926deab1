#pragma once
// The model files the app downloads, in one table: each file's address below a models base address
// (the settings' base addresses, the model hub by default), its size and its SHA-256. An address names
// an immutable revision of its hub repository ("<owner>/<name>/resolve/<40-hex commit>/<file>"), so the
// file behind it cannot change under the row; the download checks the size and the hash before the
// file is moved into place.
//
// Exceptions, each said at its row: the projector of Gemma 4 26B-A4B is published only at the
// repository's "main" with no size (its hash alone is checked), and the WeSpeaker speaker-embedding
// network is a GitHub release asset ("<owner>/<name>/releases/download/<tag>/<file>" below GitHub's own
// address, which takes the place of the default models base address for that file; a base address
// the settings give serves it below itself at the same path, as it does the others).

#include "nalto/files/model_store.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace PublishedModels {

struct File {
    QString path;                     // below the base address
    std::optional<qint64> size;       // bytes; none when not known
    std::optional<QByteArray> sha256; // lower-case hex; none when not known
    QUrl publicBase = {};             // where the file is published when not on the model hub
};

// The model hub: the default models base address (the settings give the same one when none is stored).
QUrl hubAddress();

struct Model {
    QString id;                     // the row's id: the model's folder (speech) or catalogue id (summaries)
    File model;                     // the file the engine loads
    std::optional<File> projector;  // the vision projector, for a model that reads images
    // What the model is, as the user is told of it, in lower case and without its size ("the speech
    // model"); empty for a model the user is told of by a name of its own (the summary models).
    QString name = {};
};

// A file's address split at the hub's "resolve": "<owner>/<name>", the revision, and the file's path
// in the repository.
struct HubPath {
    QString repository;
    QString revision;
    QString file;
};

// The whole table.
const QList<Model>& all();

// Puts another table in the place of the published one while it lives: for tests that serve files
// of their own at the table's addresses. Made and ended while no row is read on another thread.
class Replacement {
public:
    explicit Replacement(const QList<Model>* table);
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

private:
    const QList<Model>* m_previous;
};
// The row of that id; none for an id the table does not hold.
std::optional<Model> find(const QString& id);

// The parts of an address "<owner>/<name>/resolve/<revision>/<file>"; none for another shape.
std::optional<HubPath> hubPath(const QString& path);
// Whether the revision is an immutable one: a commit id of 40 lower-case hexadecimal digits.
bool isPinnedRevision(const QString& revision);

// `path` below `base` (whose own path is kept, with or without a closing "/").
QUrl address(const QUrl& base, const QString& path);
// The file's address below `base`: below its own public base instead when `base` is the model hub.
QUrl address(const QUrl& base, const File& file);
// A download's size as the user is told it: "148 MB", "1.6 GB", "16 GB".
QString sizeText(qint64 bytes);
// How far a download has come, as the user is told it: "42 % of 6 GB" (the whole percentage, never
// rounded up).
QString progressText(double fraction, const QString& downloadSize);
// The bytes of the model's files, counting those whose size is known.
qint64 size(const Model& model);
// The model as a sentence for the user names it: its name with its size ("the speech model (1.6 GB)");
// empty for a model without a name.
QString title(const Model& model);

// The model's files below `base` as the model store fetches them: the model, then its projector.
// Each is named in the folder as the last part of its address and carries the model's title.
ModelRow row(const QUrl& base, const Model& model);
// The row of the table's model of that id below `base`; a row without files for an id the table does
// not hold.
ModelRow row(const QUrl& base, const QString& id);

} // namespace PublishedModels
