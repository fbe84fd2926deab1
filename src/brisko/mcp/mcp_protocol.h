#pragma once
// The JSON-RPC 2.0 message layer of every MCP path: one received line becomes a request, a
// notification or an invalid message, and every answer line is built here. Answer lines are compact
// JSON with object keys sorted at every level and "/" left unescaped; they never hold a raw newline,
// so the transports frame them with one.

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace brisko {

namespace MCPSocket {
// The largest line gathered from the local socket before its newline.
constexpr qsizetype maxLineBytes = 1048576;
} // namespace MCPSocket

namespace MCPProtocol {

inline const QString latestVersion = QStringLiteral("2025-06-18");
// Accepted from a client, in order of preference.
const QStringList& supportedVersions();

constexpr int parseError = -32700;
constexpr int invalidRequest = -32600;
constexpr int methodNotFound = -32601;
constexpr int invalidParams = -32602;

struct Request {
    QJsonValue id; // exactly as received; echoed in every answer
    QString method;
    QJsonObject params; // empty when "params" is missing or not an object
};

struct Invalid {
    std::optional<QJsonValue> id; // none when the line is not a JSON object
    int code = parseError;
    QString message;
};

// A message without an "id": nothing is answered.
struct Notification {};

using Message = std::variant<Request, Invalid, Notification>;

Message parse(QByteArrayView line);

QByteArray result(const QJsonValue& id, const QJsonObject& result);
QByteArray error(const std::optional<QJsonValue>& id, int code, const QString& message);
// {"content":[{"type":"text","text":…}],"isError":…} plus "structuredContent" when given.
QJsonObject toolResult(const QString& text, bool isError,
                       const std::optional<QJsonObject>& structuredContent = std::nullopt);
QByteArray toolError(const QJsonValue& id, const QString& text);
// The answer line of a tool result that worked and whose text is its structured content written
// out: the same bytes as result(id, toolResult(text, false, content)) where `written` is
// encodeValue(content) and `text` holds the same characters, with the content written only once.
QByteArray toolResultLine(const QJsonValue& id, const QByteArray& written);

// The object as one answer line; an object that is not valid JSON (a non-finite number, say)
// gives the fixed internal-error line, losing the id.
QByteArray encode(const QJsonObject& object);
// The same writing rules for any value; none when it cannot be written as JSON.
std::optional<QByteArray> encodeValue(const QJsonValue& value);
// The bytes `text` takes inside a string these rules write, without the quotes: its UTF-8 with each
// byte the writer escapes counted as its escape.
qint64 escapedLength(QStringView text);

// The 78-byte line written when an answer cannot be encoded.
inline constexpr QByteArrayView internalErrorLine =
    R"({"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":"Internal error"}})";

} // namespace MCPProtocol

} // namespace brisko
