// The MCP settings sections as the desktop draws them, under Xvfb in the light and the dark scheme:
// the remote connector signed out, on with two apps, signed in elsewhere and with a failure, and the
// activity list with five mixed rows. Every text fits (whole or cut with "…"), the pictures are saved
// for review in <build>/screenshots/settings, and the connector's controls are read back over the
// accessibility bus.

#include "connector_fixture.h"

#include "atspi_readback.h"
#include "nalto/ui/settings/mcp_activity_section.h"
#include "view_shots.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

using namespace connectortest;
using namespace std::chrono_literals;
using brisko::MCPActivityEntry;
using nalto::ui::MCPActivitySection;

namespace {

const QString ellipsis = QString(QChar(0x2026));
const QString paired = QStringLiteral("2026-03-01T09:30:00Z");

class MCPShots : public ConnectorFixture {
protected:
    void SetUp() override
    {
        testsupport::publishOwnTree();
        NALTO_NEED_SERVICE(testsupport::display());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ConnectorFixture::SetUp();
    }

    // The section shown afresh in the scheme's palette, in a window of its own.
    MCPConnectorView& shownAfresh(std::optional<QString> relayNotice = std::nullopt)
    {
        view.reset();
        MCPConnectorView& v = showView(std::move(relayNotice));
        v.setWindowTitle("Remote connector");
        v.resize(640, 760);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&v));
        return v;
    }

    void check(const QString& name, const QStringList& named)
    {
        settleLayout();
        const QStringList problems = layoutProblems(*view, named);
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(name + ": " + problems.join("; "));
        saveScreenshot(*view, name);
    }
};

MCPActivityEntry entry(MCPActivityEntry::Transport transport, MCPActivityEntry::Kind kind,
                       MCPActivityEntry::Outcome outcome, std::optional<double> ms, std::optional<QString> client,
                       int minutesAgo)
{
    MCPActivityEntry e;
    e.id = QUuid::createUuid();
    e.date = QDateTime(QDate(2026, 3, 4), QTime(15, 4, 5)).addSecs(-60 * minutesAgo);
    e.transport = transport;
    e.kind = std::move(kind);
    e.outcome = std::move(outcome);
    if (ms)
        e.duration = brisko::Seconds(*ms / 1000.0);
    e.client = std::move(client);
    return e;
}

} // namespace

TEST_F(MCPShots, TheConnectorFitsInEachState)
{
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        const SchemePalette palette(scheme);
        SCOPED_TRACE(schemeName(scheme).toStdString());
        const QString suffix = "-" + schemeName(scheme);
        client.reset();
        account().clear();

        shownAfresh(QStringLiteral("The relay is being updated; connections may drop for a minute."));
        check("mcp-connector-signed-out" + suffix, {"Let AI apps connect through relay.example.com"});

        // On with two apps.
        signIn(true);
        client.reset();
        listBody = list({grant("g1", "Claude", "claude.ai", paired, "2026-03-02T09:00:00Z"),
                         grant("g2", "Cursor", "localhost", paired)});
        MCPConnectorView& on = shownAfresh();
        ASSERT_TRUE(until([&] { return on.apps() && on.apps()->size() == 2; }));
        check("mcp-connector-two-apps" + suffix,
              {"Copy", "Save Plugin" + ellipsis, "Revoke All" + ellipsis, "This computer's name"});

        // A failure: switching on without a token.
        account().setEnabled(false);
        client.reset();
        makeClient();
        brisko::Keychain(identity.keychainService).remove(identity.deviceTokenAccount());
        MCPConnectorView& failing = shownAfresh();
        failing.switchBox()->click();
        ASSERT_TRUE(failing.errorText());
        check("mcp-connector-error" + suffix, {"This computer's name"});
    }
}

TEST_F(MCPShots, TheActivityListWithFiveRows)
{
    using T = MCPActivityEntry::Transport;
    using Call = MCPActivityEntry::Call;
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        const SchemePalette palette(scheme);
        SCOPED_TRACE(schemeName(scheme).toStdString());
        brisko::MCPActivityLog log(brisko::RelayTexts{"Nalto", "relay.example.com", "Settings \u2192 MCP"},
                                   brisko::MCPClientIdentity(QStringLiteral("app.nalto/client")));
        log.record(entry(T::queued, Call{"tools/call", "summarize_meeting"}, MCPActivityEntry::Ok{}, 840.2, "Claude", 40));
        log.record(entry(T::remote, MCPActivityEntry::Connection{"Claude connected"}, MCPActivityEntry::Info{},
                         std::nullopt, std::nullopt, 30));
        log.record(entry(T::local, Call{"initialize", std::nullopt}, MCPActivityEntry::Ok{}, 1.5, "Cursor", 20));
        log.record(entry(T::remote, Call{"tools/call", "get_meeting"},
                         MCPActivityEntry::Failed{"The meeting could not be found. It may have been deleted on this "
                                                  "computer, or the link the app used is from another account."},
                         12.0, "Claude", 10));
        log.record(entry(T::local, Call{"tools/call", "search_meetings_with_a_very_long_tool_name_that_an_app_chose"},
                         MCPActivityEntry::Failed{}, 0.4999, "Codex", 0));
        MCPActivitySection section(log, icu::Locale("en_US"));
        section.setWindowTitle("Activity");
        section.resize(520, 460);
        showAndWait(section);
        settleLayout();
        ASSERT_EQ(section.rows().size(), 5);
        const QStringList problems = layoutProblems(section);
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join("; "));
        saveScreenshot(section, "mcp-activity-" + schemeName(scheme));
    }
}

// Signed in elsewhere, over the WebSocket relay on loopback.
TEST_F(MCPShots, SignedInElsewhere)
{
    testsupport::RelayServer relay;
    QString message;
    ASSERT_TRUE(relay.start(&message)) << qPrintable(message);
    relay.setWelcome("D1");
    useBase(relay.baseURL(), testsupport::RelayServer::clientTls());
    signIn(true);
    makeClient();
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        const SchemePalette palette(scheme);
        SCOPED_TRACE(schemeName(scheme).toStdString());
        MCPConnectorView& v = shownAfresh();
        if (client->phase().kind != PhaseKind::replaced) {
            ASSERT_TRUE(until([&] { return client->phase() == Phase::of(PhaseKind::connected); }));
            ASSERT_TRUE(relay.close(4002));
            ASSERT_TRUE(until([&] { return client->phase() == Phase::waitingToReconnect(1); }));
            clock.advance(60s);
            ASSERT_TRUE(until([&] { return client->phase() == Phase::of(PhaseKind::connected); }));
            ASSERT_TRUE(relay.close(4002));
            ASSERT_TRUE(until([&] { return client->phase() == Phase::of(PhaseKind::replaced); }));
        }
        ASSERT_TRUE(v.replacedRow()->isVisible());
        check("mcp-connector-replaced-" + schemeName(scheme), {"Reconnect", "Copy"});
    }
}

// The switch, the two buttons, the name field and each app's revoke by name, and the revokes disabled
// while one runs.
TEST_F(MCPShots, TheControlsReadBackOverTheBus)
{
    NALTO_NEED_SERVICE(testsupport::atspi());
    signIn(true);
    listBody = list({grant("g1", "Claude", "claude.ai", paired), grant("g2", "Cursor", "cursor.sh", paired)});
    MCPConnectorView& v = shownAfresh();
    ASSERT_TRUE(until([&] { return v.apps() && v.apps()->size() == 2; }));
    settleLayout();

    const QList<std::pair<QString, QString>> controls{
        {"check box", "Let AI apps connect through relay.example.com"},
        {"push button", "Copy"},
        {"push button", "Save Plugin" + ellipsis},
        {"text", "This computer's name"},
        {"push button", "Revoke claude.ai" + ellipsis},
        {"push button", "Revoke cursor.sh" + ellipsis},
        {"push button", "Revoke All" + ellipsis},
    };
    const auto enabledOf = [&](const std::vector<testsupport::BusElement>& tree) {
        QMap<QString, bool> enabled;
        for (const auto& element : tree)
            for (const auto& [role, name] : controls)
                if (element.role == role && element.name == name)
                    enabled[name] = element.states.contains("enabled");
        return enabled;
    };
    {
        const auto tree = testsupport::ownBusTree();
        ASSERT_TRUE(tree) << "this process's widgets did not reach the accessibility bus";
        const QMap<QString, bool> enabled = enabledOf(*tree);
        for (const auto& [role, name] : controls) {
            ASSERT_TRUE(enabled.contains(name)) << qPrintable(name) << " among "
                                                << qPrintable(testsupport::busNames(*tree, role).join(", "));
            EXPECT_TRUE(enabled[name]) << qPrintable(name);
        }
    }

    // While a revoke waits for the relay, the switch and the revokes read as disabled; Copy does not.
    testsupport::ServedFile held;
    held.body = "{}";
    held.stallAfter = 0;
    api.serve(grants + "/g1", held);
    v.revokeButtons()[0]->click();
    ASSERT_TRUE(v.isBusy());
    {
        const auto tree = testsupport::ownBusTree();
        ASSERT_TRUE(tree);
        const QMap<QString, bool> enabled = enabledOf(*tree);
        for (const QString& name : {controls[0].second, controls[4].second, controls[5].second, controls[6].second})
            EXPECT_FALSE(enabled.value(name, true)) << qPrintable(name);
        EXPECT_TRUE(enabled.value("Copy", false));
    }
    ASSERT_TRUE(until([&] { return requestsFor("DELETE", grants + "/g1") == 1; }));
    api.resumeStalled();
    ASSERT_TRUE(until([&] { return !v.isBusy(); }));
}
