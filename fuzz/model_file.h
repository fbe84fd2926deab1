#pragma once
// What the model loader targets share: the loaders take a path, so each input is written to a file of
// the process's own first; and a refused file must come back as a typed error with a whole sentence.

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <unistd.h>

namespace fuzzing {

// One file per process and suffix, rewritten for every input: in /dev/shm when there is one, so no
// disk is worn.
inline std::string modelPath(const char* suffix)
{
    static const std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    return folder + "/nalto-fuzz-" + std::to_string(getpid()) + suffix;
}

inline std::string writeModel(std::string_view bytes, const char* suffix = ".bin")
{
    std::string path = modelPath(suffix);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
        std::abort();
    }
    return path;
}

// A sentence for the user: something to read, starting with a capital letter and ending with a full stop.
inline void requireSentence(const std::string& message)
{
    if (message.empty() || !std::isupper(static_cast<unsigned char>(message.front())) || message.back() != '.') {
        std::fprintf(stderr, "not a sentence: \"%s\"\n", message.c_str());
        std::abort();
    }
}

// A load gives a model or refuses the file, as not a model or as unreadable, with a sentence.
template <typename Loaded>
void requireModelOrRefusal(const Loaded& model)
{
    if (model) {
        return;
    }
    const auto& error = model.error();
    using Kind = std::decay_t<decltype(error.kind)>;
    if (error.kind != Kind::notAModel && error.kind != Kind::unreadable) {
        std::abort();
    }
    requireSentence(error.message);
}

// Removes the process's file when it ends. The path is kept here: the statics of the target and of
// this header are destroyed at exit in whatever order they were made.
class RemoveModel {
public:
    explicit RemoveModel(const char* suffix) : m_path(modelPath(suffix)) {}
    RemoveModel(const RemoveModel&) = delete;
    RemoveModel& operator=(const RemoveModel&) = delete;
    ~RemoveModel() { std::remove(m_path.c_str()); }

private:
    const std::string m_path;
};

} // namespace fuzzing
