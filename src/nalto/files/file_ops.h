#pragma once
// The few file-system steps the data directory, sealing and attachments share. Every step reports
// the system's error as a FileError; none of them follows a symbolic link it is asked to remove.

#include "base/result.h"
#include "nalto/files/file_error.h"
#include "platform/posix/file_io.h"

#include <QByteArray>
#include <QString>

namespace FileOps {

using Status = brisko::Status<FileError>;

// A FileError for the current errno.
FileError lastError(const QString& action, const QString& path);

// True when anything (file, folder, link, even a dangling one) is at the path.
bool exists(const QString& path);
bool isFolder(const QString& path);

// Creates the folder and its missing parents; the folders it creates get the given mode. An
// existing folder is no error and keeps its mode.
Status makeFolders(const QString& path, mode_t mode = 0700);

// makeFolders with the mode 0700, which an existing folder is given too (one an older version made
// with the default permissions): for folders that hold meeting audio or copies in the clear.
Status makePrivateFolder(const QString& path);

// Sets the permission bits of what is at the path.
Status setMode(const QString& path, mode_t mode);

// Removes a file, or a folder with everything in it. Nothing at the path is no error.
Status removeItem(const QString& path);

// Writes the bytes whole to a new file beside the destination (destination + ".partial"), flushes it
// to disk, renames it over the destination in one step and flushes the folder. A reader sees the old
// file or the new one, never a mix, and a failure leaves the destination as it was.
Status writeAtomically(const QString& path, const QByteArray& bytes, mode_t mode = 0600);

// Flushes a folder's entries (a rename or creation inside it) to disk.
Status syncFolder(const QString& path);

// Moves a file or folder. Within one file system this is a rename; across file systems (EXDEV) the
// item is copied beside the destination under a working name, compared byte for byte with the
// original, renamed into place, and only then is the original removed.
Status moveItem(const QString& from, const QString& to);

// The cross-device half of moveItem, on its own so that it can be exercised on one file system.
Status copyVerifyAndRemove(const QString& from, const QString& to);

} // namespace FileOps
