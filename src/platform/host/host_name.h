#pragma once
// The name of this computer as the system reports it, for places that show the computer to the user.

#include <QDBusConnection>
#include <QString>

namespace platform {

// The pretty host name systemd-hostnamed keeps ("Anna's Laptop"), else its static host name, else the
// kernel's host name; empty when none of them is set. A hostnamed that does not answer within a short
// time counts as absent. `bus` is the system bus unless a test gives another.
QString computerName(const QDBusConnection& bus = QDBusConnection::systemBus());

} // namespace platform
