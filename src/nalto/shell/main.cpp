#include "brisko/account/web_authenticator.h"
#include "brisko/diagnostics/crash_capture.h"
#include "brisko/mcp/mcp_relay_session.h"
#include "nalto/files/data_directory.h"
#include "nalto/mcp/app_identities.h"
#include "nalto/metrics/crash_reporting.h"
#include "nalto/selftest/tap_self_test.h"
#include "base/app_version.h"
#include "nalto/shell/command_line.h"
#include "nalto/shell/link_router.h"
#include "base/log.h"
#include "nalto/shell/single_instance.h"
#include "nalto/shell/window_router.h"
#include "nalto/shell/app_context.h"
#include "nalto/shell/app_delegate.h"
#include "nalto/ui/kit/app_icon.h"
#include "nalto/ui/kit/crash_notice_box.h"
#include "nalto/ui/kit/dialogs.h"
#include "nalto/shell/calendar_question.h"
#include "nalto/shell/mcp_app_hub.h"
#include "platform/clock/clock.h"
#include "platform/defaults/user_defaults.h"
#include "platform/posix/quit_signals.h"
#include "platform/posix/terminal.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QLocale>
#include <QMessageBox>
#include <QNetworkAccessManager>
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

// Start-up cannot go on: the user sees why (a message box where there is a display), and the
// process ends with status 1 without touching the user's files.
int stopStartup(const QString& message)
{
    QTextStream(stderr) << "nalto: " << message << "\n";
    if (WindowRouter::hasDisplay())
        QMessageBox::critical(nullptr, QStringLiteral("Nalto can't start"), message);
    return 1;
}

// `nalto --action start` and the like: the running app runs the action (it is started in the
// background first when none runs) and its answer is printed: on standard output with status 0, or a
// refusal on standard error with status 1.
int runAction(int argc, char** argv, const CommandLine& command)
{
    QCoreApplication app(argc, argv);
    SingleInstance instance;
    bool appRuns = instance.isRunning();
    if (!appRuns) {
        // The lock tells an app that is still starting (not listening yet) from none at all.
        SingleInstance probe;
        appRuns = probe.claim() == SingleInstance::Role::Secondary;
    }
    if (!appRuns && !QProcess::startDetached(QCoreApplication::applicationFilePath(), {})) {
        QTextStream(stderr) << "nalto: Nalto could not be started.\n";
        return 1;
    }
    QElapsedTimer waited;
    waited.start();
    while (!instance.isRunning() && waited.elapsed() < 30000)
        QThread::msleep(100);
    // An action run in a terminal answers there only, also when its output is piped or redirected.
    // Nobody reads the output of an action the desktop started (a launcher's action, a key bound in
    // the desktop's settings): the app then shows the answer too.
    const bool showAnswer = !platform::posix::hasTerminal();
    const auto reply = instance.requestAction(command.action, showAnswer, 120000);
    if (!reply) {
        QTextStream(stderr) << "nalto: Nalto did not answer: " << instance.errorText() << "\n";
        return 1;
    }
    QTextStream(reply->refused ? stderr : stdout) << reply->text << "\n";
    return reply->refused ? 1 : 0;
}

int runApp(int argc, char** argv, const CommandLine& command, platform::UserDefaults& defaults)
{
    // Without a display the app still runs (recording, MCP, shortcuts): Qt then draws off screen.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Nalto");
    QApplication::setOrganizationDomain("nalto.app");
    QApplication::setDesktopFileName(QStringLiteral("app.nalto"));
    // Every window and dialog without an icon of its own shows the owl.
    QApplication::setWindowIcon(nalto::ui::appIcon());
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
    // From here on SIGTERM, SIGINT and SIGHUP end the app in order rather than at once.
    platform::posix::QuitSignals quitSignals;

    qCInfo(Log::session(), "%s started", qUtf8Printable(versionText()));

    // Before anything opens a file under it: move an older data folder into place, then prepare the
    // recording folders.
    DataDirectory::migrate(DataDirectory::legacyURL(), DataDirectory::groupDataURL());
    if (const auto prepared = DataDirectory::prepare(DataDirectory::root()); !prepared)
        qCWarning(Log::storage(), "Excluding recordings from backups failed: %s",
                  qUtf8Printable(prepared.error().description()));

    // The browser step of a sign-in opens the page in the user's browser (or through the desktop
    // portal inside a sandbox) and waits for the link that ends it. The MCP hub's account signs in
    // through it over the app's one network access.
    brisko::DesktopWebAuthenticator authenticator([](const QUrl& page) { return QDesktopServices::openUrl(page); },
                                                  platform::clock::systemClock());
    QNetworkAccessManager network;
    // Asked the first time something needs the calendars; it outlives the app object, which asks.
    CalendarQuestion calendarQuestion(WindowRouter::hasDisplay());
    // The app's questions to the user; with no display to show them on, nothing is asked.
    nalto::ui::MessageBoxDialogs dialogs;
    AppContext::Environment environment;
    environment.makeHub =
        mcpHubFactory(authenticator, network, WindowRouter::hasDisplay() ? &dialogs : nullptr);
    environment.defaults = &defaults;
    environment.calendarQuestion = [&calendarQuestion](std::function<void(CalendarService::AccessReply)> answer) {
        calendarQuestion.ask(std::move(answer));
    };
    environment.startDiagnostics = [] { CrashReporting::startAtLaunch(&nalto::ui::showCrashNotice); };
    environment.preferredLanguages = QLocale::system().uiLanguages();
    environment.arguments = command.appArguments;
    environment.isDevBuild = isDevBuild();
    auto made = AppContext::make(std::move(environment));
    if (!made)
        return stopStartup(made.error().message);
    AppContext& context = **made;

    // Every link but a sign-in's goes to the delegate, which opens the meeting a batch names.
    const LinkRouter router([&authenticator](const QString& link) { return authenticator.deliver(link); },
                            LinkRouter::LinkBatchHandler([&context](const QList<QUrl>& links) {
                                context.delegate().openURLs(links);
                            }),
                            AppIdentities::server().logger());
    QObject::connect(&instance, &SingleInstance::activationRequested, &app,
                     [&router, &context](const QStringList& arguments, const QString& activationToken) {
                         qCInfo(Log::session(), "Another launch asked for the app (%lld arguments)",
                                static_cast<long long>(arguments.size()));
                         context.windows().setActivationToken(activationToken.toUtf8());
                         // A launch without arguments is a click on the app's launcher or taskbar entry.
                         if (arguments.isEmpty())
                             context.delegate().reopen();
                         else
                             router.route(arguments);
                     });
    context.answerActions(instance);
    router.route(command.appArguments);

    QObject::connect(&quitSignals, &platform::posix::QuitSignals::quitRequested, &app, [&context](int signal) {
        qCInfo(Log::session(), "Quitting on signal %d", signal);
        context.stopRecordingThenQuit([] { QCoreApplication::quit(); });
    });

    // The tray item is the first surface: its first show runs the launch check (without a tray the
    // dashboard window stands in and the check runs then). Launch has finished at the event loop's first
    // turn: diagnostics start then.
    context.showSurfaces([] { QCoreApplication::quit(); });
    context.bindGlobalShortcuts();
    QMetaObject::invokeMethod(&app, [&context] { context.delegate().didFinishLaunching(); }, Qt::QueuedConnection);
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    const CommandLine command = CommandLine::parse(argumentList(argc, argv));
    switch (command.mode) {
    case CommandLine::Mode::Mcp:
        runMcpBridge();
    case CommandLine::Mode::Action:
        return runAction(argc, argv, command);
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
    // The app's one settings object, for everything from here on: crash capture, the self-tests and
    // the app.
    platform::UserDefaults defaults;
    CrashCapture::setCollecting(CrashCapture::collectsBy(defaults, QStringLiteral("diagnostics")));
    // Developer self-tests run instead of the app, and only in builds with a build label.
    if (isDevBuild())
        if (const auto status = TapSelfTest::runIfRequested(argumentList(argc, argv), defaults))
            return *status;
    return runApp(argc, argv, command, defaults);
}
