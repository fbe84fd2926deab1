#include "nalto/onscreen/llama_chat_model.h"

#include <algorithm>
#include <array>

namespace OnScreenRun {

using platform::llm::Message;

platform::llm::GenerationOptions LlamaChatModel::generationOptions(const Generation& generation)
{
    platform::llm::GenerationOptions options;
    options.maxTokens = generation.maxTokens;
    options.temperature = float(generation.temperature);
    options.topP = float(generation.topP);
    options.topK = 0;
    options.minP = 0;
    options.repetitionPenalty = float(generation.repetitionPenalty);
    options.repetitionWindow = generation.repetitionWindow;
    return options;
}

brisko::Result<QString, platform::llm::Error> LlamaChatModel::reply(const ChatRequest& request)
{
    const Message system{Message::Role::system, request.instructions.toStdString(), {}};
    const Message turn{Message::Role::user, request.prompt.toStdString(), {}};

    // The chat holds the rendered conversation and the reply, nothing cut to fit: a token of the
    // byte-level vocabularies covers at least one byte of the rendered text, so its bytes bound its
    // tokens. A conversation beyond the model's trained context fails in the engine.
    const std::array<Message, 2> conversation{system, turn};
    const auto rendered = m_model.applyChatTemplate(conversation, true);
    if (!rendered)
        return brisko::fail(rendered.error());
    platform::llm::SessionOptions sessionOptions;
    sessionOptions.contextSize =
        std::min(int(rendered->size()) + request.generation.maxTokens + 1, m_model.trainedContextLength());
    sessionOptions.threads = m_threads;
    auto session = platform::llm::ChatSession::open(m_model, sessionOptions);
    if (!session)
        return brisko::fail(session.error());
    session->add(system);
    const auto reply = session->generate(turn, generationOptions(request.generation));
    if (!reply)
        return brisko::fail(reply.error());
    return QString::fromStdString(reply->text);
}

} // namespace OnScreenRun
