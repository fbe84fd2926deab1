#pragma once
// Real services for the tests that need them, started privately on this machine, once per test
// process, and stopped when the process's tests end:
//   keyring()  – a private D-Bus session with an unlocked gnome-keyring (Secret Service)
//   pipewire() – a headless PipeWire + WirePlumber on a private runtime folder
//   display()  – an Xvfb server; DISPLAY points at it
//   windowManager() – openbox on that display: a window manager that keeps EWMH's client list,
//                     window states and process ids, as desktops do
//   compositor() – xcompmgr beside openbox: windows are drawn off screen and composited, as on most
//                  desktops
//   upowerMock() – python3-dbusmock's UPower template on the private session bus (tests hand that
//                  bus to the code that would use the system bus)
//   openURIPortal() – the desktop portal's OpenURI on the private session bus, a python3-dbusmock
//                 object that answers every call and records it (org.freedesktop.DBus.Mock.GetCalls)
//   systemBus() – a second private D-Bus daemon standing in for the system bus:
//                 DBUS_SYSTEM_BUS_ADDRESS points at it, so QDBusConnection::systemBus() reaches it
//                 (ask for it before anything in the process uses the system bus)
//   systemPowerMocks() – python3-dbusmock's UPower and power-profiles-daemon templates on that bus
//   atspi()    – the accessibility bus: at-spi2-core's bus launcher on the private session bus, which
//                starts the accessibility bus daemon and, on first use, its registry; applications
//                publish their trees there once its "IsEnabled" status is on (off at start; kept in
//                GSettings by dconf's service, activated on the private bus)
//   evolution() – evolution-data-server's source registry and calendar factory, started by D-Bus
//                 activation on the private session bus from service files of its own; their data live
//                 in the test root's XDG folders and their settings in memory (GSETTINGS_BACKEND=memory)
// The private buses start no service the machine has installed (nothing from /usr/share/dbus-1): each
// activates only what a fixture places in its own folder of service files, so a test meets only the
// services its fixtures start.
// Use NALTO_NEED_SERVICE(testsupport::keyring()) at the top of a test: a missing binary skips the
// test with a clear message, except in CI, where it fails.

#include "test_env.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace testsupport {

struct ServiceStatus {
    bool ready = false;
    bool missingBinary = false;
    QString message;
};

const ServiceStatus& sessionBus();
const ServiceStatus& keyring();
const ServiceStatus& pipewire();
const ServiceStatus& display();
const ServiceStatus& windowManager();
const ServiceStatus& compositor();
const ServiceStatus& upowerMock();
const ServiceStatus& openURIPortal();
const ServiceStatus& systemBus();
const ServiceStatus& systemPowerMocks();
const ServiceStatus& atspi();
const ServiceStatus& evolution();

// Runs a command to completion (for pw-cli, secret-tool and the like); returns its exit code
// and, when asked, its standard output.
int runCommand(const QString& program, const QStringList& arguments, QString* output = nullptr,
               int timeoutMs = 15000);

void stopServices();

} // namespace testsupport

#define NALTO_NEED_SERVICE(expr)                                                                   \
    do {                                                                                           \
        const ::testsupport::ServiceStatus& nalto_service_ = (expr);                               \
        if (!nalto_service_.ready) {                                                               \
            if (nalto_service_.missingBinary && !::testsupport::inCi())                            \
                GTEST_SKIP() << qPrintable(nalto_service_.message);                                \
            FAIL() << qPrintable(nalto_service_.message);                                          \
        }                                                                                          \
    } while (0)
