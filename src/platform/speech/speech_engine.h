#pragma once
// The speech engine (whisper.cpp) behind plain C++: what it is, what the processor gives it, and its
// models. Nothing of whisper.cpp or ggml leaves this library; failures come back as values.

#include "base/result.h"

#include <string>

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
        failed,               // the engine could not finish the work
    };
    Kind kind;
    std::string message; // a whole sentence for the user
};

// "whisper.cpp 1.9.1 (ggml 0.15.x)".
NALTO_SPEECH_API std::string engineVersion();
// The processor features the engine was built for and found, as the engine words them.
NALTO_SPEECH_API std::string systemInfo();

// A loaded Whisper model (ggml format), CPU only. Move-only; frees the engine's context when it ends.
class NALTO_SPEECH_API WhisperModel {
public:
    static brisko::Result<WhisperModel, Error> load(const std::string& path);

    WhisperModel(WhisperModel&& other) noexcept;
    WhisperModel& operator=(WhisperModel&& other) noexcept;
    WhisperModel(const WhisperModel&) = delete;
    WhisperModel& operator=(const WhisperModel&) = delete;
    ~WhisperModel();

    bool isMultilingual() const;

private:
    explicit WhisperModel(whisper_context* context) : m_context(context) {}
    whisper_context* m_context;
};

} // namespace platform::speech
