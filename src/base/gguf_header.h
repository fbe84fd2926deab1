#pragma once
// A GGUF file's header walked record by record without ggml. ggml ends the process, rather than
// refusing the file, when the header's "general.alignment" is not one unsigned 32-bit value, so every
// loader of a GGUF file asks this before it hands the file to ggml.

#include <istream>
#include <string>

namespace gguf {

// False when the header holds a "general.alignment" of another type, or an array of them; true
// otherwise, also for a header that cannot be walked to its end (ggml refuses that one itself).
bool alignmentIsReadable(std::istream& in);
bool alignmentIsReadable(const std::string& path);

} // namespace gguf
