#pragma once
// The language-model engine (llama.cpp) behind plain C++: what it is, what the processor gives it, and
// its models. Nothing of llama.cpp or ggml leaves this library; failures come back as values.

#include "base/result.h"

#include <cstdint>
#include <string>

struct llama_model;

namespace platform::llm {

#define NALTO_LLM_API __attribute__((visibility("default")))

struct Error {
    enum class Kind {
        missingFile, // no file at the path
        notAModel,   // a file that is not a GGUF model
        unreadable,  // a GGUF file that the engine could not load (damaged, cut short or of an unknown kind)
    };
    Kind kind;
    std::string message; // a whole sentence for the user
};

// "llama.cpp 80fb11ac (ggml 0.23.x)".
NALTO_LLM_API std::string engineVersion();
// The processor features the engine was built for and found, as the engine words them.
NALTO_LLM_API std::string systemInfo();

// A loaded GGUF language model, CPU only. Move-only; frees the engine's model when it ends.
class NALTO_LLM_API Model {
public:
    static brisko::Result<Model, Error> load(const std::string& path);

    Model(Model&& other) noexcept;
    Model& operator=(Model&& other) noexcept;
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;
    ~Model();

    std::uint64_t parameterCount() const;

private:
    explicit Model(llama_model* model) : m_model(model) {}
    llama_model* m_model;
};

} // namespace platform::llm
