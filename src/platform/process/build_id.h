#pragma once
// What identifies a program or library file as the one that ran: its GNU build-id.

#include <QString>

#include <optional>

namespace platform::process {

// The GNU build-id of an ELF file in lower-case hexadecimal, as readelf shows it; none when the
// file has none or cannot be read.
std::optional<QString> gnuBuildId(const QString& path);

} // namespace platform::process
