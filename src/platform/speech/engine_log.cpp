#include "platform/speech/engine_log.h"

#include "base/log.h"

#include <string>

namespace platform::speech {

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

} // namespace platform::speech
