#pragma once
// Threads that nobody waits for while the program runs (a reader that may still be inside a slow
// call when its owner goes away). The owner keeps the stop source to ask the thread to end; before
// the program's shared state is torn down (the application object's destruction, else the exit
// handlers), every such thread still running is asked to stop and waited for, so that none of them
// is still inside the log, the bus or the allocator while those are being destroyed.

#include <functional>
#include <stop_token>

namespace background {

// Starts `work` on a thread of its own; it should return soon after its token is stopped.
std::stop_source start(std::function<void(std::stop_token)> work);

// Asks every thread started above to stop and waits for them all. Called by itself at the end of
// the program; a test may call it to wait for what it started. Must not be called from one of them.
void stopAll();

} // namespace background
