#pragma once
// The On-screen run's language model on the local engine: a loaded GGUF model that answers each
// request in a chat of its own, sized for that request's prompt and reply.

#include "nalto/onscreen/on_screen_facts.h"

#include <string>

namespace OnScreenRun {

class LlamaChatModel final : public ChatModel {
public:
    explicit LlamaChatModel(platform::llm::Model model, int threads = 4) : m_model(std::move(model)), m_threads(threads) {}

    brisko::Result<QString, platform::llm::Error> reply(const ChatRequest& request) override;

    const platform::llm::Model& model() const { return m_model; }

    // The session and sampler settings a request becomes; the engine's own defaults for the rest.
    static platform::llm::GenerationOptions generationOptions(const Generation& generation);

private:
    platform::llm::Model m_model;
    int m_threads;
};

} // namespace OnScreenRun
