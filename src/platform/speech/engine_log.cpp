#include "platform/speech/engine_log.h"

#include "base/log.h"

#include <parakeet.h>
#include <whisper.h>

#include <mutex>

namespace platform::speech {

namespace {

// Engines hand over a line in pieces at times; whole lines go to the app's log.
void engineLog(ggml_log_level, const char* text, void*)
{
    Log::debugWholeLines(Log::transcription(), text);
}

} // namespace

void routeEngineLogs()
{
    static std::once_flag once;
    // Both setters also set ggml's one logger; they get the same callback, so the order does not matter.
    std::call_once(once, [] {
        whisper_log_set(engineLog, nullptr);
        parakeet_log_set(engineLog, nullptr);
    });
}

} // namespace platform::speech
