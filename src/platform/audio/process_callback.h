#pragma once
// Marks the code that runs inside a stream's process callback on PipeWire's real-time data thread.
// Nothing there may lock, allocate, log or block; a test build counts what such code does while
// the mark is up (see tests/nalto/capture/callback_counter.h).

namespace platform::audio {

class ProcessCallbackScope {
public:
    ProcessCallbackScope();
    ~ProcessCallbackScope();
    ProcessCallbackScope(const ProcessCallbackScope&) = delete;
    ProcessCallbackScope& operator=(const ProcessCallbackScope&) = delete;
};

// True on a thread while it is inside a process callback.
bool insideProcessCallback();

} // namespace platform::audio
