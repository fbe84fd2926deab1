#pragma once
// What the kernel tells about a running process through /proc: its parent, start time, executable,
// command name and sandbox, and this process's own resource counters. Every read is of a moment:
// the process may be gone or its pid reused by the next read, which callers pin where it matters.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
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

} // namespace platform::process
