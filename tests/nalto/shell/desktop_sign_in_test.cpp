// A browser sign-in along the desktop's own route, as a new user meets it: the page opens in the
// default web browser (here a script registered as the desktop's https handler in a private XDG
// setup), the page sends the browser on to a "nalto:" link, the desktop runs the handler of the app's
// desktop entry (the built program), and that second launch hands the link to the running app, which
// is this test process with its single-instance socket and link router.

#include "account_session_fixture.h"
#include "nalto/shell/link_router.h"
#include "nalto/shell/single_instance.h"

#include "brisko/account/account_texts.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace accounttest;

namespace {

// The test's web browser: fetches the page it is given, trusting only the test's certificate
// authority, and opens the address the page redirects to with the desktop's opener.
const char* browserScript = R"(#!/usr/bin/python3
import os, ssl, subprocess, sys, urllib.error, urllib.request

class Stay(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None

log = open(os.environ["NALTO_TEST_BROWSER_LOG"], "a")
log.write("opened\n")
log.flush()
context = ssl.create_default_context(cafile=os.environ["NALTO_TEST_CA"])
browser = urllib.request.build_opener(Stay, urllib.request.HTTPSHandler(context=context))
location = None
try:
    browser.open(sys.argv[1], timeout=20).read()
except urllib.error.HTTPError as error:
    if error.code in (301, 302, 303, 307, 308):
        location = error.headers.get("Location")
if location:
    log.write("handler exited %d\n" % subprocess.call(["xdg-open", location]))
)";

class DesktopSignInTest : public AccountSessionFixture {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::display());
        AccountSessionFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The desktop opens the page: xdg-open, with no desktop environment of its own to ask.
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                                 "MATE_DESKTOP_SESSION_ID", "SNAP", "DEFAULT_BROWSER"})
            qunsetenv(name);
        // Never a real browser of this machine, should the registration below not hold.
        qputenv("BROWSER", "/bin/false");
        identity.accountURL = server.url("/");

        const QString root = testsupport::freshDir();
        const QString ca = root + "/ca.pem";
        QFile caFile(ca);
        ASSERT_TRUE(caFile.open(QIODevice::WriteOnly));
        caFile.write(HttpsServer::certificateAuthority().toPem());
        caFile.close();
        qputenv("NALTO_TEST_CA", QFile::encodeName(ca));
        browserLog = root + "/browser.log";
        qputenv("NALTO_TEST_BROWSER_LOG", QFile::encodeName(browserLog));

        const QString script = root + "/test-browser";
        QFile scriptFile(script);
        ASSERT_TRUE(scriptFile.open(QIODevice::WriteOnly));
        scriptFile.write(browserScript);
        scriptFile.close();
        scriptFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // The private XDG setup: the browser script as the default for web links, and the app's
        // desktop entry (pointing at the built program) as the handler of "nalto:" links.
        const QString applications = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + "/applications";
        QDir().mkpath(applications);
        QFile::remove(applications + "/app.nalto.desktop");
        ASSERT_TRUE(QFile::copy(NALTO_DESKTOP_ENTRY, applications + "/app.nalto.desktop"));
        QFile browserEntry(applications + "/nalto-test-browser.desktop");
        ASSERT_TRUE(browserEntry.open(QIODevice::WriteOnly));
        browserEntry.write("[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" + QFile::encodeName(script)
                           + " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
        browserEntry.close();
        for (const auto& [entry, type] : {std::pair{"nalto-test-browser.desktop", "x-scheme-handler/https"},
                                          std::pair{"app.nalto.desktop", "x-scheme-handler/nalto"}})
            ASSERT_EQ(testsupport::runCommand("xdg-mime", {"default", entry, type}), 0);

        // This process is the running app.
        ASSERT_EQ(instance.claim(), SingleInstance::Role::Primary) << qPrintable(instance.errorText());
        QObject::connect(&instance, &SingleInstance::activationRequested, [this](const QStringList& arguments) {
            router.route(arguments);
        });
        session = std::make_unique<AccountSession>(identity, account(), desktop, network, logCategory(), options);
    }

    // The sign-in page answers by sending the browser on to the app's link with this code and the
    // page's own state.
    void pageRedirectsWithCode(const QString& code)
    {
        ServedFile page;
        page.onRequest = [code](const ServedRequest& request, ServedFile& file) {
            const QString state = QUrlQuery(QUrl(request.path).query()).queryItemValue("state");
            file.redirectTo = "nalto://signin?code=" + code + "&state=" + state;
        };
        server.serve("/signin/google", page);
    }

    QString browserLogText() const
    {
        QFile file(browserLog);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Opens the link as another program would, while this process (the running app) keeps answering
    // the second launch's hand-over; the opener's exit status, or -1 when it did not end in time.
    static int openLink(const QString& link)
    {
        QProcess opener;
        opener.start("xdg-open", {link});
        if (!opener.waitForStarted())
            return -1;
        QDeadlineTimer deadline(std::chrono::seconds(30));
        while (opener.state() != QProcess::NotRunning && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (opener.state() != QProcess::NotRunning) {
            opener.kill();
            opener.waitForFinished();
            return -1;
        }
        return opener.exitStatus() == QProcess::NormalExit ? opener.exitCode() : -1;
    }

    static bool until(const std::function<bool()>& done)
    {
        QDeadlineTimer deadline(std::chrono::seconds(30));
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    QString browserLog;
    DesktopWebAuthenticator desktop{[](const QUrl& page) { return QDesktopServices::openUrl(page); }, clock};
    QList<QUrl> meetingLinks;
    LinkRouter router{[this](const QString& link) { return desktop.deliver(link); },
                      [this](const QUrl& link) { meetingLinks << link; }, logCategory()};
    SingleInstance instance;
    std::unique_ptr<AccountSession> session;
};

// First in this file: Qt remembers the browser it found for the rest of the process.
TEST_F(DesktopSignInTest, NoBrowserAtAllIsABrowserFailure)
{
    const QByteArray path = qgetenv("PATH");
    const QString empty = testsupport::freshDir();
    qputenv("PATH", QFile::encodeName(empty));
    qunsetenv("BROWSER");
    const auto result = finish(session->signIn(AccountProvider::google));
    qputenv("PATH", path);
    qputenv("BROWSER", "/bin/false");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, Kind::browser);
    EXPECT_EQ(AccountTexts{"Nalto"}.message(result.error()),
              "The sign-in page couldn't be opened: no web browser could be started. Set a default web browser and "
              "try again.");
    EXPECT_FALSE(session->isWorking());
    EXPECT_TRUE(server.requests().isEmpty());
}

// Inside a sandbox Qt hands the page to the desktop portal's OpenURI instead of running a browser.
TEST_F(DesktopSignInTest, InsideASandboxThePortalOpensThePage)
{
    NALTO_NEED_SERVICE(testsupport::openURIPortal());
    QDBusMessage clear = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                        "org.freedesktop.DBus.Mock", "ClearCalls");
    QDBusConnection::sessionBus().call(clear);
    qputenv("SNAP", "/snap/nalto/1");
    auto task = session->signIn(AccountProvider::google);
    qunsetenv("SNAP");
    ASSERT_TRUE(desktop.isWaiting());
    EXPECT_TRUE(browserLogText().isEmpty());

    QDBusMessage calls = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                        "org.freedesktop.DBus.Mock", "GetMethodCalls");
    calls << QStringLiteral("OpenURI");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(calls);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
    // One call, whose second argument is the page.
    const QDBusArgument recorded = reply.arguments().value(0).value<QDBusArgument>();
    QList<QVariantList> seen;
    recorded.beginArray();
    while (!recorded.atEnd()) {
        quint64 time = 0;
        QVariantList arguments;
        recorded.beginStructure();
        recorded >> time >> arguments;
        recorded.endStructure();
        seen << arguments;
    }
    recorded.endArray();
    ASSERT_EQ(seen.size(), 1);
    const QUrl page(seen[0].value(1).toString());
    EXPECT_EQ(page.path(), "/signin/google");
    EXPECT_EQ(page.host(), "127.0.0.1");
    EXPECT_FALSE(QUrlQuery(page).queryItemValue("state").isEmpty());
    // Log the page's state as a secret of this sign-in, then let the user give up.
    pages << page;
    desktop.cancel();
    EXPECT_EQ(*finish(std::move(task)), SignInResult(SignInCancelled{}));
}

TEST_F(DesktopSignInTest, TheBrowserAndTheSecondLaunchCompleteTheSignIn)
{
    pageRedirectsWithCode("desktop-code-1");
    answer("/v1/session", 200, registration("U1", "D1", "token-1"));
    answer("/v1/account", 200, accountReply("U1", "Anna"));
    auto task = session->signIn(AccountProvider::google);
    ASSERT_TRUE(desktop.isWaiting());
    // The desktop's route runs several programs: a loaded machine may take a while.
    const auto outcome = testsupport::finish(std::move(task), std::chrono::seconds(60));
    ASSERT_TRUE(outcome.has_value()) << qPrintable(browserLogText());
    const auto& result = *outcome;
    ASSERT_TRUE(result.ok()) << testing::PrintToString(result.error()) << qPrintable(browserLogText());
    EXPECT_EQ(*result, SignInResult(SignedIn{0}));
    // The browser fetched the page, the desktop ran the app's handler, and the second launch ended well.
    ASSERT_TRUE(until([&] { return browserLogText().contains("handler exited"); }));
    EXPECT_EQ(browserLogText(), "opened\nhandler exited 0\n");
    EXPECT_EQ(methodsAndPaths().mid(1), (QList<QByteArray>{"POST /v1/session", "GET /v1/account"}));
    EXPECT_TRUE(methodsAndPaths()[0].startsWith("GET /signin/google?code_challenge="));
    EXPECT_EQ(lastBody("/v1/session").value("code").toString(), "desktop-code-1");
    EXPECT_EQ(storedToken(), std::optional<QString>("token-1"));
    EXPECT_TRUE(meetingLinks.isEmpty());
}

TEST_F(DesktopSignInTest, AForgedLinkThroughTheDesktopIsRefused)
{
    // The page stays open in the browser; meanwhile another page sends a link with its own state.
    answer("/signin/google", 200, "<html>Sign in</html>");
    auto task = session->signIn(AccountProvider::google);
    ASSERT_TRUE(desktop.isWaiting());
    ASSERT_TRUE(until([&] { return !server.requests().isEmpty(); }));
    EXPECT_EQ(openLink("nalto://signin?code=forged-code&state=forged-state"), 0);
    const auto result = finish(std::move(task));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(AccountTexts{"Nalto"}.message(result.error()), "That sign-in didn't come from this computer. Try again.");
    EXPECT_EQ(methodsAndPaths().size(), 1);
    EXPECT_FALSE(session->isSignedIn());

    // With nothing waiting, a sign-in link is dropped; a meeting link goes to the meetings.
    EXPECT_EQ(openLink("nalto://signin?code=late-code&state=late-state"), 0);
    EXPECT_EQ(openLink("nalto://meeting/6F9619FF-8B86-D011-B42D-00C04FC964FF"), 0);
    ASSERT_TRUE(until([&] { return !meetingLinks.isEmpty(); }));
    EXPECT_EQ(meetingLinks, QList<QUrl>{QUrl("nalto://meeting/6F9619FF-8B86-D011-B42D-00C04FC964FF")});
    EXPECT_FALSE(session->isWorking());
}

} // namespace
