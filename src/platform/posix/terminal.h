#pragma once
// Whether a person may be reading this process's output in a terminal.

namespace platform::posix {

// One of the standard streams is a terminal, or the process has a controlling terminal (which stays
// when every stream is piped or redirected).
bool hasTerminal();

} // namespace platform::posix
