#pragma once
// The user this process runs as, from the password database.

#include <QString>

#include <sys/types.h>

namespace platform::posix {

// The full name of the passwd entry (its GECOS field up to the first comma), else the login name;
// empty only when the process's user has no entry at all.
QString fullUserName();

// The user id this process runs as.
uid_t currentUserId();

// The home folder of the passwd entry, whatever $HOME says; empty when there is no entry.
QString homeFolder();

// The rule above, given an entry's GECOS field and login name (either may be null).
QString fullUserName(const char* gecos, const char* login);

} // namespace platform::posix
