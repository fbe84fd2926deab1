#pragma once
// The engines' own log lines, routed into the app's log (the transcription category, debug level)
// instead of stderr. Internal to this library.

namespace platform::speech {

// Hands every engine of this library (Whisper with its voice detector, Parakeet, and the ggml they share)
// our log callback. Cheap after the first call; call it before an engine is used.
void routeEngineLogs();

} // namespace platform::speech
