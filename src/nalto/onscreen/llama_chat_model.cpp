#include "nalto/onscreen/llama_chat_model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstring>

namespace OnScreenRun {

namespace {

using platform::llm::Error;
using platform::llm::Message;

// Image tokens a session makes room for besides the text: the projector decides how many an image
// becomes, within the pixel budget.
constexpr int imageTokenRoom = 4096;

// One chat of one turn on the model. The chat holds the rendered conversation and the reply,
// nothing cut to fit: a token of the byte-level vocabularies covers at least one byte of the
// rendered text, so its bytes bound its tokens. A conversation beyond the model's trained context
// fails in the engine.
brisko::Result<QString, Error> answer(const platform::llm::Model& model, const platform::llm::Projector* projector,
                                      int threads, const ChatRequest& request, std::vector<platform::llm::Image> images)
{
    const Generation& generation = request.generation;
    const Message system{Message::Role::system, request.instructions.toStdString(), {}};
    Message turn{Message::Role::user, request.prompt.toStdString(), {}};
    const std::array<Message, 2> conversation{system, turn};
    const auto rendered = model.applyChatTemplate(conversation, true, request.enableThinking);
    if (!rendered)
        return brisko::fail(rendered.error());

    platform::llm::SessionOptions options;
    options.contextSize = std::min(int(rendered->size()) + generation.maxTokens + 1 + (images.empty() ? 0 : imageTokenRoom),
                                   model.trainedContextLength());
    options.threads = threads;
    options.thinking = request.enableThinking;
    auto session = platform::llm::ChatSession::open(model, options, projector);
    if (!session)
        return brisko::fail(session.error());
    session->add(system);
    turn.images = std::move(images);
    const auto reply = session->generate(std::move(turn), LlamaChatModel::generationOptions(generation));
    if (!reply)
        return brisko::fail(reply.error());
    return QString::fromStdString(reply->text);
}

// The named file in the folder; none when no name is given or no file of that name is there.
std::optional<QString> fileIn(const QString& folder, const QString& name)
{
    if (name.isEmpty() || name.contains(u'/'))
        return std::nullopt;
    const QString path = QDir(folder).filePath(name);
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

Error missingIn(const QString& folder, const QString& name, bool projector)
{
    if (projector && name.isEmpty())
        return Error{Error::Kind::noProjector, "The model has no vision projector: " + folder.toStdString()};
    return Error{projector ? Error::Kind::noProjector : Error::Kind::missingFile,
                 (projector ? std::string("The model folder has no vision projector ")
                            : std::string("The model folder has no language model "))
                     + name.toStdString() + ": " + folder.toStdString()};
}

} // namespace

Generation visionGeneration()
{
    return Generation{.maxTokens = 1500, .temperature = 0, .topP = 1, .repetitionPenalty = 1.1, .repetitionWindow = 20};
}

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

brisko::Result<QString, Error> LlamaChatModel::reply(const ChatRequest& request)
{
    return answer(m_model, nullptr, m_threads, request, {});
}

brisko::Result<QString, Error> LlamaVisionModel::reply(const ChatRequest& request)
{
    return answer(m_model, nullptr, m_threads, request, {});
}

brisko::Result<QString, Error> LlamaVisionModel::transcribe(const QImage& image, int maxPixels)
{
    // The run hands over images already within the budget; a larger one is brought within it here.
    QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    if (qint64(rgb.width()) * rgb.height() > maxPixels) {
        const double scale = std::sqrt(double(maxPixels) / (double(rgb.width()) * rgb.height()));
        rgb = rgb.scaled(std::max(1, int(rgb.width() * scale)), std::max(1, int(rgb.height() * scale)),
                         Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    platform::llm::RgbImage pixels{std::uint32_t(rgb.width()), std::uint32_t(rgb.height()), {}};
    const std::size_t row = std::size_t(rgb.width()) * 3;
    pixels.pixels.resize(row * std::size_t(rgb.height()));
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(pixels.pixels.data() + row * std::size_t(y), rgb.constScanLine(y), row);

    std::vector<platform::llm::Image> images;
    images.emplace_back(std::move(pixels));
    const ChatRequest request{.instructions = OnScreenReader::visionInstructions(),
                              .prompt = OnScreenReader::visionPrompt(),
                              .generation = visionGeneration(),
                              .enableThinking = false};
    auto text = answer(m_model, &m_projector, m_threads, request, std::move(images));
    if (!text)
        return text;
    return OnScreenReader::withoutReasoning(*text);
}

brisko::Result<std::unique_ptr<VisionModel>, Error> LlamaModelLoader::loadVision(const ModelFiles& files)
{
    const auto modelPath = fileIn(files.folder, files.model);
    if (!modelPath)
        return brisko::fail(missingIn(files.folder, files.model, false));
    const auto projectorPath = fileIn(files.folder, files.projector);
    if (!projectorPath)
        return brisko::fail(missingIn(files.folder, files.projector, true));
    auto model = platform::llm::Model::load(QFile::encodeName(*modelPath).toStdString());
    if (!model)
        return brisko::fail(model.error());
    auto projector = platform::llm::Projector::load(QFile::encodeName(*projectorPath).toStdString(), *model, m_threads);
    if (!projector)
        return brisko::fail(projector.error());
    return std::unique_ptr<VisionModel>(
        std::make_unique<LlamaVisionModel>(std::move(model.value()), std::move(projector.value()), m_threads));
}

brisko::Result<std::unique_ptr<ChatModel>, Error> LlamaModelLoader::loadText(const ModelFiles& files)
{
    const auto modelPath = fileIn(files.folder, files.model);
    if (!modelPath)
        return brisko::fail(missingIn(files.folder, files.model, false));
    auto model = platform::llm::Model::load(QFile::encodeName(*modelPath).toStdString());
    if (!model)
        return brisko::fail(model.error());
    return std::unique_ptr<ChatModel>(std::make_unique<LlamaChatModel>(std::move(model.value()), m_threads));
}

} // namespace OnScreenRun
