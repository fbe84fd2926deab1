// The remote connector section offscreen over the real relay client: the header's status for each
// phase, what the content holds signed out, off and on, the switch with its question, the names, the
// failures and notices, Copy and the plug-in, and the connected apps with their revokes against the
// loopback device API, among them a load that comes back after a newer one.

#include "connector_fixture.h"
#include "log_capture.h"

#include "brisko/core/text_sanitizer.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/model/time_format.h"
#include "nalto/ui/settings/setting_caption.h"
#include "platform/notifications/notification_center.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>

using namespace connectortest;
using namespace std::chrono_literals;
using Tint = MCPConnectorView::Tint;
using Failure = brisko::MCPRemoteAPI::Failure;

namespace {

const QString host = QStringLiteral("relay.example.com");

} // namespace

TEST(MCPConnectorStatus, FollowsThePhase)
{
    const QList<std::pair<Phase, MCPConnectorView::Status>> cases{
        {Phase::waitingToReconnect(3), {"Reconnecting (attempt 3)", "arrow.triangle.2.circlepath", Tint::orange}},
        {Phase::of(PhaseKind::disconnected), {"Not connected", "minus.circle", Tint::secondary}},
        {Phase::of(PhaseKind::connecting), {"Connecting\u2026", "clock", Tint::secondary}},
        {Phase::of(PhaseKind::connected), {"Connected", "checkmark.circle", Tint::green}},
        {Phase::of(PhaseKind::revoked), {"Disconnected by relay.example.com", "xmark.octagon", Tint::red}},
        {Phase::of(PhaseKind::replaced), {"Signed in elsewhere", "exclamationmark.triangle", Tint::orange}},
        {Phase::of(PhaseKind::updateRequired), {"Update required", "exclamationmark.triangle", Tint::orange}},
    };
    for (const auto& [phase, status] : cases) {
        EXPECT_EQ(MCPConnectorView::status(phase, host), status) << status.label.toStdString();
        EXPECT_TRUE(nalto::ui::hasSymbol(status.symbol)) << status.symbol.toStdString();
    }
}

TEST(MCPConnectorTexts, AppDetailLine)
{
    const icu::Locale locale("en_US");
    const QDateTime now(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC);
    const QDateTime paired(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC);
    const QString connected = "Connected " + formatAbbreviatedDateTime(paired, locale);
    const QString longName = QString("Assistant ").repeated(8);
    struct Case {
        App app;
        QString detail;
    };
    const QList<Case> cases{
        {{"g1", "Claude", "claude.ai", paired, std::nullopt}, "Claude \u00b7 " + connected},
        {{"g2", "Cursor", "localhost", paired, now.addSecs(-3 * 3600)}, connected + " \u00b7 last used 3 hours ago"},
        {{"g3", "", "claude.ai", paired, now.addDays(-1)}, connected + " \u00b7 last used yesterday"},
        {{"g4", longName, "h.example", paired, std::nullopt},
         brisko::TextSanitizer::clean(longName, 60) + " \u00b7 " + connected},
        {{"g5", "Claude\nCode", "127.0.0.1", paired, now.addDays(-15)}, connected + " \u00b7 last used 2 weeks ago"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MCPConnectorView::appDetail(c.app, locale, now), c.detail) << c.app.id.toStdString();
    EXPECT_EQ(brisko::characterCount(MCPConnectorView::appDetail(cases[3].app, locale, now).section(" \u00b7 ", 0, 0)), 60);
}

TEST(MCPConnectorTexts, RevokeNoticesAndQuestions)
{
    EXPECT_EQ(MCPConnectorView::revokedAllNotice(0), "No apps had access to revoke.");
    EXPECT_EQ(MCPConnectorView::revokedAllNotice(1), "Revoked 1 connection.");
    EXPECT_EQ(MCPConnectorView::revokedAllNotice(5), "Revoked 5 connections.");
    EXPECT_EQ(MCPConnectorView::revokeText(std::nullopt).message, "Revoke this app?");
    EXPECT_EQ(MCPConnectorView::revokeText(App{"g1", "Claude", "claude.ai", {}, {}}).message, "Revoke claude.ai?");
    EXPECT_EQ(MCPConnectorView::revokeAllText().buttons.first(), "Revoke Access");
    EXPECT_EQ(MCPConnectorView::turnOffText().message, "Turn off the remote connector?");
}

class ConnectorView : public ConnectorFixture {};

TEST_F(ConnectorView, SignedOut)
{
    MCPConnectorView& v = showView(QStringLiteral("The relay will be down for maintenance tonight."));
    EXPECT_FALSE(v.switchBox()->isEnabled());
    EXPECT_FALSE(v.switchBox()->isChecked());
    EXPECT_EQ(v.switchLabel()->title()->text(), "Let AI apps connect through relay.example.com");
    EXPECT_EQ(v.switchLabel()->caption()->line()->text(),
              "Sign in under Settings \u2192 Account first: AI apps connect by signing in with the same account.");
    EXPECT_FALSE(v.switchLabel()->caption()->infoButton());
    EXPECT_FALSE(shown(v.nameRow()));
    EXPECT_FALSE(shown(v.urlRow()));
    EXPECT_EQ(v.statusLabel()->text(), "Not connected");
    EXPECT_TRUE(shown(v.relayNoticeLabel())) << "a relay notice shows even while signed out";
    EXPECT_EQ(v.relayNoticeLabel()->palette().color(QPalette::WindowText), nalto::ui::systemOrange());
    EXPECT_EQ(api.requests().size(), 0) << "no load while not registered";
}

TEST_F(ConnectorView, SignedInAndOffShowsOnlyTheName)
{
    signIn();
    MCPConnectorView& v = showView();
    EXPECT_TRUE(v.switchBox()->isEnabled());
    EXPECT_FALSE(v.switchBox()->isChecked());
    ASSERT_TRUE(v.switchLabel()->caption()->infoButton());
    EXPECT_EQ(v.switchLabel()->caption()->line()->text(), "For AI apps that take a connector URL, such as Claude or ChatGPT.");
    EXPECT_TRUE(shown(v.nameRow()));
    for (QWidget* row : {v.notificationsRow(), v.replacedRow(), v.urlRow(), v.pluginRow(), v.appsBlock()})
        EXPECT_FALSE(shown(row));
    EXPECT_EQ(v.nameField()->text(), "Test Desk");
    EXPECT_EQ(v.nameField()->placeholderText(), "Test Desk");
    EXPECT_EQ(v.nameField()->accessibleName(), "This computer's name");
    EXPECT_LE(v.nameField()->maximumWidth(), 240);
}

TEST_F(ConnectorView, SwitchingOnAndTheQuestionBeforeOff)
{
    // No notification service on the test's bus: notices cannot show, as the app's handler tells.
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    platform::notifications::NotificationCenter notifications("Nalto", "app.nalto");
    signIn();
    MCPConnectorView& v = showView();
    EXPECT_FALSE(v.notificationsDenied());
    deniedBy = [&] { return !notifications.serverAvailable(); };
    v.switchBox()->click();
    EXPECT_TRUE(client->isEnabled());
    EXPECT_TRUE(v.switchBox()->isChecked());
    EXPECT_FALSE(v.isBusy());
    for (QWidget* row : {v.notificationsRow(), v.urlRow(), v.pluginRow(), v.appsBlock(), v.nameRow()})
        EXPECT_TRUE(shown(row));
    EXPECT_FALSE(shown(v.replacedRow()));
    v.openSettingsButton()->click();
    EXPECT_EQ(settingsOpened, 1);

    dialogs.answer = false;
    v.switchBox()->click();
    ASSERT_EQ(dialogs.asked.size(), 1);
    EXPECT_EQ(dialogs.asked[0], MCPConnectorView::turnOffText());
    EXPECT_TRUE(client->isEnabled()) << "dismissed: still on";
    EXPECT_TRUE(v.switchBox()->isChecked());

    dialogs.answer = true;
    v.switchBox()->click();
    EXPECT_FALSE(client->isEnabled());
    EXPECT_FALSE(v.switchBox()->isChecked());
    EXPECT_FALSE(shown(v.notificationsRow())) << "the notifications row only while on";
}

TEST_F(ConnectorView, SwitchingOnWithoutATokenTellsWhy)
{
    signIn();
    makeClient();
    brisko::Keychain(identity.keychainService).remove(identity.deviceTokenAccount());
    MCPConnectorView& v = showView();
    ASSERT_TRUE(v.switchBox()->isEnabled());
    v.switchBox()->click();
    EXPECT_FALSE(v.switchBox()->isChecked());
    EXPECT_FALSE(v.isBusy());
    EXPECT_EQ(v.errorText(), client->texts().message(Failure::of(Failure::Kind::unauthorized)));
    EXPECT_TRUE(shown(v.errorLabel()));
    EXPECT_EQ(v.errorLabel()->palette().color(QPalette::WindowText), nalto::ui::systemRed());
}

TEST_F(ConnectorView, TheNameIsCommittedTrimmedOrBackToTheDefault)
{
    signIn();
    MCPConnectorView& v = showView();
    const QList<std::pair<QString, QString>> cases{{"  Studio  ", "Studio"}, {"", "Test Desk"}, {" \t ", "Test Desk"}};
    for (const auto& [typed, stored] : cases) {
        v.nameField()->setText(typed);
        QTest::keyClick(v.nameField(), Qt::Key_Return);
        EXPECT_EQ(v.nameField()->text(), stored) << typed.toStdString();
        EXPECT_EQ(client->deviceName(), stored);
    }
    // Leaving the field commits too.
    v.nameField()->setText(" Office ");
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(v.nameField(), &out);
    EXPECT_EQ(client->deviceName(), "Office");

    // A name typed and not committed goes with the next action.
    v.nameField()->setText("Attic  ");
    v.switchBox()->click();
    EXPECT_EQ(client->deviceName(), "Attic");
    EXPECT_EQ(account().deviceName(), "Attic");
}

TEST_F(ConnectorView, WaitingToReconnectShowsTheAttempt)
{
    signIn(true);
    MCPConnectorView& v = showView();
    // The device API's server speaks no WebSocket: every link fails.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_TRUE(until([&] { return client->phase() == Phase::waitingToReconnect(attempt); }))
            << attempt << " " << static_cast<int>(client->phase().kind) << " " << client->phase().attempt;
        if (attempt < 3)
            clock.advance(brisko::MCPRemoteSession::delay(attempt, 0.0));
    }
    EXPECT_EQ(v.statusLabel()->text(), "Reconnecting (attempt 3)");
    EXPECT_EQ(v.statusSymbol()->property("symbol").toString(), "arrow.triangle.2.circlepath");
}

TEST_F(ConnectorView, CopyPutsOnlyTheURL)
{
    signIn(true);
    MCPConnectorView& v = showView();
    auto* before = new QMimeData;
    before->setHtml("<b>old</b>");
    before->setText("old");
    QGuiApplication::clipboard()->setMimeData(before);
    v.copyButton()->click();
    const QMimeData* after = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->formats(), QStringList{"text/plain"});
    EXPECT_EQ(after->text(), ClaudePlugin::Addresses::app(defaults).mcpEndpoint.toString());
    EXPECT_EQ(v.urlLabel()->text(), after->text());
    EXPECT_TRUE(v.urlLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST_F(ConnectorView, SavingThePlugin)
{
    signIn(true);
    MCPConnectorView& v = showView();
    const QString folder = testsupport::freshDir();
    LogCapture log;

    // Cancelled: nothing written, nothing logged.
    v.savePluginButton()->click();
    ASSERT_EQ(dialogs.saves.size(), 1);
    EXPECT_EQ(dialogs.saves[0].fileName, "Nalto Claude Plugin.zip");
    EXPECT_TRUE(dialogs.saves[0].nameFilter.contains("*.zip"));
    EXPECT_TRUE(QDir(folder).isEmpty());
    EXPECT_TRUE(revealed.isEmpty());

    // Without a version the plug-in is built as 0.0.0, then shown in the file manager.
    dialogs.savePath = folder + "/Nalto Claude Plugin.zip";
    v.savePluginButton()->click();
    ASSERT_EQ(revealed, QStringList{*dialogs.savePath});
    // The same files as the archive of version 0.0.0 (the entries' times are the moment of saving).
    QString listed;
    ASSERT_EQ(testsupport::runCommand("unzip", {"-Z1", *dialogs.savePath}, &listed), 0);
    QStringList paths;
    for (const ClaudePlugin::File& file : ClaudePlugin::files("0.0.0", ClaudePlugin::Addresses::app(defaults))) {
        paths << "nalto/" + file.path;
        QString contents;
        EXPECT_EQ(testsupport::runCommand("unzip", {"-p", *dialogs.savePath, paths.back()}, &contents), 0);
        EXPECT_EQ(contents, file.contents) << file.path.toStdString();
    }
    EXPECT_EQ(listed.split(u'\n', Qt::SkipEmptyParts), paths);
    EXPECT_FALSE(v.errorText());

    // A failure is logged and shown.
    dialogs.savePath = folder + "/missing/Nalto Claude Plugin.zip";
    v.savePluginButton()->click();
    EXPECT_EQ(revealed.size(), 1);
    ASSERT_TRUE(v.errorText());
    EXPECT_TRUE(v.errorText()->startsWith("Saving the Claude plugin failed: ")) << v.errorText()->toStdString();
    EXPECT_GT(v.errorText()->size(), QString("Saving the Claude plugin failed: ").size());
    EXPECT_TRUE(shown(v.errorLabel()));
    EXPECT_TRUE(log.messages().contains(*v.errorText())) << log.messages().join('\n').toStdString();
}

// The connected apps ----------------------------------------------------------------------------------

TEST_F(ConnectorView, TheListInEachState)
{
    signIn(true);
    api.file(grants).stallAfter = 0;
    MCPConnectorView& v = showView();
    ASSERT_TRUE(until([&] { return requestsFor("GET", grants) == 1; }));
    EXPECT_EQ(v.appsTexts(), QStringList{"Connected apps"}) << "the progress row until the first load ends";
    api.resumeStalled();
    ASSERT_TRUE(loaded());
    EXPECT_EQ(v.appsTexts(), (QStringList{"Connected apps", "None yet"}));

    const QString paired = "2026-03-01T09:30:00Z";
    const QList<std::pair<QList<QJsonObject>, QStringList>> cases{
        {{grant("g1", "Claude", "claude.ai", paired)}, {"claude.ai"}},
        {{grant("g1", "Claude", "claude.ai", paired), grant("g2", "Cursor", "localhost", paired)},
         {"claude.ai", "An app on this computer (Cursor)", "All 2 apps"}},
    };
    for (const auto& [apps, names] : cases) {
        listBody = list(apps);
        const int before = v.apps() ? static_cast<int>(v.apps()->size()) : -1;
        emit client->connectedAppsRevisionChanged();
        ASSERT_TRUE(until([&] { return v.apps() && v.apps()->size() != before; }));
        QStringList shownNames;
        for (const QString& text : v.appsTexts())
            if (!text.contains("Connected "))
                shownNames << text;
        EXPECT_EQ(shownNames, names);
        EXPECT_EQ(v.revokeButtons().size(), apps.size());
        EXPECT_EQ(v.revokeAllButton() != nullptr, apps.size() >= 2);
    }
}

TEST_F(ConnectorView, AFailedFirstLoadShowsOnlyTheRedText)
{
    signIn(true);
    api.reply(grants, 500, "{}");
    MCPConnectorView& v = showView();
    ASSERT_TRUE(loaded());
    EXPECT_FALSE(v.apps());
    ASSERT_TRUE(v.appsError());
    EXPECT_EQ(v.appsTexts(), QStringList{*v.appsError()});

    // A later success clears it; a later failure keeps the list under the red text.
    api.reply(grants, 200, list({grant("g1", "Claude", "claude.ai", "2026-03-01T09:30:00Z")}));
    api.file(grants).onRequest = {};
    emit client->connectedAppsRevisionChanged();
    ASSERT_TRUE(until([&] { return v.apps().has_value(); }));
    EXPECT_FALSE(v.appsError());
    api.reply(grants, 500, "{}");
    emit client->connectedAppsRevisionChanged();
    ASSERT_TRUE(until([&] { return v.appsError().has_value(); }));
    EXPECT_EQ(v.apps()->size(), 1);
    EXPECT_EQ(v.appsTexts().last(), *v.appsError());
}

TEST_F(ConnectorView, SigningOutForgetsTheListAndSigningInLoadsItAgain)
{
    signIn(true);
    listBody = list({grant("g1", "Claude", "claude.ai", "2026-03-01T09:30:00Z")});
    MCPConnectorView& v = showView();
    ASSERT_TRUE(until([&] { return v.apps().has_value(); }));

    account().clear();
    client->tokenDidChange(false);
    EXPECT_FALSE(v.apps());
    EXPECT_FALSE(shown(v.nameRow()));
    const qsizetype loads = requestsFor("GET", grants);

    signIn(true);
    client->tokenDidChange(false);
    ASSERT_TRUE(until([&] { return v.apps().has_value(); }));
    EXPECT_EQ(requestsFor("GET", grants), loads + 1);
}

TEST_F(ConnectorView, RevokingOneApp)
{
    signIn(true);
    listBody = list({grant("g1", "Claude", "claude.ai", "2026-03-01T09:30:00Z"),
                     grant("g2", "Cursor", "cursor.sh", "2026-03-01T09:30:00Z")});
    api.reply(grants + "/g1", 204, "");
    api.reply(grants + "/g2", 404, "");
    MCPConnectorView& v = showView();
    ASSERT_TRUE(until([&] { return v.apps() && v.apps()->size() == 2; }));

    // Dismissed: nothing sent.
    dialogs.answer = false;
    v.revokeButtons()[0]->click();
    EXPECT_EQ(dialogs.asked.last().message, "Revoke claude.ai?");
    EXPECT_EQ(requestsFor("DELETE", grants + "/g1"), 0);

    // Typed and not committed, the name goes first; then the app is revoked and the list reloaded.
    dialogs.answer = true;
    v.nameField()->setText(" Den ");
    listBody = list({grant("g2", "Cursor", "cursor.sh", "2026-03-01T09:30:00Z")});
    v.revokeButtons()[0]->click();
    EXPECT_EQ(client->deviceName(), "Den");
    EXPECT_TRUE(v.isBusy());
    EXPECT_FALSE(v.switchBox()->isEnabled());
    for (QPushButton* button : v.revokeButtons())
        EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(v.revokeAllButton()->isEnabled());
    v.run([](QPointer<MCPConnectorView>) -> QCoro::Task<std::optional<QString>> { co_return QString("ran"); });
    ASSERT_TRUE(until([&] { return !v.isBusy(); }));
    EXPECT_EQ(requestsFor("DELETE", grants + "/g1"), 1);
    EXPECT_EQ(v.notice(), "Revoked claude.ai.");
    EXPECT_FALSE(v.errorText()) << "a second action while busy is ignored";
    EXPECT_EQ(v.apps()->size(), 1) << "the runner stays busy until the reload ends";
    EXPECT_TRUE(shown(v.noticeLabel()));

    // Gone already: a grey notice, not an error, and the list is reloaded.
    listBody = "[]";
    v.revokeButtons()[0]->click();
    ASSERT_TRUE(until([&] { return !v.isBusy(); }));
    EXPECT_EQ(v.notice(), client->texts().message(Failure::of(Failure::Kind::notFound)));
    EXPECT_FALSE(v.errorText());
    EXPECT_EQ(v.apps()->size(), 0);
}

TEST_F(ConnectorView, ARevokeThatFailsIsAnErrorWithoutReload)
{
    signIn(true);
    listBody = list({grant("g1", "Claude", "claude.ai", "2026-03-01T09:30:00Z")});
    api.reply(grants + "/g1", 500, "{}");
    MCPConnectorView& v = showView();
    ASSERT_TRUE(until([&] { return v.apps().has_value(); }));
    const qsizetype loads = requestsFor("GET", grants);
    v.revokeButtons()[0]->click();
    ASSERT_TRUE(until([&] { return !v.isBusy(); }));
    EXPECT_TRUE(v.errorText());
    EXPECT_FALSE(v.notice());
    ASSERT_TRUE(settle());
    EXPECT_EQ(requestsFor("GET", grants), loads);
}

TEST_F(ConnectorView, RevokingAll)
{
    signIn(true);
    QList<QJsonObject> five;
    for (int i = 1; i <= 5; ++i)
        five << grant(QString("g%1").arg(i), "App", QString("h%1.example").arg(i), "2026-03-01T09:30:00Z");
    listBody = list(five);
    MCPConnectorView& v = showView();
    ASSERT_TRUE(until([&] { return v.apps() && v.apps()->size() == 5; }));
    EXPECT_TRUE(v.appsTexts().contains("All 5 apps"));

    revokeAllBody = R"({"revoked":5})";
    listBody = "[]";
    v.revokeAllButton()->click();
    EXPECT_EQ(dialogs.asked.last(), MCPConnectorView::revokeAllText());
    ASSERT_TRUE(until([&] { return v.apps() && v.apps()->isEmpty(); }));
    EXPECT_EQ(v.notice(), "Revoked 5 connections.");

    revokeAllBody = R"({"revoked":0})";
    v.confirmRevokeAll();
    ASSERT_TRUE(until([&] { return v.notice().has_value(); }));
    EXPECT_EQ(v.notice(), "No apps had access to revoke.");

    // A refused revoke-all is an error, and the list is reloaded all the same.
    ASSERT_TRUE(until([&] { return !v.isBusy(); }));
    const qsizetype loads = requestsFor("GET", grants);
    api.file(grants).onRequest = [this](const testsupport::ServedRequest& request, testsupport::ServedFile& file) {
        file.status = request.method == "DELETE" ? 500 : 200;
        file.body = listBody;
    };
    v.confirmRevokeAll();
    ASSERT_TRUE(until([&] { return v.errorText().has_value() && requestsFor("GET", grants) > loads; }));
    EXPECT_FALSE(v.notice());
}

TEST_F(ConnectorView, OnlyTheNewestLoadBegunIsKept)
{
    signIn(true);
    listBody = list({grant("g1", "Claude", "claude.ai", "2026-03-01T09:30:00Z")});
    api.reply(grants + "/g1", 204, "");
    // The first load's answer is held back by the server.
    api.file(grants).stallAfter = 0;
    MCPConnectorView& v = showView();
    ASSERT_TRUE(until([&] { return requestsFor("GET", grants) == 1; }));

    // Meanwhile an app is revoked and the list reloaded without it.
    listBody = "[]";
    v.confirmRevoke(App{"g1", "Claude", "claude.ai", QDateTime::currentDateTime(), std::nullopt});
    ASSERT_TRUE(until([&] { return !v.isBusy(); }));
    ASSERT_TRUE(v.apps());
    EXPECT_TRUE(v.apps()->isEmpty());

    // The first answer comes last and lists the revoked app: it is dropped.
    api.resumeStalled();
    ASSERT_TRUE(settle());
    EXPECT_EQ(requestsFor("GET", grants), 2);
    EXPECT_TRUE(v.apps()->isEmpty());
    EXPECT_FALSE(v.appsError());
}

// The link's phases over the WebSocket relay on loopback.
class ConnectorOverRelay : public ConnectorFixture {
protected:
    void SetUp() override
    {
        ConnectorFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QString message;
        ASSERT_TRUE(relay.start(&message)) << qPrintable(message);
        relay.setWelcome("D1");
        useBase(relay.baseURL(), testsupport::RelayServer::clientTls());
    }

    // Taken over twice within ten minutes: the client stops as `replaced`.
    bool replaced()
    {
        if (!until([&] { return client->phase() == Phase::of(PhaseKind::connected); }) || !relay.close(4002))
            return false;
        if (!until([&] { return client->phase() == Phase::waitingToReconnect(1); }))
            return false;
        clock.advance(60s);
        if (!until([&] { return client->phase() == Phase::of(PhaseKind::connected); }) || !relay.close(4002))
            return false;
        return until([&] { return client->phase() == Phase::of(PhaseKind::replaced); });
    }

    testsupport::RelayServer relay;
};

TEST_F(ConnectorOverRelay, SignedInElsewhereWhileOn)
{
    signIn(true);
    MCPConnectorView& v = showView();
    ASSERT_TRUE(replaced());
    EXPECT_EQ(v.statusLabel()->text(), "Signed in elsewhere");
    ASSERT_TRUE(shown(v.replacedRow()));
    EXPECT_TRUE(v.replacedLabel()->text().startsWith(
        "Another connection signed in with this computer's relay.example.com token, so Nalto stopped connecting."));
    EXPECT_EQ(v.replacedLabel()->palette().color(QPalette::WindowText), nalto::ui::systemOrange());

    v.reconnectButton()->click();
    ASSERT_TRUE(until([&] { return client->phase() == Phase::of(PhaseKind::connected); }));
    EXPECT_EQ(v.statusLabel()->text(), "Connected");
    EXPECT_FALSE(shown(v.replacedRow()));
}
