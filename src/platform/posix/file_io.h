#pragma once
// The file calls the app makes on paths and open descriptors: opening, reading in the ways its
// readers need, the status of an entry, modes, renames and removals. Calls that fail return -1 (or
// false, or none) and leave the system's error number in errno, as the system calls do, so that
// callers can name the error in their own sentence. Interrupted calls are retried.

#include <QString>

#include <optional>
#include <span>

#include <sys/types.h>

namespace platform::posix {

// An open descriptor, closed when it goes.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) noexcept : m_fd(fd) {}
    FileHandle(FileHandle&& other) noexcept : m_fd(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { close(); }

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // Gives the descriptor up without closing it.
    int release() noexcept;
    // False when the system reported an error on closing (a write that did not reach the disk).
    bool close();

private:
    int m_fd = -1;
};

struct ReadOpening {
    // False: a symbolic link at the path is refused (ELOOP).
    bool followLinks = true;
    // True: opening never waits (a FIFO swapped in for a file cannot hang the caller).
    bool nonBlocking = false;
};
// Opens a file for reading, closed on exec; -1 on a failure.
int openForReading(const QString& path, ReadOpening how = {});

enum class Creation {
    exclusive, // fails when anything is at the path
    truncate,  // a file already there is emptied
};
// Opens a file for writing, created with `mode` as narrowed by the umask, closed on exec; -1 on a
// failure. `exactMode` sets the mode once more after the umask, for files that must have it.
int createForWriting(const QString& path, mode_t mode, Creation how = Creation::exclusive, bool exactMode = false);

// Reads until `size` bytes are in or the file ends: the bytes read, -1 on an error.
qint64 readUpTo(int fd, char* out, qint64 size);
// The same from `offset` on, leaving the descriptor's position where it was.
qint64 readUpToAt(int fd, char* out, qint64 size, qint64 offset);
// One read of at most `size` bytes: what it gave (0 at the end of the file), -1 on an error.
qint64 readSome(int fd, char* out, qint64 size);

// A place to read into.
struct ReadPiece {
    void* data = nullptr;
    qint64 size = 0;
};
// Reads into the pieces in turn, with as few calls as the system allows, until they are all full or
// the file ends: the bytes read, -1 on an error. At most maxReadPieces pieces.
qint64 readIntoPieces(int fd, std::span<const ReadPiece> pieces);
inline constexpr qsizetype maxReadPieces = 1024;

// The descriptor's position, -1 on an error; and moving it to the end.
qint64 positionOf(int fd);
void seekToEnd(int fd);
// Tells the system that the file will be read once from start to end.
void adviseSequentialReading(int fd);
// Flushes the file's bytes to disk; false on an error.
bool syncFile(int fd);

enum class EntryKind { regular, folder, link, other };
struct EntryStatus {
    EntryKind kind = EntryKind::other;
    qint64 size = 0;
    // What the file takes on disk, which a sparse file keeps below its size.
    qint64 allocatedBytes = 0;
    qint64 modifiedNanoseconds = 0;
    quint64 device = 0;
    quint64 inode = 0;
    uid_t owner = 0;
    mode_t permissions = 0; // the permission bits alone
};
// The entry at the path: with `followLinks` what a link points to, else the link itself.
std::optional<EntryStatus> statusAt(const QString& path, bool followLinks);
std::optional<EntryStatus> statusOf(int fd);

// Sets the permission bits of the entry at the path (following links), or of an open file.
bool setMode(const QString& path, mode_t mode);
bool setMode(int fd, mode_t mode);
// Makes one folder with `mode` as narrowed by the umask.
bool makeFolder(const QString& path, mode_t mode);
// Replaces whatever is at `to` in one step.
bool renameEntry(const QString& from, const QString& to);
// Removes a file or link (never a folder).
bool removeFile(const QString& path);

// Narrows the mode of every file the process creates to `mask` (the umask) while it lives, and puts
// the old mask back when it goes. The mask is the process's: only for a moment when nothing else
// creates files.
class CreationMask {
public:
    explicit CreationMask(mode_t mask);
    CreationMask(const CreationMask&) = delete;
    CreationMask& operator=(const CreationMask&) = delete;
    ~CreationMask();

private:
    mode_t m_previous;
};

} // namespace platform::posix
