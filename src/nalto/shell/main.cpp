#include "brisko/account/web_authenticator.h"
#include "brisko/diagnostics/crash_capture.h"
#include "brisko/mcp/mcp_relay_session.h"
#include "nalto/files/data_directory.h"
#include "nalto/mcp/app_identities.h"
#include "nalto/metrics/crash_reporting.h"
#include "nalto/selftest/tap_self_test.h"
#include "base/app_version.h"
#include "nalto/shell/app_services.h"
#include "nalto/shell/command_line.h"
#include "nalto/shell/link_router.h"
#include "base/log.h"
#include "nalto/shell/single_instance.h"
#include "platform/clock/clock.h"
#include "platform/defaults/user_defaults.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QTextStream>

#include <cstdio>

namespace {

QStringList argumentList(int argc, char** argv)
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list << QString::fromLocal8Bit(argv[i]);
    return list;
}

// The AI app's stdio bridge: no window, no self-tests, no data-directory move; ends the process.
[[noreturn]] void runMcpBridge()
{
    brisko::MCPRelay::run(AppIdentities::mcpServer());
}

int runApp(int argc, char** argv, const CommandLine& command)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Nalto");
    QApplication::setOrganizationDomain("nalto.app");
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstance instance;
    switch (instance.claim()) {
    case SingleInstance::Role::Secondary:
        if (!instance.handOver(command.appArguments)) {
            QTextStream(stderr) << "nalto: Nalto is already running but did not answer: " << instance.errorText()
                                << "\n";
            return 1;
        }
        return 0;
    case SingleInstance::Role::Failed:
        QTextStream(stderr) << "nalto: " << instance.errorText() << "\n";
        return 1;
    case SingleInstance::Role::Primary:
        break;
    }
    // The browser step of a sign-in opens the page in the user's browser (or through the desktop
    // portal inside a sandbox) and waits for the link that ends it.
    brisko::DesktopWebAuthenticator authenticator([](const QUrl& page) { return QDesktopServices::openUrl(page); },
                                                  platform::clock::systemClock());
    const LinkRouter router([&authenticator](const QString& link) { return authenticator.deliver(link); },
                            [](const QUrl&) { qCInfo(Log::session(), "A meeting link arrived"); },
                            AppIdentities::server().logger());
    QObject::connect(&instance, &SingleInstance::activationRequested, &app, [&router](const QStringList& arguments) {
        qCInfo(Log::session(), "Another launch asked for the app (%lld arguments)",
               static_cast<long long>(arguments.size()));
        router.route(arguments);
    });
    router.route(command.appArguments);

    qCInfo(Log::session(), "%s started", qUtf8Printable(versionText()));

    // Before anything opens a file under it: move an older data folder into place, then prepare the
    // recording folders.
    DataDirectory::migrate(DataDirectory::legacyURL(), DataDirectory::groupDataURL());
    if (const auto prepared = DataDirectory::prepare(DataDirectory::root()); !prepared)
        qCWarning(Log::storage(), "Excluding recordings from backups failed: %s",
                  qUtf8Printable(prepared.error().description()));
    // The store, the search index and the MCP hub, for as long as the event loop runs.
    const std::unique_ptr<AppServices> services = AppServices::open(authenticator);
    // Launch has finished at the event loop's first turn: diagnostics start then, and may ask about
    // reports that a crash left.
    QMetaObject::invokeMethod(&app, [] { CrashReporting::startAtLaunch(); }, Qt::QueuedConnection);
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    const CommandLine command = CommandLine::parse(argumentList(argc, argv));
    switch (command.mode) {
    case CommandLine::Mode::Mcp:
        runMcpBridge();
    case CommandLine::Mode::Version:
        std::printf("%s\n", qUtf8Printable(versionText()));
        return 0;
    case CommandLine::Mode::Help:
        std::printf("%s", qUtf8Printable(helpText(QString::fromLocal8Bit(argv[0]))));
        return 0;
    case CommandLine::Mode::Invalid:
        std::fprintf(stderr, "nalto: unknown option %s (see --help)\n", qUtf8Printable(command.invalidArgument));
        return 2;
    case CommandLine::Mode::App:
        break;
    }
    // First thing of the app: a crash from here on leaves a record for the next start. The records
    // go where the data folder will be once an older one has been moved into place.
    using brisko::diagnostics::CrashCapture;
    CrashCapture::install(CrashCapture::recordsFolder(DataDirectory::groupDataURL() + QStringLiteral("/Diagnostics")));
    CrashCapture::setCollecting(CrashCapture::collectsBy(platform::UserDefaults(), QStringLiteral("diagnostics")));
    // Developer self-tests run instead of the app, and only in builds with a build label.
    if (isDevBuild())
        if (const auto status = TapSelfTest::runIfRequested(argumentList(argc, argv)))
            return *status;
    return runApp(argc, argv, command);
}
