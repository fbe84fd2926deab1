#include "test_env.h"

#include <QDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace testsupport {

namespace {
QString g_root;

void setPath(const char* name, const QString& path)
{
    QDir().mkpath(path);
    qputenv(name, QFile::encodeName(path));
}
} // namespace

void setUpPrivateEnvironment()
{
    QByteArray tmpl = QFile::encodeName(QDir::tempPath() + "/nalto-test-XXXXXX");
    if (!mkdtemp(tmpl.data()))
        std::abort();
    g_root = QFile::decodeName(tmpl);
    setPath("HOME", g_root + "/home");
    setPath("NALTO_DATA_HOME", g_root + "/data");
    setPath("XDG_DATA_HOME", g_root + "/share");
    setPath("XDG_CONFIG_HOME", g_root + "/config");
    setPath("XDG_CACHE_HOME", g_root + "/cache");
    setPath("XDG_STATE_HOME", g_root + "/state");
    setPath("XDG_RUNTIME_DIR", g_root + "/run");
    ::chmod(QFile::encodeName(g_root + "/run").constData(), 0700);
    // Only the buses and displays our own fixtures start. The system bus is looked for at a socket that
    // never exists until systemBus() starts its stand-in: code that would reach the machine's logind or
    // UPower meets no bus at all, so a test that forgets the fixture fails instead of reading the host.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", QFile::encodeName("unix:path=" + g_root + "/run/no-system-bus"));
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("PIPEWIRE_REMOTE");
}

void tearDownPrivateEnvironment()
{
    if (!g_root.isEmpty() && qEnvironmentVariableIsEmpty("NALTO_KEEP_TEST_ROOT"))
        QDir(g_root).removeRecursively();
}

QString testRoot()
{
    return g_root;
}

QString freshDir(const QString& name)
{
    // Kept short: Unix socket paths inside it must stay under 108 bytes.
    static int counter = 0;
    const QString base = name.isEmpty() ? QStringLiteral("d") : name;
    const QString path = QDir(g_root).filePath(QStringLiteral("w/%1%2").arg(base).arg(++counter));
    QDir().mkpath(path);
    return path;
}

bool inCi()
{
    const QByteArray ci = qgetenv("CI");
    return !ci.isEmpty() && ci != "0" && ci.toLower() != "false";
}

} // namespace testsupport
