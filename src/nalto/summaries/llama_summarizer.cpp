#include "nalto/summaries/llama_summarizer.h"

#include "platform/llm/llm_engine.h"

#include <QFile>
#include <QThread>

#include <algorithm>
#include <utility>

namespace llm = platform::llm;

namespace {

// Room for the second prompt beyond the first reply: its own wording (a few hundred tokens) and the
// template's marks; the checked commitments it lists only repeat what the first reply quoted, so the
// first reply's budget is counted for them once more.
constexpr int secondPromptWording = 768;
// Room for the template's marks around one turn.
constexpr int turnMarks = 32;

SummarizerError failure(const llm::Error& error)
{
    if (error.kind == llm::Error::Kind::cancelled)
        return {SummarizerError::Kind::cancelled, QStringLiteral("Writing the summary was cancelled.")};
    return {SummarizerError::Kind::failed, QString::fromStdString(error.message)};
}

SummarizerError tooLong(int contextSize)
{
    return {SummarizerError::Kind::tooLong,
            QStringLiteral("This meeting is too long for the summary model: the transcript and the summary need more "
                           "than the %1 tokens it can read at once.")
                .arg(contextSize)};
}

llm::GenerationOptions turnOptions(int maxTokens, float repetitionPenalty, std::optional<std::uint32_t> seed)
{
    llm::GenerationOptions options;
    options.maxTokens = maxTokens;
    options.temperature = 0.3f;
    options.topP = 0.9f;
    options.topK = 0;
    options.minP = 0.0f;
    options.repetitionPenalty = repetitionPenalty;
    options.repetitionWindow = 20;
    options.seed = seed;
    return options;
}

} // namespace

LlamaSummarizer::LlamaSummarizer(QString modelPath, QString modelName, LocalModel::Family family, Options options)
    : m_modelPath(std::move(modelPath)), m_modelName(std::move(modelName)), m_family(family), m_options(std::move(options))
{
}

int LlamaSummarizer::defaultThreads()
{
    return std::clamp(QThread::idealThreadCount(), 1, 8);
}

brisko::Result<Summarizer::Replies, SummarizerError> LlamaSummarizer::run(
    const QString& instructions, const QString& prompt, const std::function<QString(const QString& firstReply)>& followUp,
    const std::optional<QString>& titlePrompt, std::stop_token stop)
{
    if (stop.stop_requested())
        return brisko::fail(failure({llm::Error::Kind::cancelled, {}}));

    // Loaded for this run only: the model and its context end with this function.
    auto loaded = llm::Model::load(QFile::encodeName(m_modelPath).toStdString());
    if (!loaded)
        return brisko::fail(failure(loaded.error()));
    const llm::Model& model = loaded.value();

    const llm::Message system{llm::Message::Role::system, instructions.toStdString(), {}};
    const llm::Message first{llm::Message::Role::user, prompt.toStdString(), {}};

    // The context holds the first prompt as the template writes it and the turns after it.
    const std::vector<llm::Message> opening{system, first};
    auto rendered = model.applyChatTemplate(opening, true, false);
    if (!rendered)
        return brisko::fail(failure(rendered.error()));
    auto openingTokens = model.countTokens(rendered.value());
    if (!openingTokens)
        return brisko::fail(failure(openingTokens.error()));
    int titleTokens = 0;
    if (titlePrompt) {
        auto counted = model.countTokens(titlePrompt->toStdString());
        if (!counted)
            return brisko::fail(failure(counted.error()));
        titleTokens = counted.value() + turnMarks + titleTurnTokens;
    }
    const int trained = std::max(model.trainedContextLength(), 1);
    if (openingTokens.value() + firstTurnTokens > trained)
        return brisko::fail(tooLong(trained));
    const long needed = long(openingTokens.value()) + firstTurnTokens + firstTurnTokens + secondPromptWording +
                        secondTurnTokens + titleTokens;
    const int contextSize = int(std::min<long>(needed, trained));

    llm::SessionOptions sessionOptions;
    sessionOptions.contextSize = contextSize;
    sessionOptions.threads = m_options.threads > 0 ? m_options.threads : defaultThreads();
    sessionOptions.batchSize = std::max(m_options.batchSize, 1);
    sessionOptions.thinking = false;
    auto opened = llm::ChatSession::open(model, sessionOptions);
    if (!opened)
        return brisko::fail(failure(opened.error()));
    llm::ChatSession& chat = opened.value();
    chat.add(system);

    Replies replies;
    auto turn = [&](const llm::Message& message, const llm::GenerationOptions& options) -> brisko::Result<QString, SummarizerError> {
        const int index = int(replies.turns.size());
        llm::PieceCallback onPiece;
        if (m_options.onPiece)
            onPiece = [&](std::string_view piece) { m_options.onPiece(index, piece); };
        auto reply = chat.generate(message, options, stop, onPiece);
        if (!reply) {
            if (reply.error().kind == llm::Error::Kind::contextTooSmall)
                return brisko::fail(tooLong(contextSize));
            return brisko::fail(failure(reply.error()));
        }
        if (reply.value().stopReason == llm::StopReason::contextFull)
            return brisko::fail(tooLong(contextSize));
        replies.turns.push_back({reply.value().tokenCount, reply.value().promptTokens, reply.value().promptTokensRead,
                                 reply.value().sampler, reply.value().readSeconds, reply.value().writeSeconds});
        return QString::fromStdString(reply.value().text);
    };

    auto firstReply = turn(first, turnOptions(firstTurnTokens, 1.1f, m_options.seed));
    if (!firstReply)
        return brisko::fail(firstReply.error());
    replies.first = firstReply.value();

    const llm::Message second{llm::Message::Role::user, followUp(replies.first).toStdString(), {}};
    auto secondReply = turn(second, turnOptions(secondTurnTokens, 1.0f, m_options.seed));
    if (!secondReply)
        return brisko::fail(secondReply.error());
    replies.second = secondReply.value();

    if (titlePrompt) {
        const llm::Message title{llm::Message::Role::user, titlePrompt->toStdString(), {}};
        auto titleReply = turn(title, turnOptions(titleTurnTokens, 1.0f, m_options.seed));
        if (!titleReply)
            return brisko::fail(titleReply.error());
        replies.title = titleReply.value();
    }
    return replies;
}
