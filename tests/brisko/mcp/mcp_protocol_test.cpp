#include "brisko/mcp/mcp_protocol.h"

#include <QJsonArray>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace brisko;

namespace {
// The answer a parsed line gets when it is invalid; the request's fields otherwise.
QByteArray answerOrDescribe(const QByteArray& line)
{
    const MCPProtocol::Message message = MCPProtocol::parse(line);
    if (std::holds_alternative<MCPProtocol::Notification>(message))
        return "notification";
    if (const auto* invalid = std::get_if<MCPProtocol::Invalid>(&message))
        return MCPProtocol::error(invalid->id, invalid->code, invalid->message);
    const auto& request = std::get<MCPProtocol::Request>(message);
    return "request " + request.method.toUtf8() + " id=" + *MCPProtocol::encodeValue(request.id) + " params="
           + *MCPProtocol::encodeValue(request.params);
}
} // namespace

TEST(MCPProtocol, ParsesEachKindOfLine)
{
    const QByteArray parseError = R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";
    struct Case {
        QByteArray line;
        QByteArray expected;
    };
    const QList<Case> cases{
        {"{}", "notification"},
        {R"({"method":"tools/call","params":{}})", "notification"},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "notification"},
        {"[]", parseError},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", parseError},
        {"42", parseError},
        {"not json", parseError},
        {"", parseError},
        {"{\"id\":1,\"method\":\"ping\"} trailing", parseError},
        {"{\"id\":1,\"method\":\"\xff\"}", parseError},
        {R"({"id":7})", R"({"error":{"code":-32600,"message":"Invalid request"},"id":7,"jsonrpc":"2.0"})"},
        {R"({"id":7,"method":5})", R"({"error":{"code":-32600,"message":"Invalid request"},"id":7,"jsonrpc":"2.0"})"},
        {R"({"id":"a","result":{}})", R"({"error":{"code":-32600,"message":"Invalid request"},"id":"a","jsonrpc":"2.0"})"},
        {R"({"id":null,"method":"ping"})", "request ping id=null params={}"},
        {R"({"id":1,"method":"x","params":[1,2]})", "request x id=1 params={}"},
        {R"({"id":1,"method":"ping","jsonrpc":"1.0"})", "request ping id=1 params={}"},
        {R"({"id":{"b":[1,"x"]},"method":"m","params":{"k":"v/w"}})", R"(request m id={"b":[1,"x"]} params={"k":"v/w"})"},
        {R"({"id":9007199254740993,"method":"m"})", "request m id=9007199254740993 params={}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(answerOrDescribe(c.line), c.expected) << c.line.constData();
}

TEST(MCPProtocol, WritesCompactSortedLines)
{
    EXPECT_EQ(MCPProtocol::result(3, QJsonObject()), R"({"id":3,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(MCPProtocol::error(std::nullopt, -32601, "Method not found"),
              R"({"error":{"code":-32601,"message":"Method not found"},"id":null,"jsonrpc":"2.0"})");
    EXPECT_EQ(MCPProtocol::result("x", MCPProtocol::toolResult("a/b", false)),
              R"({"id":"x","jsonrpc":"2.0","result":{"content":[{"text":"a/b","type":"text"}],"isError":false}})");
    EXPECT_EQ(MCPProtocol::toolError(5, "No."),
              R"({"id":5,"jsonrpc":"2.0","result":{"content":[{"text":"No.","type":"text"}],"isError":true}})");

    const QJsonObject structured{{"z", 1.5}, {"a", QJsonArray{true, QJsonValue()}}, {"\u00e9", -0.25}};
    EXPECT_EQ(MCPProtocol::encode(MCPProtocol::toolResult("t", false, structured)),
              "{\"content\":[{\"text\":\"t\",\"type\":\"text\"}],\"isError\":false,"
              "\"structuredContent\":{\"a\":[true,null],\"z\":1.5,\"\xc3\xa9\":-0.25}}");

    // Keys go in code point order even where UTF-16 puts a key past U+FFFF before one from U+E000 on.
    const QJsonObject wide{{"\U0001F600", 1}, {"\uFF01", QJsonObject{{"\U0001F600", 2}, {"\uE000", 3}}}, {"a", 4}};
    EXPECT_EQ(*MCPProtocol::encodeValue(wide),
              "{\"a\":4,\"\xef\xbc\x81\":{\"\xee\x80\x80\":3,\"\xf0\x9f\x98\x80\":2},\"\xf0\x9f\x98\x80\":1}");
}

TEST(MCPProtocol, EscapesTextSoALineNeverBreaks)
{
    const QString text = QStringLiteral("line\nbreak\r\t\"q\" \\ \u0001 \u2028 /slash \u00fc");
    const QByteArray line = MCPProtocol::encode(QJsonObject{{"t", text}});
    EXPECT_EQ(line, "{\"t\":\"line\\nbreak\\r\\t\\\"q\\\" \\\\ \\u0001 \xe2\x80\xa8 /slash \xc3\xbc\"}");
    EXPECT_FALSE(line.contains('\n'));
    // And it reads back to the same text.
    const auto parsed = MCPProtocol::parse("{\"id\":1,\"method\":\"m\",\"params\":" + line + "}");
    EXPECT_EQ(std::get<MCPProtocol::Request>(parsed).params.value("t").toString(), text);
}

// Escapes at either end of a text, side by side and around a NUL, with the plain runs between kept whole.
TEST(MCPProtocol, EscapesAtTheEdgesOfATextAndSideBySide)
{
    const std::vector<std::pair<QString, QByteArray>> cases{
        {QString(), R"("")"},
        {QStringLiteral("plain"), R"("plain")"},
        {QStringLiteral("\"ends\\"), R"("\"ends\\")"},
        {QStringLiteral("\n\n\t"), R"("\n\n\t")"},
        {QString(QChar(0)) + QStringLiteral("a") + QChar(0x1F) + QChar(0x7F), QByteArray("\"\\u0000a\\u001f\x7f\"")},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(MCPProtocol::encodeValue(text), expected);
    }
}

// A tool result's line written from its content's bytes is the line result() writes for the content.
// The attachment budget counts text by escapedLength; it must be what the writer puts down.
TEST(MCPProtocol, EscapedLengthIsWhatTheWriterWrites)
{
    const QString loneHigh = QString(QChar(0xD83D)) + u'x';
    for (const QString& text : {QString(), QStringLiteral("plain"), QString::fromUtf8("a\"\\\n\x01\x1f\x7f/"),
                                QString::fromUtf8("\b\f\r\t é € 😀"), loneHigh, QString(QChar(0xDC00)),
                                QStringLiteral("end") + QChar(0xD83D)}) {
        const std::optional<QByteArray> written = MCPProtocol::encodeValue(QJsonValue(text));
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(MCPProtocol::escapedLength(text), written->size() - 2) << text.toStdString();
    }
}

TEST(MCPProtocol, AToolResultLineIsTheResultWithItsContentWrittenOnce)
{
    const QJsonObject content{{"text", "a \"quote\" / a line\nand \u00fc \U0001F600"},
                              {"n", QJsonArray{1, 2.5, QJsonValue()}},
                              {"nested", QJsonObject{{"z", true}, {"a", "\\"}}}};
    const QByteArray written = *MCPProtocol::encodeValue(content);
    for (const QJsonValue& id : {QJsonValue(7), QJsonValue("req-1"), QJsonValue(QJsonValue::Null)}) {
        SCOPED_TRACE(MCPProtocol::encodeValue(id)->toStdString());
        EXPECT_EQ(MCPProtocol::toolResultLine(id, written),
                  MCPProtocol::result(id, MCPProtocol::toolResult(QString::fromUtf8(written), false, content)));
    }
    EXPECT_EQ(MCPProtocol::toolResultLine(QJsonValue(std::numeric_limits<double>::infinity()), written),
              MCPProtocol::internalErrorLine);
}

TEST(MCPProtocol, AnUnwritableAnswerBecomesTheFixedInternalErrorLine)
{
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        const QByteArray line =
            MCPProtocol::result(12, MCPProtocol::toolResult("t", false, QJsonObject{{"n", bad}}));
        EXPECT_EQ(line, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":"Internal error"}})");
        EXPECT_EQ(line.size(), 78);
    }
}
