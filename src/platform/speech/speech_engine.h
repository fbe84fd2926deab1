#pragma once
// The speech engine (whisper.cpp) behind plain C++: what it is, what the processor gives it, and its
// models. Nothing of whisper.cpp or ggml leaves this library; failures come back as values.

#include "base/result.h"

#include <map>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

struct whisper_context;

namespace platform::speech {

#define NALTO_SPEECH_API __attribute__((visibility("default")))

struct Error {
    enum class Kind {
        missingFile, // no file at the path
        notAModel,   // a file that is not a Whisper model
        unreadable,  // a Whisper model that the engine could not load (damaged or cut short)
        unsupportedProcessor, // the processor lacks an instruction set the engine was built for
        cancelled,            // the caller's stop token ended the work
        language,             // a language the model does not know, or detection asked of an English-only model
        failed,               // the engine could not finish the work (out of memory, an audio too long)
    };
    Kind kind;
    std::string message; // a whole sentence for the user
};

// "whisper.cpp 1.9.1 (ggml 0.15.x)".
NALTO_SPEECH_API std::string engineVersion();
// The processor features the engine was built for and found, as the engine words them.
NALTO_SPEECH_API std::string systemInfo();

// What one transcription is asked to do.
// How the decoder picks its tokens.
enum class Decoding {
    // Five beams, and the whole run again at higher temperatures where the text comes out unsure or
    // repeating: the engine's own defaults for transcribing a file.
    beamSearch,
    // The most likely token at each step, in one run: many times quicker, for a guess that a later
    // transcription of the same audio replaces.
    greedy,
};

struct TranscribeOptions {
    std::string language;      // an ISO code ("en", "de"); empty: the model detects it
    int threads = 4;           // the engine's worker threads
    std::string initialPrompt; // text that primes the decoder, e.g. names and terms the audio may hold
    Decoding decoding = Decoding::beamSearch;
    // The audio, at most 30 s, read in one pass of the encoder as one segment (its tokens keep their
    // times), with no more tokens for its length than the engine allows a whole 30-s window. Else the
    // engine goes on from where each segment's text ends, encoding again from there.
    bool oneSegment = false;
    // With oneSegment, and a language given: the language shares heard in the audio too, read off that
    // same pass of the encoder (Transcript::languageProbabilities), when the audio gave a segment.
    bool languageShares = false;
};

// One piece of the model's vocabulary as heard, special tokens left out. Its text is the token's bytes,
// which may be part of a multi-byte character: join the tokens of a segment before reading them as UTF-8.
struct WhisperToken {
    std::string text;
    double start = 0; // seconds from the start of the audio
    double end = 0;
    float probability = 0; // 0 … 1
    int id = 0;
};

struct WhisperSegment {
    std::string text;
    double start = 0; // seconds
    double end = 0;
    std::vector<WhisperToken> tokens;
};

// Segments and tokens follow each other in time and lie inside the audio: every start is at or after
// the end before it, and no end passes the audio's length.
struct Transcript {
    std::string language; // the language transcribed, forced or detected
    std::vector<WhisperSegment> segments;
    // Filled when the language was detected, or its shares asked for: each language the model knows →
    // probability, summing to 1.
    std::map<std::string, float> languageProbabilities;
};

// A loaded Whisper model (ggml format), CPU only. Move-only; frees the engine's context when it ends.
// One model may serve several threads at once: each call works in a state of its own.
class NALTO_SPEECH_API WhisperModel {
public:
    // The file is checked whole (its header, vocabulary and every tensor's place) before the engine
    // reads it, so a cut or altered file is refused rather than loaded as an empty model.
    static brisko::Result<WhisperModel, Error> load(const std::string& path);

    WhisperModel(WhisperModel&& other) noexcept;
    WhisperModel& operator=(WhisperModel&& other) noexcept;
    WhisperModel(const WhisperModel&) = delete;
    WhisperModel& operator=(const WhisperModel&) = delete;
    ~WhisperModel();

    bool isMultilingual() const;

    // Transcribes 16 kHz mono samples in [-1, 1]. A stop ends the call with an Error of kind cancelled.
    brisko::Result<Transcript, Error> transcribe(std::span<const float> samples16kMono, const TranscribeOptions& options,
                                                 std::stop_token stop = {}) const;
    // The probability of each language the model knows, from the first 30 seconds of the audio.
    brisko::Result<std::map<std::string, float>, Error> detectLanguage(std::span<const float> samples16kMono, int threads,
                                                                       std::stop_token stop = {}) const;

private:
    explicit WhisperModel(whisper_context* context) : m_context(context) {}
    whisper_context* m_context;
};

} // namespace platform::speech
