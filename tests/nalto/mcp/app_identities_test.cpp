#include "nalto/mcp/app_identities.h"
#include "nalto/mcp/meeting_tool.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"
#include "test_env.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

TEST(AppIdentities, ServerIdentityValues)
{
    const brisko::MCPServerIdentity& server = AppIdentities::server();
    EXPECT_EQ(server.appName, "Nalto");
    EXPECT_EQ(server.serverName, "nalto");
    EXPECT_EQ(server.serverVersion, "0.1.0+dev"); // the test build carries the label "dev"
    EXPECT_EQ(server.appId, "app.nalto");
    EXPECT_EQ(server.clientMetaKey, "app.nalto/client");
    EXPECT_EQ(AppIdentities::clientMetaKey, server.clientMetaKey);
    EXPECT_EQ(server.settingsPath, "Settings \u2192 MCP");
    // Directly inside the data root of this test's private home.
    EXPECT_EQ(server.socketPath(), qEnvironmentVariable("NALTO_DATA_HOME") + "/app.nalto/Data/mcp.sock");
    EXPECT_EQ(&AppIdentities::mcpServer().catalog(), &AppIdentities::mcpServer().catalog());
}

TEST(AppIdentities, CatalogueListsTwelveToolsInOrder)
{
    const brisko::MCPCatalog& catalog = AppIdentities::catalog();
    EXPECT_EQ(catalog.toolNames(),
              (QStringList{"list_meetings", "get_meeting", "get_transcript", "search_meetings", "list_dictionary",
                           "add_dictionary_terms", "remove_dictionary_terms", "rename_speaker", "correct_text",
                           "update_summary", "update_on_screen", "get_attachment"}));
    QStringList destructive, notIdempotent, readOnly;
    for (const QJsonObject& tool : catalog.toolDefinitions) {
        const QStringList keys = tool.keys();
        EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()),
                  (QSet<QString>{"name", "title", "description", "inputSchema", "annotations"}));
        const QJsonObject hints = tool.value("annotations").toObject();
        EXPECT_EQ(hints.keys().size(), 4);
        EXPECT_FALSE(hints.value("openWorldHint").toBool(true));
        const QString name = tool.value("name").toString();
        if (hints.value("destructiveHint").toBool())
            destructive << name;
        if (!hints.value("idempotentHint").toBool())
            notIdempotent << name;
        if (hints.value("readOnlyHint").toBool())
            readOnly << name;
        const QJsonObject schema = tool.value("inputSchema").toObject();
        EXPECT_EQ(schema.value("type").toString(), "object") << qPrintable(name);
        EXPECT_EQ(schema.value("additionalProperties"), QJsonValue(false)) << qPrintable(name);
        EXPECT_EQ(MeetingTools::fromRaw(name).has_value(), true);
    }
    EXPECT_EQ(destructive, QStringList{"remove_dictionary_terms"});
    EXPECT_EQ(notIdempotent, QStringList{"correct_text"});
    EXPECT_EQ(readOnly, (QStringList{"list_meetings", "get_meeting", "get_transcript", "search_meetings",
                                     "list_dictionary", "get_attachment"}));
    EXPECT_EQ(MeetingTools::fromRaw("List_meetings"), std::nullopt);

    const QJsonObject dictionary = MeetingTools::inputSchema(MeetingTool::listDictionary);
    EXPECT_EQ(dictionary.value("properties").toObject(), QJsonObject());
    EXPECT_FALSE(dictionary.contains("required"));
    const QJsonObject terms = MeetingTools::inputSchema(MeetingTool::addDictionaryTerms)
                                  .value("properties").toObject().value("terms").toObject();
    EXPECT_EQ(terms.value("items").toObject().value("pattern").toString().size(), 12);
    EXPECT_EQ(MeetingTools::inputSchema(MeetingTool::renameSpeaker).value("required").toArray(),
              (QJsonArray{"id", "speaker", "name"}));
}

TEST(AppIdentities, TextsRepeatTheCautionsWordForWord)
{
    using namespace MeetingTools;
    const QString instructions = AppIdentities::catalog().instructions;
    for (const QString& caution :
         {Cautions::transcript(), Cautions::people(), Cautions::dictionary(), Cautions::correction(), Cautions::attachment()})
        EXPECT_TRUE(instructions.contains(caution));
    EXPECT_TRUE(instructions.contains(Cautions::transcript() + " " + Cautions::people() + " list_dictionary"));
    EXPECT_TRUE(instructions.endsWith(Cautions::attachment()));
    EXPECT_TRUE(toolDescription(MeetingTool::getMeeting)
                    .endsWith("shows. " + Cautions::transcript() + " " + Cautions::people() + " " + Cautions::attachment()));
    EXPECT_TRUE(toolDescription(MeetingTool::listDictionary).endsWith("on top of these and are not listed."));
    EXPECT_TRUE(toolDescription(MeetingTool::correctText).endsWith("in Nalto. " + Cautions::correction()));
}

TEST(AppIdentities, PromptsNameTheMeeting)
{
    const QString latest = AppIdentities::summarizePrompt({});
    EXPECT_TRUE(latest.startsWith("Summarize the user's most recent finished meeting from Nalto.\n\n1. Find it"));
    EXPECT_TRUE(latest.endsWith("use update_on_screen. " + MeetingTools::Cautions::transcript()));
    EXPECT_EQ(latest.count('\n'), 8);
    const QString named = AppIdentities::reviewPrompt({{"meeting", "Budget review"}});
    EXPECT_TRUE(named.startsWith(
        "Review the transcript of the meeting the user describes as \u201CBudget review\u201D in Nalto for misheard words.\n\n"));
    EXPECT_EQ(named.count('\n'), 7);

    // Through the server: an empty meeting argument selects the latest meeting.
    const auto outcome = AppIdentities::mcpServer().handleLocal(
        R"({"id":1,"method":"prompts/get","params":{"name":"summarize_meeting","arguments":{"meeting":"  "}}})");
    const QJsonObject result = QJsonDocument::fromJson(outcome.bytes).object().value("result").toObject();
    EXPECT_EQ(result.value("messages").toArray().at(0).toObject().value("content").toObject().value("text").toString(),
              latest);
}

TEST(AppIdentities, RelayAndAccountValuesFollowTheBuild)
{
    const platform::UserDefaults defaults(testsupport::freshDir("identities") + "/Nalto.conf");
    const brisko::RelayIdentity relay = AppIdentities::relay(defaults);
    // The test's private settings hold no developer address, so the build's is in force.
    EXPECT_EQ(relay.baseURL, QUrl(NALTO_TEST_ACCOUNT_URL));
    EXPECT_EQ(relay.baseURL.scheme(), "https");
    EXPECT_EQ(relay.host, NALTO_TEST_WEB_HOST);
    EXPECT_EQ(relay.subprotocol, "nalto.relay.v1");
    EXPECT_EQ(relay.defaultsPrefix, "nalto.mcp");
    EXPECT_EQ(relay.keychainService, "app.nalto");
    EXPECT_EQ(relay.keychainAccountPrefix, "nalto.remote");
    EXPECT_FALSE(relay.queue.has_value());

    const brisko::RelayTexts texts = AppIdentities::relayTexts(defaults);
    EXPECT_EQ(texts.appName, "Nalto");
    EXPECT_EQ(texts.host, relay.host);
    EXPECT_EQ(texts.settingsPath, "Settings \u2192 MCP");

    const brisko::AccountIdentity account = AppIdentities::account(defaults);
    // Field for field the relay identity, so that the account client and the relay share one address.
    EXPECT_EQ(account.relay.baseURL, relay.baseURL);
    EXPECT_EQ(account.relay.host, relay.host);
    EXPECT_EQ(account.relay.subprotocol, relay.subprotocol);
    EXPECT_EQ(account.relay.defaultsPrefix, relay.defaultsPrefix);
    EXPECT_EQ(account.relay.keychainService, relay.keychainService);
    EXPECT_EQ(account.relay.keychainAccountPrefix, relay.keychainAccountPrefix);
    EXPECT_FALSE(account.relay.queue.has_value());
    EXPECT_EQ(account.accountURL, relay.baseURL);
    EXPECT_EQ(account.urlScheme, "nalto");
    EXPECT_EQ(account.appName, "Nalto");
    EXPECT_EQ(account.hardwareSalt, NALTO_TEST_HARDWARE_SALT);
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]{32}$").match(account.hardwareSalt).hasMatch());
}

TEST(AppIdentities, OnlyADevelopmentBuildHeedsTheDevelopersAddress)
{
    platform::UserDefaults defaults(testsupport::freshDir("account-url") + "/Nalto.conf");
    const QUrl built(NALTO_TEST_ACCOUNT_URL);
    struct Case {
        std::optional<QString> stored;
        bool devBuild;
        QUrl expected;
    };
    const QList<Case> cases{
        {std::nullopt, true, built},
        {QString("https://127.0.0.1:8443/relay"), true, QUrl("https://127.0.0.1:8443/relay")},
        {QString("https://127.0.0.1:8443/relay"), false, built},
        {QString("not an address"), true, built},
        {QString("/relative/path"), true, built},
        {QString(""), true, built},
    };
    for (const Case& c : cases) {
        if (c.stored)
            defaults.set(QString(AppSettings::Key::accountServiceBaseURL), *c.stored);
        else
            defaults.remove(QString(AppSettings::Key::accountServiceBaseURL));
        EXPECT_EQ(AppIdentities::accountServiceURL(AppSettings::accountServiceBaseURL(defaults), c.devBuild), c.expected)
            << c.stored.value_or("(none)").toStdString() << " " << c.devBuild;
    }
}
