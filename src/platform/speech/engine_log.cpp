#include "platform/speech/engine_log.h"

#include "base/log.h"

#include <parakeet.h>
#include <whisper.h>

#include <mutex>
#include <string>

namespace platform::speech {

namespace {

// Engines hand over a line in pieces at times (a piece may end without a line break and the next one
// goes on with it); each thread's pieces are joined and logged once the line ends.
void engineLog(ggml_log_level, const char* text, void*)
{
    thread_local std::string pending;
    if (text == nullptr) {
        return;
    }
    pending += text;
    std::string::size_type end;
    while ((end = pending.find('\n')) != std::string::npos) {
        if (end > 0) {
            qCDebug(Log::transcription(), "%s", pending.substr(0, end).c_str());
        }
        pending.erase(0, end + 1);
    }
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
