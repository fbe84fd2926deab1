#pragma once
// Where the app keeps its data and how that folder is laid out. Every subsystem that stores files
// takes its paths from here. The root is resolved anew on every call (no caching), so a root that is
// created or moved while the app runs is picked up by the next call.
//
// Root: "${NALTO_DATA_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}}/app.nalto/Data" (the group
// folder); installations of older versions kept their data in ".../Nalto" (the older folder), which
// is used only while it exists and the group folder does not, and is moved at start-up.
//
// Layout under the root:
//   default.store (+ -wal, -shm)               object store of meetings
//   default.store.broken-{time}(-wal|-shm)     a store that could not be opened, set aside
//   SearchIndex/index.sqlite                   full-text search index
//   Sessions/{ID}/{mic,remote}.caf             plain tracks until sealed
//   Sessions/{ID}/{mic,remote}.nlta(.partial)  sealed tracks (and one being sealed)
//   Sessions/{ID}/Samples/                     sealed voice samples
//   Attachments/{ID}/                          sealed attached files
//   Scratch/                                   temporary plain copies; emptied at every start
//   recording.lock, Models, Diagnostics, mcp.sock
// {ID} is always the upper-case UUID text. Folders the app creates are private (0700).

#include "base/result.h"
#include "nalto/files/file_error.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <functional>

class DataDirectory {
public:
    DataDirectory() = delete;

    using Status = brisko::Status<FileError>;

    // The two candidate roots.
    static QString groupDataURL();
    static QString legacyURL();
    // The first when anything exists at its path, else the second when anything exists at its
    // path, else the first.
    static QString preferExisting(const QString& first, const QString& second);
    // preferExisting(groupDataURL(), legacyURL()).
    static QString root();

    static QString url(const QString& name); // root/name ("mcp.sock", "Models", "Diagnostics", …)
    static QString scratchURL();             // root/Scratch
    static QString storeURL();               // root/default.store
    static QString attachmentsURL();         // root/Attachments
    static QString modelsURL();              // root/Models
    static QString searchIndexURL();         // root/SearchIndex/index.sqlite
    static QString sessionFolder(const QUuid& id, const QString& root); // root/Sessions/{ID}

    // Creates root/Sessions and root/Scratch (and the root) as private folders and marks both as
    // excluded from backups with a CACHEDIR.TAG. A marker the file system refuses is logged, not an
    // error; a folder that cannot be made is.
    static Status prepare(const QString& root);

    // On: creates the root when needed and writes the moment (ISO 8601, UTC, whole seconds, "Z") to
    // root/recording.lock atomically, replacing an earlier lock; a root or lock that cannot be
    // written is logged and returned. Off: removes the lock; a lock that is not there or cannot be
    // removed is no error.
    static Status setRecordingLock(bool on);
    static Status setRecordingLock(bool on, const QDateTime& now);
    // "2026-03-04T09:15:27Z"
    static QString recordingLockText(const QDateTime& moment);

    // Prepares the root and creates root/Sessions/{ID}; returns its path.
    static brisko::Result<QString, FileError> createSessionFolder(const QUuid& id);

    // Removes, each only when present and in this order, {track}.caf, {track}.nlta and
    // {track}.nlta.partial for mic and then remote, then the Samples folder; the first failing
    // removal ends the operation with its error. Then removes Scratch/{ID}-mic.caf and
    // Scratch/{ID}-remote.caf ignoring failures. The meeting folder itself stays.
    static Status deleteSessionAudio(const QUuid& id, const QString& root);
    // The same with the removal of one entry supplied by the caller.
    using RemoveEntry = std::function<Status(const QString& path)>;
    static Status deleteSessionAudio(const QUuid& id, const QString& root, const RemoveEntry& remove);

    // Remove root/Attachments/{ID} or root/Sessions/{ID} with everything in it; absent is no error.
    static Status removeAttachmentsFolder(const QUuid& id);
    static Status removeSessionFolder(const QUuid& id);

    // Sets aside a store that cannot be opened: removes the SearchIndex folder, then moves
    // default.store, then -wal and -shm, to default.store.broken-{time} (+ the same suffix). The
    // companions move only after the main file moved: a WAL beside a store it does not belong to
    // would be replayed into the wrong database. Never fails.
    static void quarantineStore();
    static void quarantineStore(const QDateTime& now);
    // "2026-03-04T09-15-27Z"
    static QString quarantineTimeText(const QDateTime& moment);

    // Start-up: moves the older folder to the group root when only the older one exists (across
    // file systems by copy, compare and remove), creates the group root when neither exists, and
    // leaves both alone (logging) when both exist. Never fails; failures are logged.
    static void migrate(const QString& from, const QString& to);
};
