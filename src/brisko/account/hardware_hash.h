#pragma once
// This computer's hardware hash, which the account service uses to recognise the computer: SHA-256
// over the app's secret salt, ":" and a stable id of the computer. The id is this computer's
// app-specific machine id (the raw machine id must never leave the computer); neither it nor the salt
// is ever sent, only the hash.

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace brisko::HardwareHash {

// The app id the machine id is derived for. Fixed for good: changing it changes every computer's hash.
inline const QUuid appID{QStringLiteral("587d734c-4804-4dd7-8a4c-8fde5e7ab11b")};

// The computer's id as upper-case UUID text; none when no machine id is readable. Read afresh at every
// call. `files` are the machine-id files (tests give their own).
std::optional<QString> platformUUID();
std::optional<QString> platformUUID(const QStringList& files);

// 64 lower-case hexadecimal digits of SHA-256 over "<salt>:<UUID in upper case>"; none when the UUID is
// none or empty.
std::optional<QString> hash(const QString& salt, const std::optional<QString>& uuid);

} // namespace brisko::HardwareHash
