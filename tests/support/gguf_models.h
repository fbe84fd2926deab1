#pragma once
// Writers of GGUF files with random weights for the tests and benchmarks of the language-model layer:
// a chat model of the llama architecture that carries a real tokenizer and chat template, and a vision
// projector that fits it. Tiny by default; the real sizes on request. The same seed writes the same
// bytes. Each writer writes under ".partial" and renames into place; false (with a test failure)
// when it could not.

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The vocabulary-only GGUF whose tokenizer and chat template the chat models take: llama.cpp's Qwen2
// vocabulary (151,936 tokens, byte-level BPE, ChatML template), copied into the build when it is
// configured.
std::string chatVocabPath();

struct ChatModelShape {
    int embedding = 64;
    int layers = 2;
    int heads = 4;
    int kvHeads = 2;
    int feedForward = 128;
    int contextLength = 4096;
    bool withChatTemplate = true; // false leaves the vocabulary's chat template out
    std::string chatTemplate;     // a Jinja chat template of the test's own in place of the vocabulary's
    // The spread of the output layer's weights: small spreads the next token's odds over the whole
    // vocabulary; large makes a few tokens likely, so that top-p sampling sorts only those.
    float outputSpread = 0.2f;
    // Tokens, spelled as the vocabulary spells them (a leading space is "Ġ"), that the model
    // writes whatever it read: the first after any other token, each next after the one before, so
    // that a reply ending in an end-of-generation token such as "<|im_end|>" is short and always the
    // same. Fewer than `embedding` tokens, none twice. Empty leaves the replies to the random weights.
    std::vector<std::string> reply;

    // The dimensions of a 1B-parameter chat model (16 layers of 2048, grouped-query attention).
    static ChatModelShape realSize() { return {2048, 16, 32, 8, 8192, 131072, true, {}, 0.2f, {}}; }
};

bool writeChatModel(const std::string& path, const ChatModelShape& shape = {}, std::uint32_t seed = 1);

struct ProjectorShape {
    int textEmbedding = 64; // the chat model's embedding size, which the projector's output must match
    int embedding = 32;
    int layers = 2;
    int heads = 4;
    int feedForward = 64;
    int imageSize = 32;
    int patchSize = 8;

    // A CLIP ViT-L/14 at 336 pixels in front of a chat model of `text` embeddings.
    static ProjectorShape realSize(int text) { return {text, 1024, 24, 16, 4096, 336, 14}; }
};

// A CLIP vision encoder with a two-layer MLP projector ("mlp", as LLaVA 1.5 uses).
bool writeVisionProjector(const std::string& path, const ProjectorShape& shape = {}, std::uint32_t seed = 1);

// The two diarization networks in the layout the speech library loads (tools/convert-diarization
// writes the real ones): a pyannote-style segmentation network and a WeSpeaker-style ResNet. Tiny by
// default; the published networks' dimensions on request.
struct SegmentationShape {
    int sincFilters = 8;
    int convChannels = 6;
    int lstmLayers = 4;
    int lstmHidden = 8;
    int linearWidth = 8;

    static SegmentationShape realSize() { return {80, 60, 4, 128, 128}; }
};
bool writeSegmentationModel(const std::string& path, const SegmentationShape& shape = {}, std::uint32_t seed = 1);

struct EmbeddingShape {
    int baseChannels = 4;
    int dimension = 16;

    static EmbeddingShape realSize() { return {32, 256}; }
};
bool writeEmbeddingModel(const std::string& path, const EmbeddingShape& shape = {}, std::uint32_t seed = 1);

} // namespace testsupport
