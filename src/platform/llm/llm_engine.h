#pragma once
// The language-model engine (llama.cpp with its multimodal library) behind plain C++: what it is, what
// the processor gives it, its models, vision projectors and chat sessions. Nothing of llama.cpp or ggml
// leaves this library; failures come back as values, and the engine's own log lines go to the app's
// "Summary" category at debug level.

#include "base/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct llama_model;
struct llama_context;
struct mtmd_context;

namespace platform::llm {

#define NALTO_LLM_API __attribute__((visibility("default")))

struct Error {
    enum class Kind {
        missingFile,          // no file at the path
        notAModel,            // a file that is not a GGUF model
        unreadable,           // a GGUF file that the engine could not load (damaged, cut short or of an unknown kind)
        unsupportedProcessor, // the processor lacks an instruction set the engine was built for
        noChatTemplate,       // the model carries no chat template, or one the engine does not know
        contextTooSmall,      // the conversation does not fit the session's context
        badImage,             // an image that could not be read, or images that do not match the text's markers
        noProjector,          // a turn carries an image but the session has no vision projector
        engineFailed,         // the engine failed while reading or writing text
        cancelled,            // the caller's stop token asked to stop
    };
    Kind kind;
    std::string message; // a whole sentence for the user
};

// "llama.cpp 80fb11ac (ggml 0.23.x)".
NALTO_LLM_API std::string engineVersion();
// The processor features the engine was built for and found, as the engine words them.
NALTO_LLM_API std::string systemInfo();
// The error for a processor with or without the instruction sets the engine was built for (AVX2 and
// FMA), or none when it has both. Every entry into the engine asks this first with the features of
// the processor it runs on.
NALTO_LLM_API std::optional<Error> processorError(bool hasAvx2, bool hasFma);

// A message's images. Pixels are 8-bit RGB, row by row, width × height × 3 bytes; a file is read by
// the engine (JPEG, PNG, BMP, GIF, TGA, PSD, HDR, PIC, PNM).
struct RgbImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};
struct ImageFile {
    std::string path;
};
using Image = std::variant<RgbImage, ImageFile>;

// The text in a message that stands for its next image. A message with images and no marker gets
// them all at the start of its text.
NALTO_LLM_API std::string_view mediaMarker();

struct Message {
    enum class Role { system, user, assistant };
    Role role = Role::user;
    std::string text;
    std::vector<Image> images;
};

// A loaded GGUF language model, CPU only. Move-only; frees the engine's model when it ends. Several
// sessions may use one model at once, from different threads.
class NALTO_LLM_API Model {
public:
    static brisko::Result<Model, Error> load(const std::string& path);

    Model(Model&& other) noexcept;
    Model& operator=(Model&& other) noexcept;
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;
    ~Model();

    std::uint64_t parameterCount() const;
    int embeddingSize() const;
    int trainedContextLength() const;
    // The model's own chat template (as stored in its file), empty when it has none.
    std::string chatTemplate() const;
    // The messages as the model's chat template writes them, ending with the start of the assistant's
    // turn when `openAssistantTurn`. Images stay as their markers. The template runs in the engine's
    // Jinja interpreter (which reads and writes no files) with "enable_thinking" set to `thinking` in
    // its context; a template that does not read it writes the same either way.
    brisko::Result<std::string, Error> applyChatTemplate(std::span<const Message> messages, bool openAssistantTurn,
                                                         bool thinking = true) const;
    // How many tokens the model reads for `text` (special tokens written in the text count as one).
    brisko::Result<int, Error> countTokens(const std::string& text) const;

private:
    friend class Projector;
    friend class ChatSession;
    Model(llama_model* model, std::string path) : m_model(model), m_path(std::move(path)) {}
    llama_model* m_model;
    std::string m_path;
};

// A vision projector (an mmproj GGUF file) that turns images into embeddings the model reads. Made for
// one model and used only with it; sessions on several threads may share it (its encoder runs one
// image at a time).
class NALTO_LLM_API Projector {
public:
    static brisko::Result<Projector, Error> load(const std::string& path, const Model& model, int threads = 4);

    Projector(Projector&& other) noexcept;
    Projector& operator=(Projector&& other) noexcept;
    Projector(const Projector&) = delete;
    Projector& operator=(const Projector&) = delete;
    ~Projector();

    bool supportsImages() const;

private:
    friend class ChatSession;
    struct State;
    explicit Projector(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

struct SessionOptions {
    int contextSize = 4096; // tokens the conversation may hold
    int threads = 4;
    int batchSize = 512; // prompt tokens read in one step
    bool thinking = true; // "enable_thinking" in the chat template's context
};

struct GenerationOptions {
    int maxTokens = 512;
    float temperature = 0.8f; // 0 picks the likeliest token every time
    float topP = 1.0f;        // 1 turns it off
    int topK = 0;             // 0 turns it off
    float minP = 0.0f;        // 0 turns it off
    float repetitionPenalty = 1.0f; // 1 turns it off
    int repetitionWindow = 64;      // the last tokens the penalty looks at
    std::optional<std::uint32_t> seed; // none: a new random seed every time
    std::vector<std::string> stopStrings; // the reply ends before the first of these; it is not part of the text
};

enum class StopReason {
    endOfGeneration, // the model ended its turn
    stopString,      // one of the stop strings appeared
    maxTokens,       // the reply reached maxTokens
    contextFull,     // the conversation filled the session's context
};

struct Reply {
    std::string text; // valid UTF-8; what the pieces handed to the callback add up to
    int tokenCount = 0; // the tokens the model wrote for it
    StopReason stopReason = StopReason::endOfGeneration;
    int promptTokens = 0;     // the conversation's tokens before the reply, as the template wrote them
    int promptTokensRead = 0; // those the engine read for this turn; the rest it held from earlier turns
    double readSeconds = 0;   // the time the engine took to read them
    double writeSeconds = 0;  // the time from the first token sampled to the reply's end
    // The sampler's stages in the order they run, each with its settings as the engine got them, e.g.
    // "penalties(last 20, repeat 1.1, frequency 0, presence 0)", "top-p 0.9", "temperature 0.3",
    // "distribution(seed random)".
    std::vector<std::string> sampler;
};

// Receives the reply as it grows, in pieces of whole UTF-8 characters.
using PieceCallback = std::function<void(std::string_view piece)>;

// One conversation with a model: each reply joins the conversation, so the next turn sees what came
// before, and the tokens of the conversation read so far are kept and not read again. Move-only; a
// session is used by one thread at a time.
class NALTO_LLM_API ChatSession {
public:
    static brisko::Result<ChatSession, Error> open(const Model& model, const SessionOptions& options = {},
                                                   const Projector* projector = nullptr);

    ChatSession(ChatSession&& other) noexcept;
    ChatSession& operator=(ChatSession&& other) noexcept;
    ChatSession(const ChatSession&) = delete;
    ChatSession& operator=(const ChatSession&) = delete;
    ~ChatSession();

    // Adds messages (a system message, earlier turns) without generating a reply.
    void add(Message message);
    // Adds `turn` (a user's message) and writes the assistant's reply, which joins the conversation.
    // A stop through `stop` ends the call with an Error of kind `cancelled` and leaves the conversation
    // as it was before the call.
    brisko::Result<Reply, Error> generate(Message turn, const GenerationOptions& options = {}, std::stop_token stop = {},
                                          const PieceCallback& onPiece = {});

    const std::vector<Message>& messages() const;
    int contextSize() const;

private:
    struct State;
    explicit ChatSession(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace platform::llm
