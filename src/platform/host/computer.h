#pragma once
// What the kernel tells of this computer: its release and processor architecture, its processors and
// memory, and the space left on a file system.

#include <QString>

#include <cstdint>
#include <optional>

namespace platform::host {

struct KernelName {
    QString release; // "6.8.0-45-generic"
    QString machine; // "x86_64", "aarch64"
};
// Both empty when the kernel does not answer.
KernelName runningKernel();

// The processors online now; at least 1.
int onlineProcessors();

// The physical memory in bytes as the kernel counts its pages; 0 when it does not say.
std::uint64_t physicalMemoryBytes();

// The bytes an unprivileged user may still write on the file system that holds the folder; none
// when it cannot be read.
std::optional<double> freeBytes(const QString& folder);

} // namespace platform::host
