#pragma once
// Replacing a file so that a reader, or the disk after a power cut, finds the old file or the new one
// and never a mix: the new bytes go to a working file beside it ("<name>.partial"), are flushed to
// disk, renamed over the destination in one step, and then the folder's entry is flushed too.
// Every step reports the system's error number; 0 means done.

#include <QByteArrayView>
#include <QString>

#include <sys/types.h>

namespace platform::posix {

// The working name a file is written under before it takes its place.
QString partialPath(const QString& path);

// Writes the bytes whole to partialPath(path), created with `mode` as narrowed by the umask, then
// replaceWith() it. A failure removes the working file and leaves the destination as it
// was.
int writeFileAtomically(const QString& path, QByteArrayView bytes, mode_t mode = 0600);

// For a working file already written whole and closed: flushes it to disk, renames it over `path` and
// flushes the folder. A failure before the rename removes the working file.
int replaceWith(const QString& working, const QString& path);

// Flushes a folder's entries (a rename or creation inside it) to disk; a file system that cannot
// flush a folder is no error.
int syncFolder(const QString& folder);

// The folder a path names its file in ("." for a bare name).
QString folderOf(const QString& path);

} // namespace platform::posix
