#pragma once
// What the kernel tells about a running process through /proc: its parent, start time, executable,
// command name and sandbox, and this process's own resource counters. Every read is of a moment:
// the process may be gone or its pid reused by the next read, which callers pin where it matters.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform::process {

// The parent's pid; none when the process is gone or its stat line cannot be read.
std::optional<pid_t> parentOf(pid_t pid);

// The start time in clock ticks since boot (field 22 of the stat line), as the kernel writes it:
// two equal values name the same process, not a later one that reuses the pid.
std::optional<QByteArray> startTime(pid_t pid);

// The executable's path as the kernel links it (" (deleted)" kept when the file was replaced).
std::optional<QString> executablePath(pid_t pid);

// The command name (/proc/<pid>/comm), empty when it cannot be read.
QString commandName(pid_t pid);

// The Flatpak application id or the Snap name of a sandboxed process; none outside a sandbox.
std::optional<QString> sandboxAppId(pid_t pid);

// The control groups the process is in, as the kernel lists them (/proc/<pid>/cgroup); none when
// they cannot be read.
std::optional<QString> controlGroups(pid_t pid);

// The Flatpak application id in control-group text: Flatpak runs each instance of an app in a
// scope unit "app-flatpak-<id>-<n>.scope". None when no such unit is listed.
std::optional<QString> flatpakScopeAppId(const QString& controlGroups);

// "/proc/<pid>/<leaf>", for the reads that need to open a process's file themselves.
QString procPath(pid_t pid, const char* leaf);

// This process's counters: processor time, resident memory, and bytes that reached or came from
// storage (0 where the kernel keeps no I/O accounting). None when the processor time or the
// resident size cannot be read.
struct OwnUsage {
    double cpuSeconds = 0;
    std::uint64_t residentBytes = 0;
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesWritten = 0;
};
std::optional<OwnUsage> ownUsage();

// Only the resident size, for samplers that run often.
std::optional<std::uint64_t> ownResidentBytes();

// A small kernel file (/proc, /sys) read whole from its start at each call, into the caller's buffer.
// The kernel makes the text anew for every read at offset 0, so the file stays open between reads:
// opening and closing cost more than the read itself. A forked child opens it again, as "self"
// named its parent. Any thread.
class KernelFile {
public:
    explicit KernelFile(std::string path);
    ~KernelFile();
    KernelFile(const KernelFile&) = delete;
    KernelFile& operator=(const KernelFile&) = delete;

    // The text the kernel gave, cut at the buffer's size; none when the file cannot be opened or read
    // (opening is tried again at the next call).
    std::optional<std::string_view> read(std::span<char> buffer);

private:
    const std::string m_path;
    std::mutex m_mutex;
    int m_fd = -1;
    pid_t m_openedBy = 0;
};

} // namespace platform::process
