#pragma once
// The On-screen run's models on the local engine: a GGUF text model, the same with its vision
// projector, and the loader that finds both in a model folder. Each request is a chat of its own,
// sized for that request's prompt and reply; the models are freed with these objects.

#include "nalto/onscreen/on_screen_run.h"

#include <optional>
#include <string>

namespace OnScreenRun {

class LlamaChatModel final : public ChatModel {
public:
    explicit LlamaChatModel(platform::llm::Model model, int threads = 4) : m_model(std::move(model)), m_threads(threads) {}

    brisko::Result<QString, platform::llm::Error> reply(const ChatRequest& request) override;

    const platform::llm::Model& model() const { return m_model; }

    // The sampler settings a request becomes; the engine's own defaults for the rest.
    static platform::llm::GenerationOptions generationOptions(const Generation& generation);

private:
    platform::llm::Model m_model;
    int m_threads;
};

class LlamaVisionModel final : public VisionModel {
public:
    LlamaVisionModel(platform::llm::Model model, platform::llm::Projector projector, int threads = 4)
        : m_model(std::move(model)), m_projector(std::move(projector)), m_threads(threads)
    {
    }

    brisko::Result<QString, platform::llm::Error> reply(const ChatRequest& request) override;
    brisko::Result<QString, platform::llm::Error> transcribe(const QImage& image, int maxPixels) override;

private:
    platform::llm::Model m_model;
    platform::llm::Projector m_projector;
    int m_threads;
};

// The generation of an image's transcription: at most 1,500 tokens, greedy, repetition penalty 1.1
// over the last 20 tokens.
Generation visionGeneration();

// Loads the language model and the vision projector that the model's files name in its folder.
class LlamaModelLoader final : public ModelLoader {
public:
    explicit LlamaModelLoader(int threads = 4) : m_threads(threads) {}

    brisko::Result<std::unique_ptr<VisionModel>, platform::llm::Error>
    loadVision(const ModelFiles& files) override;
    brisko::Result<std::unique_ptr<ChatModel>, platform::llm::Error>
    loadText(const ModelFiles& files) override;

private:
    int m_threads;
};

} // namespace OnScreenRun
