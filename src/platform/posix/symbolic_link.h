#pragma once
// Symbolic links.

#include <QString>

namespace platform::posix {

// Makes a symbolic link at `path` that points to `target` as given (a relative target is read from
// the link's folder); false with errno set on a failure.
bool makeSymbolicLink(const QString& target, const QString& path);

} // namespace platform::posix
