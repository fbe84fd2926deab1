#include "platform/llm/llm_engine.h"

#include "base/gguf_header.h"
#include "base/log.h"

#include <chat.h>
#include <clip.h>
#include <log.h>
#include <ggml-cpu.h>
#include <gguf.h>
#include <llama.h>
#include <mtmd-helper.h>
#include <mtmd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <mutex>
#include <utility>

namespace platform::llm {

namespace {

// The engine's log lines arrive in pieces; whole lines go to the app's log.
void routeEngineLog(ggml_log_level, const char* text, void*)
{
    Log::debugWholeLines(Log::summary(), text);
}

void startEngine()
{
    static std::once_flag once;
    std::call_once(once, [] {
        llama_log_set(&routeEngineLog, nullptr); // also ggml's own log
        mtmd_helper_log_set(&routeEngineLog, nullptr); // mtmd's and its image encoder's log
        // The chat templates' own log writes to the terminal from a thread of its own; its failures
        // reach us as exceptions, which the layer logs.
        common_log_set_verbosity_thold(-1);
        llama_backend_init();
    });
}

std::optional<Error> processorCheck()
{
    return processorError(__builtin_cpu_supports("avx2"), __builtin_cpu_supports("fma"));
}

std::string quoted(const std::string& text)
{
    return "\u201c" + text + "\u201d";
}

// A missing file, or one that is no GGUF file, named as the `kind` of file the caller wanted.
std::optional<Error> ggufFileError(const std::string& path, const std::string& kind)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return Error{Error::Kind::missingFile, "The " + kind + " file " + quoted(path) + " could not be found."};
    }
    std::array<char, 4> magic{};
    file.read(magic.data(), magic.size());
    if (!file || std::string(magic.data(), magic.size()) != "GGUF" || !gguf::alignmentIsReadable(path)) {
        return Error{Error::Kind::notAModel, "The file " + quoted(path) + " is not a GGUF " + kind + "."};
    }
    return std::nullopt;
}

const char* roleName(Message::Role role)
{
    switch (role) {
    case Message::Role::system:
        return "system";
    case Message::Role::assistant:
        return "assistant";
    case Message::Role::user:
        break;
    }
    return "user";
}

std::size_t markerCount(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(mediaMarker()); at != std::string_view::npos; at = text.find(mediaMarker(), at + mediaMarker().size())) {
        ++count;
    }
    return count;
}

// The message's text as the template gets it: a message with images and no markers gets one marker
// per image at its start.
brisko::Result<std::string, Error> textWithMarkers(const Message& message)
{
    const std::size_t markers = markerCount(message.text);
    if (markers == 0 && !message.images.empty()) {
        std::string text;
        for (std::size_t i = 0; i < message.images.size(); ++i) {
            text += mediaMarker();
            text += '\n';
        }
        return text + message.text;
    }
    if (markers != message.images.size()) {
        return brisko::fail(Error{Error::Kind::badImage, "A message carries " + std::to_string(message.images.size()) +
                                                             " images but marks the places of " + std::to_string(markers) + "."});
    }
    return message.text;
}

// Turns the engine's bytes into valid UTF-8: whole characters only, a character cut at the end held
// back until its next bytes come, and bytes that can never form one shown as U+FFFD.
class Utf8Assembler {
public:
    void append(std::string_view bytes, std::string& out) { m_pending += bytes; drain(out, false); }
    void finish(std::string& out) { drain(out, true); }

private:
    void drain(std::string& out, bool final)
    {
        static constexpr std::string_view replacement = "\xEF\xBF\xBD";
        std::size_t i = 0;
        while (i < m_pending.size()) {
            const auto lead = static_cast<unsigned char>(m_pending[i]);
            std::size_t length = 0;
            char32_t minimum = 0;
            if (lead < 0x80) {
                out += static_cast<char>(lead);
                ++i;
                continue;
            } else if ((lead & 0xE0) == 0xC0) {
                length = 2, minimum = 0x80;
            } else if ((lead & 0xF0) == 0xE0) {
                length = 3, minimum = 0x800;
            } else if ((lead & 0xF8) == 0xF0) {
                length = 4, minimum = 0x10000;
            } else {
                out += replacement;
                ++i;
                continue;
            }
            const std::size_t present = std::min(length, m_pending.size() - i);
            bool broken = false;
            char32_t code = lead & (0x7F >> length);
            for (std::size_t k = 1; k < present; ++k) {
                const auto next = static_cast<unsigned char>(m_pending[i + k]);
                if ((next & 0xC0) != 0x80) {
                    broken = true;
                    break;
                }
                code = (code << 6) | (next & 0x3F);
            }
            if (!broken && present < length) {
                if (!final) {
                    break; // the rest of this character comes with the next piece
                }
                broken = true;
            }
            if (broken || code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                out += replacement;
                ++i;
                continue;
            }
            out.append(m_pending, i, length);
            i += length;
        }
        m_pending.erase(0, i);
    }

    std::string m_pending;
};

// The reply as it grows: valid text, cut before the first stop string, handed out in pieces that
// never end inside what may still become a stop string.
class ReplyText {
public:
    ReplyText(const std::vector<std::string>& stops, const PieceCallback& onPiece) : m_onPiece(onPiece)
    {
        for (const std::string& stop : stops) {
            if (!stop.empty()) {
                m_stops.push_back(stop);
            }
        }
    }

    // Adds the engine's bytes; true when a stop string appeared (the text now ends before it).
    bool append(std::string_view bytes)
    {
        m_utf8.append(bytes, m_text);
        return settle(false);
    }
    bool finish()
    {
        m_utf8.finish(m_text);
        return settle(true);
    }
    std::string take() { return std::move(m_text); }

private:
    bool settle(bool final)
    {
        std::size_t cut = std::string::npos;
        for (const std::string& stop : m_stops) {
            cut = std::min(cut, m_text.find(stop, m_emitted));
        }
        if (cut != std::string::npos) {
            m_text.resize(cut);
            emitUpTo(cut);
            return true;
        }
        std::size_t held = 0;
        if (!final) {
            for (const std::string& stop : m_stops) {
                for (std::size_t k = std::min(stop.size() - 1, m_text.size()); k > held; --k) {
                    if (std::string_view(m_text).substr(m_text.size() - k) == std::string_view(stop).substr(0, k)) {
                        held = k;
                        break;
                    }
                }
            }
        }
        emitUpTo(m_text.size() - held);
        return false;
    }

    void emitUpTo(std::size_t end)
    {
        if (end > m_emitted) {
            if (m_onPiece) {
                m_onPiece(std::string_view(m_text).substr(m_emitted, end - m_emitted));
            }
            m_emitted = end;
        }
    }

    const PieceCallback& m_onPiece;
    std::vector<std::string> m_stops;
    Utf8Assembler m_utf8;
    std::string m_text;
    std::size_t m_emitted = 0;
};

struct SamplerDeleter {
    void operator()(llama_sampler* sampler) const { llama_sampler_free(sampler); }
};
using SamplerPtr = std::unique_ptr<llama_sampler, SamplerDeleter>;

// The shortest text that reads back as the same float ("0.9", "1.1", "20").
std::string number(float value)
{
    std::array<char, 32> buffer{};
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
    return std::string(buffer.data(), end);
}

// The sampler chain, and each stage with the settings it was made with, in the order they run.
struct Sampler {
    SamplerPtr chain;
    std::vector<std::string> stages;

    void add(llama_sampler* stage, std::string description)
    {
        llama_sampler_chain_add(chain.get(), stage);
        stages.push_back(std::move(description));
    }
};

Sampler makeSampler(const llama_vocab* vocab, const GenerationOptions& options)
{
    llama_sampler_chain_params params = llama_sampler_chain_default_params();
    params.no_perf = true;
    Sampler sampler{SamplerPtr(llama_sampler_chain_init(params)), {}};
    if (options.repetitionPenalty != 1.0f && options.repetitionWindow > 0) {
        sampler.add(llama_sampler_init_penalties(llama_vocab_n_tokens(vocab), options.repetitionWindow, options.repetitionPenalty, 0.0f, 0.0f),
                    "penalties(last " + std::to_string(options.repetitionWindow) + ", repeat " + number(options.repetitionPenalty) +
                        ", frequency 0, presence 0)");
    }
    if (options.temperature <= 0.0f) {
        sampler.add(llama_sampler_init_greedy(), "greedy");
        return sampler;
    }
    if (options.topK > 0) {
        sampler.add(llama_sampler_init_top_k(options.topK), "top-k " + std::to_string(options.topK));
    }
    if (options.topP < 1.0f) {
        sampler.add(llama_sampler_init_top_p(options.topP, 1), "top-p " + number(options.topP));
    }
    if (options.minP > 0.0f) {
        sampler.add(llama_sampler_init_min_p(options.minP, 1), "min-p " + number(options.minP));
    }
    sampler.add(llama_sampler_init_temp(options.temperature), "temperature " + number(options.temperature));
    sampler.add(llama_sampler_init_dist(options.seed.value_or(LLAMA_DEFAULT_SEED)),
                "distribution(seed " + (options.seed ? std::to_string(*options.seed) : std::string("random")) + ")");
    return sampler;
}

std::string tokenPiece(const llama_vocab* vocab, llama_token token)
{
    std::array<char, 256> buffer{};
    int length = llama_token_to_piece(vocab, token, buffer.data(), static_cast<int>(buffer.size()), 0, false);
    if (length >= 0) {
        return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    std::string piece(static_cast<std::size_t>(-length), '\0');
    length = llama_token_to_piece(vocab, token, piece.data(), static_cast<int>(piece.size()), 0, false);
    piece.resize(static_cast<std::size_t>(std::max(length, 0)));
    return piece;
}

Error cancelledError()
{
    return Error{Error::Kind::cancelled, "Writing the reply was cancelled."};
}

Error engineError()
{
    return Error{Error::Kind::engineFailed, "The language model failed while reading the conversation or writing its reply."};
}

} // namespace

std::string engineVersion()
{
    return std::string("llama.cpp ") + std::string(NALTO_LLAMA_COMMIT).substr(0, 8) + " (ggml " + ggml_version() + ")";
}

std::string systemInfo()
{
    if (const auto error = processorCheck()) {
        return error->message;
    }
    startEngine();
    return llama_print_system_info();
}

std::optional<Error> processorError(bool hasAvx2, bool hasFma)
{
    const char* missing = !hasAvx2 && !hasFma ? "AVX2 and FMA" : !hasAvx2 ? "AVX2" : !hasFma ? "FMA" : nullptr;
    if (missing == nullptr) {
        return std::nullopt;
    }
    return Error{Error::Kind::unsupportedProcessor,
                 std::string("This computer\u2019s processor lacks ") + missing + ", which Nalto\u2019s language engine needs."};
}

std::string_view mediaMarker()
{
    return "<__media__>";
}

// ---- Model

brisko::Result<Model, Error> Model::load(const std::string& path)
{
    if (auto error = ggufFileError(path, "language model")) {
        return brisko::fail(std::move(*error));
    }
    if (auto error = processorCheck()) {
        return brisko::fail(std::move(*error));
    }

    startEngine();
    llama_model_params params = llama_model_default_params();
    params.n_gpu_layers = 0;
    llama_model* model = llama_model_load_from_file(path.c_str(), params);
    if (model == nullptr) {
        return brisko::fail(Error{Error::Kind::unreadable,
                                  "The language model " + quoted(path) + " could not be loaded; it may be damaged, incomplete or of a kind this app cannot run."});
    }
    return Model(model, path);
}

namespace {

// Frees a model and hands the heap it leaves free back to the system: the engine's allocations are
// spread over the arenas of the threads that loaded and ran it, and those keep freed pages, so without
// this a process that loaded a model once stays that much larger after it is gone.
void freeModel(llama_model* model)
{
    if (!model)
        return;
    llama_model_free(model);
    malloc_trim(0);
}

} // namespace

Model::Model(Model&& other) noexcept : m_model(std::exchange(other.m_model, nullptr)), m_path(std::move(other.m_path)) {}

Model& Model::operator=(Model&& other) noexcept
{
    if (this != &other) {
        freeModel(m_model);
        m_model = std::exchange(other.m_model, nullptr);
        m_path = std::move(other.m_path);
    }
    return *this;
}

Model::~Model()
{
    freeModel(m_model);
}

std::uint64_t Model::parameterCount() const
{
    return llama_model_n_params(m_model);
}

int Model::embeddingSize() const
{
    return llama_model_n_embd(m_model);
}

int Model::trainedContextLength() const
{
    return llama_model_n_ctx_train(m_model);
}

std::string Model::chatTemplate() const
{
    const char* text = llama_model_chat_template(m_model, nullptr);
    return text ? text : "";
}

brisko::Result<int, Error> Model::countTokens(const std::string& text) const
{
    // As a prompt is read: the vocabulary's own start token added, special tokens in the text parsed.
    const llama_vocab* vocab = llama_model_get_vocab(m_model);
    const int needed = -llama_tokenize(vocab, text.c_str(), static_cast<std::int32_t>(text.size()), nullptr, 0, true, true);
    if (needed < 0) {
        return brisko::fail(engineError());
    }
    return needed;
}

brisko::Result<std::string, Error> Model::applyChatTemplate(std::span<const Message> messages, bool openAssistantTurn,
                                                            bool thinking) const
{
    if (llama_model_chat_template(m_model, nullptr) == nullptr) {
        return brisko::fail(Error{Error::Kind::noChatTemplate, "The language model " + quoted(m_path) + " has no chat template."});
    }
    common_chat_templates_inputs inputs;
    inputs.use_jinja = true;
    inputs.add_generation_prompt = openAssistantTurn;
    inputs.enable_thinking = thinking;
    for (const Message& message : messages) {
        auto text = textWithMarkers(message);
        if (!text.ok()) {
            return brisko::fail(text.error());
        }
        common_chat_msg chat;
        chat.role = roleName(message.role);
        chat.content = std::move(text.value());
        inputs.messages.push_back(std::move(chat));
    }
    // The engine's template code reports a template it cannot read or run by throwing.
    try {
        const common_chat_templates_ptr templates = common_chat_templates_init(m_model, "");
        return common_chat_templates_apply(templates.get(), inputs).prompt;
    } catch (const std::exception& error) {
        qCDebug(Log::summary(), "Chat template failed: %s", error.what());
    } catch (...) {
    }
    return brisko::fail(Error{Error::Kind::noChatTemplate,
                              "The chat template of the language model " + quoted(m_path) + " is of a kind this app cannot use."});
}

// ---- Projector

namespace {

// Whether the file is as long as its GGUF header says: the projector's loader reads tensors without
// noticing that a file was cut short.
bool holdsAllItsTensors(const std::string& path)
{
    gguf_context* gguf = gguf_init_from_file(path.c_str(), {true, nullptr});
    if (gguf == nullptr) {
        return false;
    }
    std::uintmax_t end = gguf_get_data_offset(gguf);
    for (std::int64_t i = 0; i < gguf_get_n_tensors(gguf); ++i) {
        end = std::max<std::uintmax_t>(end, gguf_get_data_offset(gguf) + gguf_get_tensor_offset(gguf, i) + gguf_get_tensor_size(gguf, i));
    }
    gguf_free(gguf);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return !error && size >= end;
}

// The width of the embeddings the projector writes, read without its weights. mtmd compares it with
// the model's too, but leaks the encoder it built when they differ, so it is checked here first.
std::optional<int> projectorWidth(const std::string& path)
{
    clip_context_params params{};
    params.use_gpu = false;
    params.flash_attn_type = CLIP_FLASH_ATTN_TYPE_AUTO;
    params.image_min_tokens = -1;
    params.image_max_tokens = -1;
    params.warmup = false;
    params.no_alloc = true;
    const clip_init_result encoders = clip_init(path.c_str(), params);
    std::optional<int> width;
    if (clip_ctx* encoder = encoders.ctx_v ? encoders.ctx_v : encoders.ctx_a) {
        width = clip_n_mmproj_embd(encoder);
    }
    clip_free(encoders.ctx_v);
    clip_free(encoders.ctx_a);
    clip_free(encoders.ctx_gen_a);
    return width;
}

} // namespace

struct Projector::State {
    mtmd_context* context = nullptr;
    std::mutex encoding; // the image encoder keeps one set of working buffers
    ~State() { mtmd_free(context); }
};

Projector::Projector(std::unique_ptr<State> state) : m_state(std::move(state)) {}
Projector::Projector(Projector&& other) noexcept = default;
Projector& Projector::operator=(Projector&& other) noexcept = default;
Projector::~Projector() = default;

brisko::Result<Projector, Error> Projector::load(const std::string& path, const Model& model, int threads)
{
    if (auto error = ggufFileError(path, "vision projector")) {
        return brisko::fail(std::move(*error));
    }

    startEngine();
    const std::string damaged = "The vision projector " + quoted(path) +
                                " could not be loaded; it may be damaged, incomplete, of a kind this app cannot run or made for another model.";
    if (!holdsAllItsTensors(path)) {
        return brisko::fail(Error{Error::Kind::unreadable, damaged});
    }
    if (const auto width = projectorWidth(path); !width || *width != llama_model_n_embd_inp(model.m_model)) {
        return brisko::fail(Error{Error::Kind::unreadable, damaged});
    }
    mtmd_context_params params = mtmd_context_params_default();
    params.use_gpu = false;
    params.print_timings = false;
    params.n_threads = std::max(threads, 1);
    auto state = std::make_unique<State>();
    state->context = mtmd_init_from_file(path.c_str(), model.m_model, params);
    if (state->context == nullptr) {
        return brisko::fail(Error{Error::Kind::unreadable, damaged});
    }
    return Projector(std::move(state));
}

bool Projector::supportsImages() const
{
    return mtmd_support_vision(m_state->context);
}

// ---- ChatSession

namespace {

struct BitmapDeleter {
    void operator()(mtmd_bitmap* bitmap) const { mtmd_bitmap_free(bitmap); }
};
using BitmapPtr = std::unique_ptr<mtmd_bitmap, BitmapDeleter>;

struct ChunksDeleter {
    void operator()(mtmd_input_chunks* chunks) const { mtmd_input_chunks_free(chunks); }
};
using ChunksPtr = std::unique_ptr<mtmd_input_chunks, ChunksDeleter>;

// What fills one position of the context: a text token (≥ 0), or a part of an image (below 0, the
// same number for every position of one image).
using PositionKey = std::int64_t;

} // namespace

struct ChatSession::State {
    const Model* model = nullptr;
    const Projector* projector = nullptr;
    llama_context* context = nullptr;
    SessionOptions options;
    std::vector<Message> messages;
    std::vector<PositionKey> cached; // what the context holds, position by position
    std::size_t lastRead = 0;        // the positions the last prompt read (the rest it held already)
    std::vector<std::string> imageIds; // image keys: -(1 + index)
    std::stop_token stop;
    // The engine's worker threads, kept for the whole conversation: without a pool of its own the
    // engine starts and joins its threads for every token it reads or writes, and they start cold.
    ggml_threadpool* threads = nullptr;

    ~State()
    {
        llama_free(context);
        if (threads)
            ggml_threadpool_free(threads);
    }

    PositionKey imageKey(const char* id)
    {
        const std::string text = id ? id : "";
        auto found = std::find(imageIds.begin(), imageIds.end(), text);
        if (text.empty() || found == imageIds.end()) {
            imageIds.push_back(text);
            found = imageIds.end() - 1;
        }
        return -1 - static_cast<PositionKey>(found - imageIds.begin());
    }

    // Reads tokens at `position` onwards, a batch at a time; logits for the last one only when asked.
    int decode(std::span<const llama_token> tokens, int position, bool logitsLast)
    {
        const std::size_t step = static_cast<std::size_t>(std::max(options.batchSize, 1));
        llama_batch batch = llama_batch_init(static_cast<std::int32_t>(std::min(step, tokens.size())), 0, 1);
        int result = 0;
        for (std::size_t start = 0; start < tokens.size() && result == 0; start += step) {
            const std::size_t count = std::min(step, tokens.size() - start);
            batch.n_tokens = static_cast<std::int32_t>(count);
            for (std::size_t i = 0; i < count; ++i) {
                batch.token[i] = tokens[start + i];
                batch.pos[i] = position + static_cast<llama_pos>(start + i);
                batch.n_seq_id[i] = 1;
                batch.seq_id[i][0] = 0;
                batch.logits[i] = logitsLast && start + i + 1 == tokens.size();
            }
            result = llama_decode(context, batch);
        }
        llama_batch_free(batch);
        return result;
    }

    Error decodeError(int result) const { return result == 2 || stop.stop_requested() ? cancelledError() : engineError(); }

    // Keeps what the context holds up to `keep` positions and forgets the rest.
    void keepOnly(std::size_t keep)
    {
        llama_memory_seq_rm(llama_get_memory(context), 0, static_cast<llama_pos>(keep), -1);
        cached.resize(std::min(cached.size(), keep));
    }

    brisko::Result<int, Error> readPrompt(const std::string& prompt, bool withImages);
};

namespace {

// The images of the conversation, in order, as the engine's bitmaps; each keyed by its place in the
// conversation, which never changes once a message is in it.
brisko::Result<std::vector<BitmapPtr>, Error> bitmapsOf(const std::vector<Message>& messages, mtmd_context* context)
{
    std::vector<BitmapPtr> bitmaps;
    for (std::size_t m = 0; m < messages.size(); ++m) {
        for (std::size_t i = 0; i < messages[m].images.size(); ++i) {
            BitmapPtr bitmap;
            if (const auto* rgb = std::get_if<RgbImage>(&messages[m].images[i])) {
                if (rgb->width == 0 || rgb->height == 0 ||
                    rgb->pixels.size() != static_cast<std::size_t>(rgb->width) * rgb->height * 3) {
                    return brisko::fail(Error{Error::Kind::badImage, "An image of " + std::to_string(rgb->width) + " by " +
                                                                         std::to_string(rgb->height) + " pixels came with " +
                                                                         std::to_string(rgb->pixels.size()) + " bytes instead of three per pixel."});
                }
                bitmap.reset(mtmd_bitmap_init(rgb->width, rgb->height, rgb->pixels.data()));
            } else {
                const std::string& path = std::get<ImageFile>(messages[m].images[i]).path;
                bitmap.reset(mtmd_helper_bitmap_init_from_file(context, path.c_str(), false, mtmd_helper_init_opt_default()).bitmap);
                if (!bitmap) {
                    return brisko::fail(Error{Error::Kind::badImage, "The image " + quoted(path) + " could not be read."});
                }
            }
            if (!bitmap) {
                return brisko::fail(engineError());
            }
            mtmd_bitmap_set_id(bitmap.get(), (std::to_string(m) + "/" + std::to_string(i)).c_str());
            bitmaps.push_back(std::move(bitmap));
        }
    }
    return bitmaps;
}

} // namespace

// Brings the context to hold `prompt`: what it already holds of it stays, the rest is read. Returns
// the positions it holds.
brisko::Result<int, Error> ChatSession::State::readPrompt(const std::string& prompt, bool withImages)
{
    const llama_vocab* vocab = llama_model_get_vocab(model->m_model);
    struct Part {
        std::vector<llama_token> tokens; // a text part
        const mtmd_input_chunk* image = nullptr;
        std::size_t positions = 0;
        PositionKey key = 0;
    };
    std::vector<Part> parts;
    ChunksPtr chunks;
    std::unique_lock<std::mutex> encoding;
    if (withImages) {
        auto bitmaps = bitmapsOf(messages, projector->m_state->context);
        if (!bitmaps.ok()) {
            return brisko::fail(bitmaps.error());
        }
        std::vector<const mtmd_bitmap*> pointers;
        for (const BitmapPtr& bitmap : bitmaps.value()) {
            pointers.push_back(bitmap.get());
        }
        encoding = std::unique_lock(projector->m_state->encoding);
        chunks.reset(mtmd_input_chunks_init());
        const mtmd_input_text text{prompt.c_str(), prompt.size(), true, true};
        const int result = mtmd_tokenize(projector->m_state->context, chunks.get(), &text, pointers.data(), pointers.size());
        if (result == 1) {
            return brisko::fail(Error{Error::Kind::badImage, "The conversation's images do not match the places marked for them."});
        }
        if (result != 0) {
            return brisko::fail(Error{Error::Kind::badImage, "An image of the conversation could not be prepared for the model."});
        }
        for (std::size_t c = 0; c < mtmd_input_chunks_size(chunks.get()); ++c) {
            const mtmd_input_chunk* chunk = mtmd_input_chunks_get(chunks.get(), c);
            if (mtmd_input_chunk_get_type(chunk) == MTMD_INPUT_CHUNK_TYPE_TEXT) {
                std::size_t count = 0;
                const llama_token* tokens = mtmd_input_chunk_get_tokens_text(chunk, &count);
                parts.push_back({std::vector<llama_token>(tokens, tokens + count), nullptr, count, 0});
            } else {
                parts.push_back({{}, chunk, static_cast<std::size_t>(mtmd_input_chunk_get_n_pos(chunk)),
                                 imageKey(mtmd_input_chunk_get_id(chunk))});
            }
        }
    } else {
        const int needed = -llama_tokenize(vocab, prompt.c_str(), static_cast<std::int32_t>(prompt.size()), nullptr, 0, true, true);
        std::vector<llama_token> tokens(static_cast<std::size_t>(std::max(needed, 0)));
        if (needed <= 0 || llama_tokenize(vocab, prompt.c_str(), static_cast<std::int32_t>(prompt.size()), tokens.data(),
                                          static_cast<std::int32_t>(tokens.size()), true, true) != needed) {
            return brisko::fail(engineError());
        }
        parts.push_back({std::move(tokens), nullptr, static_cast<std::size_t>(needed), 0});
    }

    std::vector<PositionKey> keys;
    for (const Part& part : parts) {
        if (part.image) {
            keys.insert(keys.end(), part.positions, part.key);
        } else {
            keys.insert(keys.end(), part.tokens.begin(), part.tokens.end());
        }
    }
    const std::size_t contextSize = llama_n_ctx(context);
    if (keys.size() + 1 > contextSize) {
        return brisko::fail(Error{Error::Kind::contextTooSmall, "The conversation needs " + std::to_string(keys.size()) +
                                                                    " tokens, more than the " + std::to_string(contextSize) +
                                                                    " the session holds."});
    }

    // What the context already holds of the prompt; at least the last token is read again for its
    // logits, and an image is either held whole or read again.
    std::size_t keep = std::mismatch(cached.begin(), cached.end(), keys.begin(), keys.end()).first - cached.begin();
    keep = std::min(keep, keys.size() - 1);
    std::size_t partStart = 0;
    std::size_t first = 0;
    for (; first < parts.size(); ++first) {
        if (partStart + parts[first].positions > keep) {
            if (parts[first].image) {
                keep = partStart;
            }
            break;
        }
        partStart += parts[first].positions;
    }
    keepOnly(keep);
    lastRead = keys.size() - keep;

    std::size_t position = partStart;
    for (std::size_t p = first; p < parts.size(); ++p) {
        const Part& part = parts[p];
        const bool last = p + 1 == parts.size();
        if (stop.stop_requested()) {
            keepOnly(keep);
            return brisko::fail(cancelledError());
        }
        int result = 0;
        llama_pos next = static_cast<llama_pos>(position + part.positions);
        if (part.image) {
            result = mtmd_helper_eval_chunk_single(projector->m_state->context, context, part.image, static_cast<llama_pos>(position), 0,
                                                   std::max(options.batchSize, 1), last, &next);
        } else {
            const std::size_t skip = keep > position ? keep - position : 0;
            result = decode(std::span(part.tokens).subspan(skip), static_cast<int>(position + skip), last);
        }
        if (result != 0) {
            keepOnly(keep);
            return brisko::fail(decodeError(result));
        }
        position = static_cast<std::size_t>(next);
    }
    cached = std::move(keys);
    return static_cast<int>(cached.size());
}

ChatSession::ChatSession(std::unique_ptr<State> state) : m_state(std::move(state)) {}
ChatSession::ChatSession(ChatSession&& other) noexcept = default;
ChatSession& ChatSession::operator=(ChatSession&& other) noexcept = default;
ChatSession::~ChatSession() = default;

brisko::Result<ChatSession, Error> ChatSession::open(const Model& model, const SessionOptions& options, const Projector* projector)
{
    auto state = std::make_unique<State>();
    state->model = &model;
    state->projector = projector;
    state->options = options;
    llama_context_params params = llama_context_default_params();
    params.n_ctx = static_cast<std::uint32_t>(std::max(options.contextSize, 1));
    params.n_batch = static_cast<std::uint32_t>(std::max(options.batchSize, 1));
    params.n_ubatch = params.n_batch;
    params.n_seq_max = 1;
    // Only the last token of a batch needs the model's odds for the next one; room for the odds of
    // every token in a batch would take batch × vocabulary floats (hundreds of megabytes).
    params.n_outputs_max = 1;
    params.n_threads = std::max(options.threads, 1);
    params.n_threads_batch = params.n_threads;
    params.no_perf = true;
    params.abort_callback = [](void* data) { return static_cast<State*>(data)->stop.stop_requested(); };
    params.abort_callback_data = state.get();
    state->context = llama_init_from_model(model.m_model, params);
    if (state->context == nullptr) {
        return brisko::fail(Error{Error::Kind::engineFailed, "A conversation of " + std::to_string(options.contextSize) +
                                                                    " tokens could not be opened with the language model " +
                                                                    quoted(model.m_path) + "."});
    }
    ggml_threadpool_params pool = ggml_threadpool_params_default(static_cast<int>(params.n_threads));
    state->threads = ggml_threadpool_new(&pool);
    // Without the pool the engine still works, as it would with its own threads for each step.
    if (state->threads)
        llama_attach_threadpool(state->context, state->threads, nullptr);
    return ChatSession(std::move(state));
}

void ChatSession::add(Message message)
{
    m_state->messages.push_back(std::move(message));
}

const std::vector<Message>& ChatSession::messages() const
{
    return m_state->messages;
}

int ChatSession::contextSize() const
{
    return static_cast<int>(llama_n_ctx(m_state->context));
}

brisko::Result<Reply, Error> ChatSession::generate(Message turn, const GenerationOptions& options, std::stop_token stop,
                                                   const PieceCallback& onPiece)
{
    State& state = *m_state;
    state.stop = std::move(stop);
    const bool withImages = !turn.images.empty() ||
                            std::any_of(state.messages.begin(), state.messages.end(), [](const Message& m) { return !m.images.empty(); });
    if (withImages && state.projector == nullptr) {
        return brisko::fail(Error{Error::Kind::noProjector, "The conversation has an image, but no vision projector is loaded for the language model."});
    }
    if (state.stop.stop_requested()) {
        return brisko::fail(cancelledError());
    }

    state.messages.push_back(std::move(turn));
    auto result = [&]() -> brisko::Result<Reply, Error> {
        auto prompt = state.model->applyChatTemplate(state.messages, true, state.options.thinking);
        if (!prompt.ok()) {
            return brisko::fail(prompt.error());
        }
        using Clock = std::chrono::steady_clock;
        const auto readStart = Clock::now();
        auto held = state.readPrompt(prompt.value(), withImages);
        if (!held.ok()) {
            return brisko::fail(held.error());
        }
        const std::size_t promptEnd = state.cached.size();
        const llama_vocab* vocab = llama_model_get_vocab(state.model->m_model);
        Sampler sampler = makeSampler(vocab, options);
        ReplyText text(options.stopStrings, onPiece);
        Reply reply;
        reply.stopReason = StopReason::maxTokens;
        reply.promptTokens = static_cast<int>(promptEnd);
        reply.promptTokensRead = static_cast<int>(state.lastRead);
        reply.sampler = sampler.stages;
        const auto writeStart = Clock::now();
        reply.readSeconds = std::chrono::duration<double>(writeStart - readStart).count();
        const std::size_t contextSize = llama_n_ctx(state.context);
        while (reply.tokenCount < options.maxTokens) {
            if (state.stop.stop_requested()) {
                state.keepOnly(promptEnd);
                return brisko::fail(cancelledError());
            }
            llama_token token = llama_sampler_sample(sampler.chain.get(), state.context, -1);
            if (llama_vocab_is_eog(vocab, token)) {
                reply.stopReason = StopReason::endOfGeneration;
                break;
            }
            ++reply.tokenCount;
            if (text.append(tokenPiece(vocab, token))) {
                reply.stopReason = StopReason::stopString;
                break;
            }
            if (reply.tokenCount == options.maxTokens) {
                break;
            }
            if (state.cached.size() + 1 > contextSize) {
                reply.stopReason = StopReason::contextFull;
                break;
            }
            const int decoded = state.decode(std::span(&token, 1), static_cast<int>(state.cached.size()), true);
            if (decoded != 0) {
                state.keepOnly(promptEnd);
                return brisko::fail(state.decodeError(decoded));
            }
            state.cached.push_back(token);
        }
        if (reply.stopReason != StopReason::stopString && text.finish()) {
            reply.stopReason = StopReason::stopString;
        }
        reply.text = text.take();
        reply.writeSeconds = std::chrono::duration<double>(Clock::now() - writeStart).count();
        return reply;
    }();
    if (!result.ok()) {
        state.messages.pop_back();
    } else {
        state.messages.push_back(Message{Message::Role::assistant, result.value().text, {}});
    }
    state.stop = {};
    return result;
}

} // namespace platform::llm
