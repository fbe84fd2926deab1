#include "services.h"

#include "test_env.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace testsupport {

namespace {

// Generous: on a loaded machine a service can take many seconds to come up; the limit only matters
// when it never does.
constexpr int startLimitMs = 60000;

std::vector<std::unique_ptr<QProcess>>& processes()
{
    static std::vector<std::unique_ptr<QProcess>> list;
    return list;
}

ServiceStatus missing(const QString& binary, const QString& package)
{
    return {false, true,
            QStringLiteral("%1 is not installed (Debian package %2; tools/install-deps installs it).")
                .arg(binary, package)};
}

ServiceStatus failed(const QString& what)
{
    return {false, false, what};
}

// The service's standard error goes to "<logName>.log" in the test root (the program's name by default).
QProcess* spawn(const QString& program, const QStringList& arguments, const QByteArray& input = {},
                const QString& logName = {})
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(QStandardPaths::findExecutable(program));
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardErrorFile(
        QDir(testRoot()).filePath((logName.isEmpty() ? QFileInfo(program).fileName() : logName) + ".log"));
    process->start();
    if (!process->waitForStarted(startLimitMs))
        return nullptr;
    if (!input.isNull()) {
        // No event loop runs here: flush by hand, or the service waits for its input forever.
        process->write(input);
        process->waitForBytesWritten(startLimitMs);
        process->closeWriteChannel();
    }
    processes().push_back(std::move(process));
    return processes().back().get();
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (condition())
            return true;
        QThread::msleep(25);
    }
    return condition();
}

// A service that prints its address or display number: wait for the whole line (a read can return
// part of it) or for the process to end.
bool waitForLine(QProcess* process)
{
    waitUntil(
        [process] {
            process->waitForReadyRead(50);
            return process->canReadLine() || process->state() == QProcess::NotRunning;
        },
        startLimitMs);
    return process->canReadLine();
}

QString logTail(const QString& program)
{
    QFile log(QDir(testRoot()).filePath(program + ".log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = log.readAll();
    return QString::fromUtf8(all.right(800));
}

// Whether `name` has an owner on the bus whose address is in `addressVariable`.
bool busNameOwned(const QString& name, const char* addressVariable = "DBUS_SESSION_BUS_ADDRESS")
{
    static int counter = 0;
    const QString connectionName = QStringLiteral("nalto-test-probe-%1").arg(++counter);
    bool owned = false;
    {
        QDBusConnection bus =
            QDBusConnection::connectToBus(QString::fromLocal8Bit(qgetenv(addressVariable)), connectionName);
        if (bus.isConnected())
            owned = bus.interface()->isServiceRegistered(name).value();
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return owned;
}

// The configuration of a private bus: the session bus's open policy and limits, and one folder of
// service files that is the test's own. It has no <standard_session_servicedirs/> (nor the system's):
// what the machine installs in /usr/share/dbus-1 is never started, so a test meets only the services its
// fixtures start or place in that folder.
QByteArray busConfig(const QString& servicesFolder)
{
    QByteArray config = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>@SERVICES@</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <limit name="max_incoming_bytes">1000000000</limit>
  <limit name="max_incoming_unix_fds">250000000</limit>
  <limit name="max_outgoing_bytes">1000000000</limit>
  <limit name="max_outgoing_unix_fds">250000000</limit>
  <limit name="max_message_size">1000000000</limit>
  <limit name="service_start_timeout">120000</limit>
  <limit name="auth_timeout">240000</limit>
  <limit name="pending_fd_timeout">150000</limit>
  <limit name="max_completed_connections">100000</limit>
  <limit name="max_incomplete_connections">10000</limit>
  <limit name="max_connections_per_user">100000</limit>
  <limit name="max_pending_service_starts">10000</limit>
  <limit name="max_names_per_connection">50000</limit>
  <limit name="max_match_rules_per_connection">50000</limit>
  <limit name="max_replies_per_connection">50000</limit>
</busconfig>
)";
    return config.replace("@SERVICES@", servicesFolder.toHtmlEscaped().toUtf8());
}

// The folder of a private bus's own service files: "<test root>/<logName>/services".
QString servicesFolder(const QString& logName)
{
    return QDir(testRoot()).filePath(logName + QStringLiteral("/services"));
}

// A private bus daemon whose address goes into `addressVariable`; its configuration and service files
// live in "<test root>/<logName>".
ServiceStatus startBus(const char* addressVariable, const QString& logName)
{
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
        return missing("dbus-daemon", "dbus-bin");
    const QString services = servicesFolder(logName);
    const QString configPath = QDir(testRoot()).filePath(logName + QStringLiteral("/bus.conf"));
    QFile config(configPath);
    if (!QDir().mkpath(services) || !config.open(QIODevice::WriteOnly) || config.write(busConfig(services)) < 0)
        return failed("The private bus's configuration could not be written to " + configPath);
    config.close();
    QProcess* bus = spawn("dbus-daemon", {"--config-file=" + configPath, "--nofork", "--nopidfile", "--print-address=1"},
                          {}, logName);
    if (!bus)
        return failed("dbus-daemon did not start.");
    if (!waitForLine(bus))
        return failed("dbus-daemon printed no address: " + logTail(logName));
    const QByteArray address = bus->readLine().trimmed();
    qputenv(addressVariable, address);
    return {true, false, {}};
}

const QString sessionBusLog = QStringLiteral("dbus-daemon");
const QString systemBusLog = QStringLiteral("dbus-daemon-system");

ServiceStatus startSessionBus()
{
    return startBus("DBUS_SESSION_BUS_ADDRESS", sessionBusLog);
}

ServiceStatus startSystemBus()
{
    return startBus("DBUS_SYSTEM_BUS_ADDRESS", systemBusLog);
}

// Makes `name` activatable on the private session bus: a service file in the bus's own folder that runs
// `command` (an installed program, with its arguments). The bus reads its folder again before this
// returns, so the next activation finds the service.
ServiceStatus offerSessionService(const QString& name, const QString& command)
{
    QFile file(QDir(servicesFolder(sessionBusLog)).filePath(name + QStringLiteral(".service")));
    if (!file.open(QIODevice::WriteOnly)
        || file.write(QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2\n").arg(name, command).toUtf8()) < 0)
        return failed("The service file of " + name + " could not be written.");
    file.close();
    const QString connectionName = QStringLiteral("nalto-test-reload");
    QDBusMessage reply;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                                                            connectionName);
        reply = bus.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                        "org.freedesktop.DBus", "ReloadConfig"));
    }
    QDBusConnection::disconnectFromBus(connectionName);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return failed("The private bus did not read its service files again: " + reply.errorMessage());
    return {true, false, {}};
}

ServiceStatus startKeyring()
{
    const ServiceStatus& bus = sessionBus();
    if (!bus.ready)
        return bus;
    if (QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty())
        return missing("gnome-keyring-daemon", "gnome-keyring");
    // The keyring lives under the private HOME/XDG_DATA_HOME; the password unlocks (and creates) it.
    if (!spawn("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"}, "test-password"))
        return failed("gnome-keyring-daemon did not start.");
    if (!waitUntil([] { return busNameOwned("org.freedesktop.secrets"); }, startLimitMs))
        return failed("gnome-keyring-daemon did not offer the Secret Service: " + logTail("gnome-keyring-daemon"));
    return {true, false, {}};
}

ServiceStatus startPipewire()
{
    const ServiceStatus& bus = sessionBus();
    if (!bus.ready)
        return bus;
    if (QStandardPaths::findExecutable("pipewire").isEmpty())
        return missing("pipewire", "pipewire-bin");
    if (QStandardPaths::findExecutable("wireplumber").isEmpty())
        return missing("wireplumber", "wireplumber");
    if (QStandardPaths::findExecutable("pw-cli").isEmpty())
        return missing("pw-cli", "pipewire-bin");
    const QString socket = QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath("pipewire-0");
    if (!spawn("pipewire", {}))
        return failed("pipewire did not start.");
    if (!waitUntil([&] { return QFileInfo::exists(socket); }, startLimitMs))
        return failed("pipewire opened no socket: " + logTail("pipewire"));
    if (!spawn("wireplumber", {}))
        return failed("wireplumber did not start.");
    // WirePlumber is up once it has published the default-device metadata.
    const bool managed = waitUntil(
        [] {
            QString out;
            return runCommand("pw-cli", {"ls", "Metadata"}, &out, 2000) == 0 && out.contains("\"default\"");
        },
        startLimitMs);
    if (!managed)
        return failed("wireplumber did not come up: " + logTail("wireplumber"));
    return {true, false, {}};
}

ServiceStatus startDisplay()
{
    if (QStandardPaths::findExecutable("Xvfb").isEmpty())
        return missing("Xvfb", "xvfb");
    // Without -noreset the server resets whenever its last client leaves, which happens at each of the
    // window manager's readiness checks before the manager is up, and drops a connection that comes in
    // meanwhile: the manager then fails to open the display or waits for a setup reply that never comes.
    QProcess* x =
        spawn("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"});
    if (!x)
        return failed("Xvfb did not start.");
    if (!waitForLine(x))
        return failed("Xvfb chose no display: " + logTail("Xvfb"));
    const QByteArray number = x->readLine().trimmed();
    qputenv("DISPLAY", ":" + number);
    return {true, false, {}};
}

// Whether a window manager announced itself on the display: EWMH's "_NET_SUPPORTING_WM_CHECK" on
// the root window; or, with `compositor`, whether a compositing manager owns "_NET_WM_CM_S0".
bool managerAnnounced(bool compositor = false)
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    bool announced = false;
    if (!xcb_connection_has_error(connection)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const QByteArray name = compositor ? "_NET_WM_CM_S0" : "_NET_SUPPORTING_WM_CHECK";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.data()), nullptr);
        if (atom && atom->atom != XCB_ATOM_NONE && compositor) {
            xcb_get_selection_owner_reply_t* owner =
                xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
            announced = owner && owner->owner != XCB_WINDOW_NONE;
            std::free(owner);
        } else if (atom && atom->atom != XCB_ATOM_NONE) {
            xcb_get_property_reply_t* property = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, screen->root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            announced = property && property->type == XCB_ATOM_WINDOW;
            std::free(property);
        }
        std::free(atom);
    }
    xcb_disconnect(connection);
    return announced;
}

// What this process finds on its display, for the message of a window manager that seems not to come.
QString displaySeen()
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    const int error = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    QString property;
    runCommand("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, &property, 10000);
    return QStringLiteral("DISPLAY=%1, connection error %2, xprop: %3")
        .arg(qEnvironmentVariable("DISPLAY"))
        .arg(error)
        .arg(property.trimmed());
}

// Where a running process waits and each of its threads is, for the message of a service that hangs:
// the kernel's word for the wait and the system call it is in, and gdb's stacks where gdb is at hand.
QString stackOf(qint64 pid)
{
    const auto procFile = [pid](const char* name) {
        QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed() : QString();
    };
    QString stack = QStringLiteral("waiting in %1, system call %2\n").arg(procFile("wchan"), procFile("syscall"));
    QString threads;
    if (!QStandardPaths::findExecutable("gdb").isEmpty())
        runCommand("gdb", {"-p", QString::number(pid), "-batch", "-nx", "-ex", "thread apply all bt"}, &threads, 60000);
    return stack + threads;
}

ServiceStatus startWindowManager()
{
    const ServiceStatus& x = display();
    if (!x.ready)
        return x;
    if (QStandardPaths::findExecutable("openbox").isEmpty())
        return missing("openbox", "openbox");
    QProcess* openbox = spawn("openbox", {"--sm-disable"});
    if (!openbox)
        return failed("openbox did not start.");
    if (waitUntil([] { return managerAnnounced(); }, startLimitMs))
        return {true, false, {}};
    const QString state = openbox->state() == QProcess::NotRunning
                              ? QStringLiteral("it ended with status %1").arg(openbox->exitCode())
                              : QStringLiteral("it is still running; ") + displaySeen() + QStringLiteral("; at:\n") +
                                    stackOf(openbox->processId());
    return failed("openbox did not take the display (" + state + "): " + logTail("openbox"));
}

ServiceStatus startCompositor()
{
    const ServiceStatus& manager = windowManager();
    if (!manager.ready)
        return manager;
    if (QStandardPaths::findExecutable("xcompmgr").isEmpty())
        return missing("xcompmgr", "xcompmgr");
    if (!spawn("xcompmgr", {}))
        return failed("xcompmgr did not start.");
    if (!waitUntil([] { return managerAnnounced(true); }, startLimitMs))
        return failed("xcompmgr did not take the display: " + logTail("xcompmgr"));
    return {true, false, {}};
}

// One of python3-dbusmock's templates on the session bus or on the stand-in system bus, up once it
// owns `busName`.
ServiceStatus startMock(const QString& templateName, const QString& busName, bool system)
{
    const ServiceStatus& bus = system ? systemBus() : sessionBus();
    if (!bus.ready)
        return bus;
    // Debian's module lives with the system's Python, whatever python3 comes first on PATH.
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo::exists(python) || runCommand(python, {"-c", "import dbusmock"}) != 0)
        return missing("python3 module dbusmock", "python3-dbusmock");
    const QString logName = QStringLiteral("dbusmock-") + templateName;
    QProcess* mock = spawn(python, {"-m", "dbusmock", system ? "--system" : "--session", "--template", templateName},
                           {}, logName);
    if (!mock)
        return failed("dbusmock did not start.");
    const char* address = system ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS";
    if (!waitUntil([&] { return busNameOwned(busName, address); }, startLimitMs))
        return failed("dbusmock did not offer " + busName + ": " + logTail(logName));
    return {true, false, {}};
}

// The desktop portal's OpenURI on the session bus, as a sandboxed app meets it: dbusmock's object
// answers every OpenURI with a request handle and keeps the calls (its Mock interface's GetCalls).
ServiceStatus startOpenURIPortal()
{
    const ServiceStatus& bus = sessionBus();
    if (!bus.ready)
        return bus;
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo::exists(python) || runCommand(python, {"-c", "import dbusmock"}) != 0)
        return missing("python3 module dbusmock", "python3-dbusmock");
    const QString busName = QStringLiteral("org.freedesktop.portal.Desktop");
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
    if (!spawn(python, {"-m", "dbusmock", "--session", busName, path, "org.freedesktop.portal.OpenURI"}, {},
               "dbusmock-portal"))
        return failed("dbusmock did not start.");
    if (!waitUntil([&] { return busNameOwned(busName); }, startLimitMs))
        return failed("dbusmock did not offer " + busName + ": " + logTail("dbusmock-portal"));
    const int added = runCommand(
        "gdbus", {"call", "--session", "--dest", busName, "--object-path", path, "--method",
                  "org.freedesktop.DBus.Mock.AddMethod", "'org.freedesktop.portal.OpenURI'", "'OpenURI'", "'ssa{sv}'",
                  "'o'", "\"ret = dbus.ObjectPath('/org/freedesktop/portal/desktop/request/1_0/nalto')\""});
    if (added != 0)
        return failed("dbusmock did not take the OpenURI method: " + logTail("dbusmock-portal"));
    return {true, false, {}};
}

ServiceStatus startUPowerMock()
{
    return startMock(QStringLiteral("upower"), QStringLiteral("org.freedesktop.UPower"), false);
}

ServiceStatus startSystemPowerMocks()
{
    const ServiceStatus upower = startMock(QStringLiteral("upower"), QStringLiteral("org.freedesktop.UPower"), true);
    if (!upower.ready)
        return upower;
    return startMock(QStringLiteral("power_profiles_daemon"), QStringLiteral("net.hadess.PowerProfiles"), true);
}

ServiceStatus startAtspi()
{
    const ServiceStatus& bus = sessionBus();
    if (!bus.ready)
        return bus;
    const QString launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
    if (!QFileInfo::exists(launcher))
        return missing(launcher, "at-spi2-core");
    // The launcher keeps its status ("IsEnabled") in GSettings, which dconf's service stores (in the
    // test root's config folder); without it every change falls back at once.
    const QString dconf = QStringLiteral("/usr/libexec/dconf-service");
    if (!QFileInfo::exists(dconf))
        return missing(dconf, "dconf-service");
    if (const ServiceStatus offered = offerSessionService(QStringLiteral("ca.desrt.dconf"), dconf); !offered.ready)
        return offered;
    QProcess* process = spawn(launcher, {"--launch-immediately"}, {}, QStringLiteral("at-spi-bus-launcher"));
    if (!process)
        return failed("at-spi-bus-launcher did not start.");
    if (!waitUntil([] { return busNameOwned(QStringLiteral("org.a11y.Bus")); }, startLimitMs))
        return failed("at-spi-bus-launcher did not offer org.a11y.Bus: " + logTail("at-spi-bus-launcher"));
    return {true, false, {}};
}

ServiceStatus startEvolution()
{
    const ServiceStatus& bus = sessionBus();
    if (!bus.ready)
        return bus;
    // Activated by name as on a desktop, from service files of the private bus's own: the source registry
    // and the calendar factory, started here, and the address book, which the factory's birthdays
    // calendar starts when it is opened.
    const struct {
        QString name;
        QString program;
        bool startNow;
    } services[] = {
        {"org.gnome.evolution.dataserver.Sources5", "/usr/libexec/evolution-source-registry", true},
        {"org.gnome.evolution.dataserver.Calendar8", "/usr/libexec/evolution-calendar-factory", true},
        {"org.gnome.evolution.dataserver.AddressBook10", "/usr/libexec/evolution-addressbook-factory", false},
    };
    for (const auto& service : services) {
        if (!QFileInfo::exists(service.program))
            return missing(QFileInfo(service.program).fileName(), "evolution-data-server");
        if (const ServiceStatus offered = offerSessionService(service.name, service.program); !offered.ready)
            return offered;
    }
    // The services read their settings through GSettings: keep them in memory, in this process too.
    qputenv("GSETTINGS_BACKEND", "memory");
    QString output;
    if (runCommand("dbus-update-activation-environment", {"GSETTINGS_BACKEND=memory"}, &output) != 0)
        return failed("The bus's activation environment could not be set: " + output);
    for (const auto& service : services) {
        if (!service.startNow)
            continue;
        const int code = runCommand("dbus-send",
                                    {"--session", "--print-reply", "--reply-timeout=60000", "--dest=org.freedesktop.DBus",
                                     "/org/freedesktop/DBus", "org.freedesktop.DBus.StartServiceByName",
                                     QStringLiteral("string:%1").arg(service.name), "uint32:0"},
                                    &output, startLimitMs);
        if (code != 0)
            return failed(QStringLiteral("%1 did not start: %2").arg(service.name, output));
    }
    return {true, false, {}};
}

} // namespace

const ServiceStatus& evolution()
{
    static const ServiceStatus status = startEvolution();
    return status;
}

const ServiceStatus& sessionBus()
{
    static const ServiceStatus status = startSessionBus();
    return status;
}

const ServiceStatus& keyring()
{
    static const ServiceStatus status = startKeyring();
    return status;
}

const ServiceStatus& pipewire()
{
    static const ServiceStatus status = startPipewire();
    return status;
}

const ServiceStatus& display()
{
    static const ServiceStatus status = startDisplay();
    return status;
}

const ServiceStatus& windowManager()
{
    static const ServiceStatus status = startWindowManager();
    return status;
}

const ServiceStatus& compositor()
{
    static const ServiceStatus status = startCompositor();
    return status;
}

const ServiceStatus& upowerMock()
{
    static const ServiceStatus status = startUPowerMock();
    return status;
}

const ServiceStatus& openURIPortal()
{
    static const ServiceStatus status = startOpenURIPortal();
    return status;
}

const ServiceStatus& systemBus()
{
    static const ServiceStatus status = startSystemBus();
    return status;
}

const ServiceStatus& systemPowerMocks()
{
    static const ServiceStatus status = startSystemPowerMocks();
    return status;
}

const ServiceStatus& atspi()
{
    static const ServiceStatus status = startAtspi();
    return status;
}

int runCommand(const QString& program, const QStringList& arguments, QString* output, int timeoutMs)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return -1;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void stopServices()
{
    // Last started, first stopped: WirePlumber before PipeWire, everything before the bus.
    auto& list = processes();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        QProcess* p = it->get();
        if (p->state() == QProcess::NotRunning)
            continue;
        p->terminate();
        if (!p->waitForFinished(3000)) {
            p->kill();
            p->waitForFinished(1000);
        }
    }
    list.clear();
}

} // namespace testsupport
