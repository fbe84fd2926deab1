#pragma once
// This computer's machine id as systemd keeps it, and the id an app derives from it. The raw id must
// never leave the computer (machine-id(5)); an app that needs a stable id of the computer sends the
// app-specific one, which cannot be turned back into the raw id and differs from app to app.

#include <QStringList>
#include <QUuid>

#include <optional>

namespace platform {

// Where the id is kept: "/etc/machine-id", else the D-Bus copy "/var/lib/dbus/machine-id".
QStringList machineIDFiles();

// The id of the first of `files` that holds one: 32 hexadecimal digits, optionally followed by a line
// feed, not all zero. None when no file holds one.
std::optional<QUuid> machineID(const QStringList& files = machineIDFiles());

// The id of this computer for the app `appID`, as sd_id128_get_machine_app_specific() makes it:
// HMAC-SHA-256 keyed by the machine id's 16 bytes over the app id's 16 bytes, its first 16 bytes
// marked as a version 4 UUID. None when no machine id is readable.
std::optional<QUuid> appSpecificMachineID(const QUuid& appID, const QStringList& files = machineIDFiles());

} // namespace platform
