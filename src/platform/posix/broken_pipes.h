#pragma once
// Writes to a pipe or socket whose reader has gone.

namespace platform::posix {

// Makes such a write fail with EPIPE instead of ending the process (SIGPIPE ignored), for a process
// whose standard output or socket another program owns.
void ignoreBrokenPipes();

} // namespace platform::posix
