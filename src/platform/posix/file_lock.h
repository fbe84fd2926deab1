#pragma once
// An exclusive advisory lock on a file (flock), held for as long as its descriptor stays open: one
// process of a kind at a time.

#include "platform/posix/file_io.h"

#include <QString>

namespace platform::posix {

struct FileLock {
    // Open and locked when the lock was had; closing it lets the lock go.
    FileHandle handle;
    // Another descriptor holds the lock now.
    bool heldElsewhere = false;
    // The system's error number of a failure to open or lock (0 when locked or held elsewhere).
    int error = 0;
    // Whether the failure was the open (else the lock).
    bool openFailed = false;
};

// Opens the file (created 0600 where missing, never through a symbolic link) and takes its lock
// without waiting.
FileLock lockExclusively(const QString& path);

} // namespace platform::posix
