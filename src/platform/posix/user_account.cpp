#include "platform/posix/user_account.h"

#include <cerrno>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace platform::posix {

uid_t currentUserId()
{
    return ::getuid();
}

QString fullUserName(const char* gecos, const char* login)
{
    const QString full = QString::fromLocal8Bit(gecos ? gecos : "").section(u',', 0, 0).trimmed();
    return full.isEmpty() ? QString::fromLocal8Bit(login ? login : "") : full;
}

namespace {

// `read` of the passwd entry of the process's user, or empty when it has none.
template <typename Read>
QString fromOwnEntry(Read read)
{
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? size_t(suggested) : 16384);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int status = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        // An entry longer than the buffer is retried with more room; directory services can hold long ones.
        if (status == ERANGE && buffer.size() < (size_t(1) << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (status != 0 || !found)
            return {};
        return read(*found);
    }
}

} // namespace

QString fullUserName()
{
    return fromOwnEntry([](const passwd& entry) { return fullUserName(entry.pw_gecos, entry.pw_name); });
}

QString homeFolder()
{
    return fromOwnEntry([](const passwd& entry) { return QString::fromLocal8Bit(entry.pw_dir ? entry.pw_dir : ""); });
}

} // namespace platform::posix
