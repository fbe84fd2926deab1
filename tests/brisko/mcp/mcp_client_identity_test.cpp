#include "brisko/mcp/mcp_client_identity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace brisko;
using Info = MCPClientIdentity::Info;

TEST(MCPClientIdentity, NamesTheCallingApp)
{
    struct Case {
        std::optional<QString> name, title, expected;
    };
    const QString ellipsis(QChar(0x2026));
    const QList<Case> cases{
        {"claude-code", std::nullopt, "Claude Code"},
        {"CURSOR", std::nullopt, "Cursor"},
        {"claude.ai", std::nullopt, "Claude"},
        {"Claude Code (VS Code)", std::nullopt, "Claude Code"},
        {"my-Agent", std::nullopt, "my-Agent"},
        {"codex", "  ", "Codex"},
        {"codex", "My\tCodex", "My Codex"},
        {QString(70, u'n'), std::nullopt, QString(59, u'n') + ellipsis},
        {" \u200B ", std::nullopt, std::nullopt},
        {std::nullopt, " ", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MCPClientIdentity::displayName(c.name, c.title), c.expected) << qPrintable(c.name.value_or("-"));
}

TEST(MCPClientIdentity, ReadsAClientDescription)
{
    const auto info = [](const char* json) {
        return Info::fromClientInfo(QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0));
    };
    EXPECT_EQ(info(R"({"name":"x","title":"y","version":"1"})"), (Info{"x", "y"}));
    EXPECT_EQ(info(R"({"name":"x","title":5})"), (Info{"x", std::nullopt}));
    EXPECT_EQ(info(R"({"name":5})"), std::nullopt);
    EXPECT_EQ(info(R"("x")"), std::nullopt);
    EXPECT_EQ((Info{"x", std::nullopt}).jsonObject(), (QJsonObject{{"name", "x"}}));

    const MCPClientIdentity clients("app.nalto/client");
    const auto params = [](const char* json) { return QJsonDocument::fromJson(json).object(); };
    EXPECT_EQ(clients.clientName(params(R"({"_meta":{"app.nalto/client":{"name":"chatgpt"}}})")), "ChatGPT");
    EXPECT_EQ(clients.clientName(params(R"({"_meta":{"other":{"name":"chatgpt"}}})")), std::nullopt);
    EXPECT_EQ(clients.clientName(params(R"({"_meta":"app.nalto/client"})")), std::nullopt);
}

TEST(MCPClientIdentity, TagsAndUntagsMessages)
{
    const MCPClientIdentity clients("app.nalto/client");
    const std::optional<Info> client = Info{"x", "y"};
    struct Case {
        QByteArray message;
        std::optional<Info> client;
        QByteArray expected;
    };
    const QList<Case> cases{
        {R"({"id":1,"method":"tools/call","params":{"name":"t"}})", client,
         R"({"id":1,"method":"tools/call","params":{"_meta":{"app.nalto/client":{"name":"x","title":"y"}},"name":"t"}})"},
        {R"({"id":1,"params":{"_meta":{"app.nalto/client":{"name":"spoof"},"keep":1}}})", client,
         R"({"id":1,"params":{"_meta":{"app.nalto/client":{"name":"x","title":"y"},"keep":1}}})"},
        {R"({"id":1,"params":{"_meta":{"app.nalto/client":{"name":"spoof"},"keep":1}}})", std::nullopt,
         R"({"id":1,"params":{"_meta":{"keep":1}}})"},
        {R"({"id":1,"params":{"_meta":{"app.nalto/client":{"name":"spoof"}}}})", std::nullopt, R"({"id":1,"params":{}})"},
        {R"({"id":1})", std::nullopt, R"({"id":1})"},
        {R"({"id":1,"params":[1,2]})", std::nullopt, R"({"id":1,"params":{}})"},
        {R"({"id":1,"params":[1,2]})", client, R"({"id":1,"params":{"_meta":{"app.nalto/client":{"name":"x","title":"y"}}}})"},
        {"not json at all \xff", client, "not json at all \xff"},
        {"[1,2]", client, "[1,2]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clients.tag(c.message, c.client), c.expected) << c.message.constData();
}
