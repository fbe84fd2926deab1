#pragma once
// Why a check or an update stopped. Each failure carries a whole sentence for the user; the domain and
// code are what the log line of an aborted update names.

#include <QString>

namespace brisko {

struct UpdateError {
    enum class Kind {
        noUpdateFound = 1001,  // the feed holds no version newer than the running one: not a fault
        feedUnreadable = 2001, // the feed could not be fetched or is not an appcast
        insecureAddress,       // the feed or the archive is not at an https address
        download,              // the archive could not be fetched or stored
        badLength,             // the archive's length is not the one the feed gives
        badSignature,          // the archive's signature does not verify with the built-in key
        notNewer,              // the offered version is not newer than the running one
        unpack,                // the archive could not be unpacked into a complete install
        install,               // the unpacked version could not be made the current one
    };
    Kind kind = Kind::feedUnreadable;
    QString message;

    static QString domain() { return QStringLiteral("BriskoUpdater"); }
    long code() const { return static_cast<long>(kind); }
};

} // namespace brisko
