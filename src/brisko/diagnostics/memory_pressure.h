#pragma once
// The system's memory pressure, as the kernel's pressure stall information tells it: the share of
// the last ten seconds in which some or all tasks waited for memory. Levels are 0 normal, 1 warn and
// 2 critical; a measurement keeps the highest level it saw.

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brisko::diagnostics {

// "normal", "warn", "critical" for the levels 0, 1, 2.
QString pressureLabel(int level);

// The level in a pressure file's text ("some avg10=… avg60=… avg300=… total=…" and a "full" line):
// 2 when "full avg10" is at least 10, else 1 when "some avg10" is at least 10, else 0. None when
// the text holds no avg10 figure.
std::optional<int> pressureLevel(std::string_view psiText);

// Gives the level now. A measurement calls it from its sampler thread.
using PressureSource = std::function<int()>;

// The level read from `path` at each call; a missing or unreadable file (a kernel without pressure
// stall information) reads as normal. Pressure triggers would tell at once, but they need privileges
// on the kernels we run on, so the file is read at each sample.
PressureSource systemPressureSource(std::string path = "/proc/pressure/memory");

// The level in the file now; none when it cannot be read.
std::optional<int> readPressureLevel(const std::string& path);

} // namespace brisko::diagnostics
