#pragma once
// The engines' own log lines, routed into the app's log at debug level instead of stderr. Internal to
// this library: pass engineLog to an engine's log setter.

#include <ggml.h>

namespace platform::speech {

// A ggml log callback. Engines hand over a line in pieces at times; each thread's pieces are joined
// and logged once the line ends.
void engineLog(ggml_log_level level, const char* text, void* userData);

} // namespace platform::speech
