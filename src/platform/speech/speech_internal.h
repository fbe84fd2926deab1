#pragma once
// What the speech library's sources share and nothing outside it sees: the check of a Whisper model
// file before the engine reads it.

#include "platform/speech/speech_engine.h"

#include <optional>
#include <string>

namespace platform::speech::internal {

// What is wrong with a Whisper ggml file's layout (a cut, a size that does not add up, a tensor too many
// or missing), or nothing when every part is where the header says. Reads the headers only.
std::optional<std::string> whisperFileProblem(const std::string& path);

} // namespace platform::speech::internal
