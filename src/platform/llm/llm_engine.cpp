#include "platform/llm/llm_engine.h"

#include <llama.h>

#include <array>
#include <fstream>
#include <mutex>
#include <utility>

namespace platform::llm {

namespace {

void startEngine()
{
    static std::once_flag once;
    std::call_once(once, [] {
        llama_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
        llama_backend_init();
    });
}

} // namespace

std::string engineVersion()
{
    return std::string("llama.cpp ") + std::string(NALTO_LLAMA_COMMIT).substr(0, 8) + " (ggml " + ggml_version() + ")";
}

std::string systemInfo()
{
    startEngine();
    return llama_print_system_info();
}

brisko::Result<Model, Error> Model::load(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return brisko::fail(Error{Error::Kind::missingFile, "The language model file \u201c" + path + "\u201d could not be found."});
    }
    std::array<char, 4> magic{};
    file.read(magic.data(), magic.size());
    if (!file || std::string(magic.data(), magic.size()) != "GGUF") {
        return brisko::fail(Error{Error::Kind::notAModel, "The file \u201c" + path + "\u201d is not a GGUF language model."});
    }
    file.close();

    startEngine();
    llama_model_params params = llama_model_default_params();
    params.n_gpu_layers = 0;
    llama_model* model = llama_model_load_from_file(path.c_str(), params);
    if (model == nullptr) {
        return brisko::fail(Error{Error::Kind::unreadable,
                                  "The language model \u201c" + path + "\u201d could not be loaded; it may be damaged, incomplete or of a kind this app cannot run."});
    }
    return Model(model);
}

Model::Model(Model&& other) noexcept : m_model(std::exchange(other.m_model, nullptr)) {}

Model& Model::operator=(Model&& other) noexcept
{
    if (this != &other) {
        llama_model_free(m_model);
        m_model = std::exchange(other.m_model, nullptr);
    }
    return *this;
}

Model::~Model()
{
    llama_model_free(m_model);
}

std::uint64_t Model::parameterCount() const
{
    return llama_model_n_params(m_model);
}

} // namespace platform::llm
