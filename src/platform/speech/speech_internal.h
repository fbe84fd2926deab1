#pragma once
// What the speech library's sources share and nothing outside it sees: the check of a Whisper model
// file before the engine reads it, and the weight type of a file's header.

#include "platform/speech/speech_engine.h"

#include <ggml.h>

#include <cstdint>
#include <optional>
#include <string>

namespace platform::speech::internal {

// What is wrong with a Whisper ggml file's layout (a cut, a size that does not add up, a tensor too many
// or missing), or nothing when every part is where the header says. Reads the headers only.
std::optional<std::string> whisperFileProblem(const std::string& path);

// The type of the weights that a header's ftype (Whisper's and Parakeet's, with its quantization
// version in the thousands) stands for, or nothing for one ggml does not know: ggml's own mapping
// ends the process on those.
std::optional<ggml_type> weightType(std::int32_t ftype);

} // namespace platform::speech::internal
