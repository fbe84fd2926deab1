#pragma once
// The raw crash and hang records of the capture layer (internal to this module): a fixed header,
// then the text of /proc/self/maps at the moment of capture to the end of the file. A record is
// written under its name plus ".partial" and renamed into place when whole.

#include "brisko/diagnostics/crash_capture.h"

#include <cstdint>

namespace brisko::diagnostics::raw {

enum class Kind : std::uint32_t { crash = 1, hang = 2 };

struct Header {
    char magic[8];               // "NALTORAW"
    std::uint32_t version;       // 1
    Kind kind;
    std::int32_t signal;         // crashes
    std::int32_t code;           // si_code, crashes
    std::int64_t thread;         // kernel thread id
    std::int64_t seconds;        // wall clock at capture, Unix time
    std::int64_t nanoseconds;
    std::int64_t stallNanoseconds; // hangs: the stall's length, or the time waited so far
    std::uint32_t frameCount;    // innermost first
    std::uint32_t reserved;
    std::uint64_t frames[capturedFrameLimit];
};

inline constexpr char magic[8] = {'N', 'A', 'L', 'T', 'O', 'R', 'A', 'W'};
inline constexpr std::uint32_t version = 1;
inline constexpr const char* crashSuffix = ".crash";
inline constexpr const char* hangSuffix = ".hang";
inline constexpr const char* partialSuffix = ".partial";

// Writes `header` and the maps to `partialPath`, then renames it to `path`; `buffer` is scratch for
// the copy. Only async-signal-safe calls. False, with no file left, when a step fails.
bool write(const Header& header, const char* partialPath, const char* path, char* buffer, std::size_t bufferSize);

} // namespace brisko::diagnostics::raw
