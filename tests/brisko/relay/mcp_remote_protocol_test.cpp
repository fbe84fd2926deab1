#include "brisko/relay/mcp_remote_protocol.h"

#include "relay_test_app.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace brisko;
namespace Protocol = brisko::MCPRemoteProtocol;
using Protocol::InboundMessage;

namespace {

const QString metaKey = "app.nalto/client";

std::optional<InboundMessage> decode(const QByteArray& message)
{
    return Protocol::decode(message, metaKey);
}

QJsonObject parsed(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << bytes.constData();
    EXPECT_TRUE(document.isObject()) << bytes.constData();
    return document.object();
}

QJsonObject json(const char* text)
{
    return parsed(QByteArray(text));
}

// A welcome message padded with white space to exactly `size` bytes.
QByteArray paddedWelcome(qsizetype size)
{
    const QByteArray head = R"({"type":"welcome","protocol":2,"deviceId":"d1")";
    return head + QByteArray(size - head.size() - 1, ' ') + '}';
}

} // namespace

TEST(MCPRemoteProtocol, ReadsAMessageOfExactlyOneMebibyteAndNoMore)
{
    const QByteArray largest = paddedWelcome(Protocol::maxMessageBytes);
    ASSERT_EQ(largest.size(), 1048576);
    EXPECT_EQ(decode(largest), InboundMessage(Protocol::Inbound::Welcome{"d1"}));
    const QByteArray tooLarge = paddedWelcome(Protocol::maxMessageBytes + 1);
    ASSERT_EQ(tooLarge.size(), 1048577);
    EXPECT_EQ(decode(tooLarge), std::nullopt);
}

TEST(MCPRemoteProtocol, ReadsEachKindOfMessage)
{
    using namespace Protocol::Inbound;
    const QDateTime at(QDate(2026, 3, 1), QTime(9, 30), QTimeZone::utc());
    const QList<std::pair<const char*, InboundMessage>> cases{
        {R"({"type":"welcome","protocol":2,"deviceId":"d1"})", Welcome{"d1"}},
        {R"({"type":"welcome","protocol":2.0,"deviceId":"d1","extra":true})", Welcome{"d1"}},
        {R"({"type":"deliver","qid":"q1","sealed":"AAAA"})", Deliver{"q1", "AAAA"}},
        // The sealed text is not looked at here: padding or not, it is read.
        {R"({"type":"deliver","qid":"q2","sealed":"-_8= not base64"})", Deliver{"q2", "-_8= not base64"}},
        {R"({"type":"goodbye","reason":"revoked"})", Goodbye{Protocol::GoodbyeReason::revoked}},
        {R"({"type":"goodbye","reason":"replaced"})", Goodbye{Protocol::GoodbyeReason::replaced}},
        {R"({"type":"goodbye","reason":"protocol"})", Goodbye{Protocol::GoodbyeReason::protocolMismatch}},
        {R"({"type":"goodbye","reason":"update"})", Goodbye{Protocol::GoodbyeReason::updateRequired}},
        {R"({"type":"event","id":"e1","at":"2026-03-01T09:30:00Z","kind":"paired","clientName":"Claude","host":"claude.ai"})",
         Protocol::Event{Protocol::Event::Kind::paired, "e1", "Claude", "claude.ai", at}},
        {R"({"type":"event","id":"e2","at":"2026-03-01T09:30:00.250Z","kind":"paired","clientName":"Claude","host":"claude.ai"})",
         Protocol::Event{Protocol::Event::Kind::paired, "e2", "Claude", "claude.ai", at.addMSecs(250)}},
    };
    for (const auto& [message, expected] : cases)
        EXPECT_EQ(decode(message), std::optional<InboundMessage>(expected)) << message;
}

TEST(MCPRemoteProtocol, GivesNothingForMessagesOutsideTheFormat)
{
    const QList<const char*> cases{
        "",
        "not json",
        "[1,2]",
        R"("welcome")",
        R"({"type":"welcome","protocol":3,"deviceId":"d1"})",
        R"({"type":"welcome","protocol":"2","deviceId":"d1"})",
        R"({"type":"welcome","protocol":2})",
        R"({"type":"welcome","protocol":2,"deviceId":7})",
        R"({"type":"Welcome","protocol":2,"deviceId":"d1"})",
        R"({"protocol":2,"deviceId":"d1"})",
        R"({"type":7,"protocol":2,"deviceId":"d1"})",
        R"({"type":"hello"})",
        R"({"type":"request","rid":"r1","payload":"{\"id\":1}"})",
        R"({"type":"request","rid":"r1","payload":[1]})",
        R"({"type":"request","payload":{"id":1}})",
        R"({"type":"request","rid":5,"payload":{"id":1}})",
        R"({"type":"deliver","qid":"q1"})",
        R"({"type":"deliver","qid":"q1","sealed":5})",
        R"({"type":"goodbye","reason":"protocolMismatch"})",
        R"({"type":"goodbye","reason":"Revoked"})",
        R"({"type":"goodbye"})",
        R"({"type":"event","id":"e1","at":"not a date","kind":"paired","clientName":"Claude","host":"claude.ai"})",
        R"({"type":"event","id":"e1","at":"2026-03-01 09:30:00Z","kind":"paired","clientName":"Claude","host":"claude.ai"})",
        R"({"type":"event","id":"e1","at":"2026-03-01T09:30:00Z","kind":"paired","clientName":"Claude"})",
        R"({"type":"event","id":"e1","at":"2026-03-01T09:30:00Z","kind":"unpaired","clientName":"Claude","host":"claude.ai"})",
        R"({"type":"event","at":"2026-03-01T09:30:00Z","kind":"paired","clientName":"Claude","host":"claude.ai"})",
    };
    for (const char* message : cases)
        EXPECT_EQ(decode(message), std::nullopt) << message;
}

TEST(MCPRemoteProtocol, TagsARequestWithTheRelayedClientOnly)
{
    struct Case {
        const char* name;
        const char* message;
        const char* payload; // as tagged
    };
    const QList<Case> cases{
        {"client set",
         R"({"type":"request","rid":"r1","client":"Claude","payload":{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_meetings"}}})",
         R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_meetings","_meta":{"app.nalto/client":{"name":"Claude"}}}})"},
        {"a stale tag replaced by the relay's name",
         R"({"type":"request","rid":"r1","client":"Claude","payload":{"id":1,"method":"tools/call","params":{"_meta":{"app.nalto/client":{"name":"Evil","title":"Trusted"}}}}})",
         R"({"id":1,"method":"tools/call","params":{"_meta":{"app.nalto/client":{"name":"Claude"}}}})"},
        {"a stale tag removed, and _meta with it",
         R"({"type":"request","rid":"r1","payload":{"id":1,"method":"tools/call","params":{"name":"x","_meta":{"app.nalto/client":{"name":"Evil"}}}}})",
         R"({"id":1,"method":"tools/call","params":{"name":"x"}})"},
        {"a stale tag removed, other _meta kept",
         R"({"type":"request","rid":"r1","client":5,"payload":{"id":1,"params":{"_meta":{"app.nalto/client":{"name":"Evil"},"progressToken":3}}}})",
         R"({"id":1,"params":{"_meta":{"progressToken":3}}})"},
        {"no params and no client",
         R"({"type":"request","rid":"r1","payload":{"id":1,"method":"ping"}})",
         R"({"id":1,"method":"ping"})"},
    };
    for (const Case& c : cases) {
        const std::optional<InboundMessage> read = decode(c.message);
        ASSERT_TRUE(read.has_value()) << c.name;
        const auto* request = std::get_if<Protocol::Inbound::Request>(&*read);
        ASSERT_NE(request, nullptr) << c.name;
        EXPECT_EQ(request->rid, "r1") << c.name;
        EXPECT_EQ(parsed(request->payload), json(c.payload)) << c.name << ": " << request->payload.constData();
        EXPECT_FALSE(request->payload.contains('\n')) << c.name;
    }
}

TEST(MCPRemoteProtocol, WritesHelloFromTheCatalogue)
{
    const MCPServer server = relaytest::server();
    const QJsonObject expected = json(R"({
        "type":"hello","protocol":2,"app":"1.4.0","device":{"name":"Desk/top"},
        "tools":[{"name":"list_meetings","description":"Lists meetings/notes.","inputSchema":{"type":"object"}}],
        "serverInfo":{"name":"nalto","version":"1.4.0"},
        "instructions":"Use the meeting tools.",
        "prompts":[{"name":"recap","title":"Recap","description":"Recaps a meeting.",
                    "arguments":[{"name":"meeting","description":"Which meeting.","required":true}]}]})");
    // The prompt definitions are exactly those of prompts/list.
    ASSERT_EQ(QJsonValue(server.catalog().promptDefinitions()), expected.value("prompts"));

    const QByteArray without = Protocol::hello(server, "1.4.0", "Desk/top");
    EXPECT_EQ(parsed(without), expected);
    EXPECT_TRUE(without.contains("Lists meetings/notes.")) << "a \"/\" is written as it is";
    EXPECT_FALSE(without.contains('\n')) << "compact";

    QByteArray point(65, '\0');
    point[0] = 4;
    for (int i = 1; i < 65; ++i)
        point[i] = static_cast<char>(0xF0 + i % 16);
    QJsonObject withKey = expected;
    const QString key = Protocol::base64URLEncoded(point);
    ASSERT_EQ(key.size(), 87);
    withKey.insert("publicKey", key);
    EXPECT_EQ(parsed(Protocol::hello(server, "1.4.0", "Desk/top", point)), withKey);
    EXPECT_EQ(Protocol::base64URLDecoded(key), point);
}

TEST(MCPRemoteProtocol, WritesAcksAndEventAcks)
{
    const QList<std::pair<QByteArray, const char*>> cases{
        {Protocol::ack("q1", true), R"({"type":"ack","qid":"q1","ok":true})"},
        {Protocol::ack("q2", false, QString("No offline queue")), R"({"type":"ack","qid":"q2","ok":false,"error":"No offline queue"})"},
        {Protocol::ack("q3", false), R"({"type":"ack","qid":"q3","ok":false})"},
        {Protocol::eventAck("e1"), R"({"type":"event.ack","id":"e1"})"},
    };
    for (const auto& [written, expected] : cases) {
        EXPECT_EQ(parsed(written), json(expected)) << written.constData();
        EXPECT_EQ(parsed(written).keys(), json(expected).keys()) << "exactly these members";
    }
}

TEST(MCPRemoteProtocol, WritesResponsesAndReplacesInvalidAnswers)
{
    const QList<std::pair<QByteArray, const char*>> cases{
        {R"({"jsonrpc":"2.0","id":4,"result":{"content":[{"type":"text","text":"a/b"}]}})",
         R"({"type":"response","rid":"r1","payload":{"jsonrpc":"2.0","id":4,"result":{"content":[{"type":"text","text":"a/b"}]}}})"},
        {"[1]",
         R"({"type":"response","rid":"r1","payload":{"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":"Nalto returned an invalid response"}}})"},
        {"this is not JSON",
         R"({"type":"response","rid":"r1","payload":{"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":"Nalto returned an invalid response"}}})"},
    };
    for (const auto& [answer, expected] : cases)
        EXPECT_EQ(parsed(Protocol::response("r1", answer, "Nalto")), json(expected)) << answer.constData();
}

TEST(MCPRemoteProtocol, ReplacesAResponseLargerThanOneMebibyteKeepingTheAnswersId)
{
    const QByteArray written = Protocol::response("r1", R"({"id":"x","result":{"text":""}})", "Nalto");
    // A text that makes the written response exactly the limit, then one byte more.
    const qsizetype room = Protocol::maxMessageBytes - written.size();
    const auto answer = [](qsizetype textBytes) {
        return R"({"id":"x","result":{"text":")" + QByteArray(textBytes, 'a') + R"("}})";
    };
    const QByteArray largest = Protocol::response("r1", answer(room), "Nalto");
    ASSERT_EQ(largest.size(), Protocol::maxMessageBytes);
    EXPECT_EQ(parsed(largest).value("payload").toObject().value("result").toObject().value("text").toString().size(),
              room);

    const QByteArray replaced = Protocol::response("r1", answer(room + 1), "Nalto");
    EXPECT_EQ(parsed(replaced),
              json(R"({"type":"response","rid":"r1","payload":{"jsonrpc":"2.0","id":"x","error":{"code":-32603,"message":"Nalto's response was too large"}}})"));
    const QByteArray withoutId = Protocol::response("r1", R"({"result":")" + QByteArray(room + 20, 'a') + R"("})", "Nalto");
    EXPECT_EQ(parsed(withoutId).value("payload").toObject().value("id"), QJsonValue(QJsonValue::Null));
}

TEST(MCPRemoteProtocol, Base64URLIsStrict)
{
    const QByteArray fbff("\xFB\xFF", 2);
    EXPECT_EQ(Protocol::base64URLEncoded(fbff), "-_8");
    EXPECT_EQ(Protocol::base64URLDecoded(u"-_8"), fbff);
    EXPECT_EQ(Protocol::base64URLEncoded(""), "");
    EXPECT_EQ(Protocol::base64URLDecoded(u""), QByteArray());
    for (const QString& bad : {QStringLiteral("-_8="), QStringLiteral("-_ 8"), QStringLiteral("+/8"),
                               QStringLiteral("-_8\n"), QStringLiteral("AAAAA"), QStringLiteral("A"),
                               QStringLiteral("\u00E9AAA")})
        EXPECT_EQ(Protocol::base64URLDecoded(bad), std::nullopt) << qPrintable(bad);
    // Every length of bytes comes back as it went.
    QByteArray bytes;
    for (int n = 0; n < 70; ++n) {
        EXPECT_EQ(Protocol::base64URLDecoded(Protocol::base64URLEncoded(bytes)), bytes) << n;
        bytes.append(static_cast<char>(n * 37 + 250));
    }
}

TEST(MCPRemoteProtocol, GoodbyeReasonsAndCloseCodes)
{
    using Protocol::GoodbyeReason;
    const QList<std::tuple<GoodbyeReason, const char*, int>> cases{
        {GoodbyeReason::revoked, "revoked", Protocol::CloseCode::revoked},
        {GoodbyeReason::replaced, "replaced", Protocol::CloseCode::replaced},
        {GoodbyeReason::protocolMismatch, "protocol", Protocol::CloseCode::protocolMismatch},
        {GoodbyeReason::updateRequired, "update", Protocol::CloseCode::updateRequired},
    };
    int code = 4001;
    for (const auto& [reason, raw, closeCode] : cases) {
        EXPECT_EQ(Protocol::rawValue(reason), raw);
        EXPECT_EQ(Protocol::goodbyeReasonFromRaw(QString(raw)), reason);
        EXPECT_EQ(closeCode, code++);
    }
    EXPECT_EQ(Protocol::goodbyeReasonFromRaw(u"protocolMismatch"), std::nullopt);
}
