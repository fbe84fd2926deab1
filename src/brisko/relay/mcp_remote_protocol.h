#pragma once
// The messages between this computer's relay connector and the relay service, one JSON object per
// WebSocket message. The relay hands over MCP calls of cloud AI apps ("request"), calls it queued and
// sealed while this computer was away ("deliver"), notices ("event") and the reason it ends the link
// ("goodbye"); this computer introduces itself ("hello") and answers ("response", "ack", "event.ack").
// Pure functions: reading gives nothing for what it does not understand, writing always gives bytes.
//
// Outgoing messages are compact JSON with "/" unescaped; their members are in no fixed order.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>
#include <variant>

namespace brisko {

class MCPServer;

namespace MCPRemoteProtocol {

// Sent in "hello" and required in "welcome".
constexpr int version = 2;
// The largest message read, and the largest "response" sent.
constexpr qsizetype maxMessageBytes = 1048576;

enum class GoodbyeReason { revoked, replaced, protocolMismatch, updateRequired };
QString rawValue(GoodbyeReason reason);
std::optional<GoodbyeReason> goodbyeReasonFromRaw(QStringView raw);

// The WebSocket close codes by which the relay ends the link, with the goodbye reasons' meanings.
namespace CloseCode {
constexpr int revoked = 4001;
constexpr int replaced = 4002;
constexpr int protocolMismatch = 4003;
constexpr int updateRequired = 4004;
} // namespace CloseCode

// A notice of the relay; its one kind so far: an AI app was connected to this computer.
struct Event {
    enum class Kind { paired };
    Kind kind = Kind::paired;
    QString id; // echoed in "event.ack"
    QString clientName;
    QString host;
    QDateTime at;
    bool operator==(const Event&) const = default;
};

namespace Inbound {
struct Welcome {
    QString deviceId;
    bool operator==(const Welcome&) const = default;
};
struct Request {
    QString rid;
    QByteArray payload; // the JSON-RPC message, tagged with the calling app under the client meta key
    bool operator==(const Request&) const = default;
};
struct Deliver {
    QString qid;
    QString sealed; // unpadded base64url, not examined here
    bool operator==(const Deliver&) const = default;
};
struct Goodbye {
    GoodbyeReason reason = GoodbyeReason::revoked;
    bool operator==(const Goodbye&) const = default;
};
} // namespace Inbound

using InboundMessage = std::variant<Inbound::Welcome, Inbound::Request, Inbound::Deliver, Inbound::Goodbye, Event>;

// One incoming message (text or binary alike), or none when it is larger than maxMessageBytes or
// does not match the format. `clientMetaKey` is the server identity's key under params "_meta".
std::optional<InboundMessage> decode(QByteArrayView message, const QString& clientMetaKey);

// "hello": the server's tools, prompts and instructions, its name with `appVersion`, this computer's
// name, and the queue's public key (the 65-byte uncompressed P-256 point) only when one is given.
QByteArray hello(const MCPServer& server, const QString& appVersion, const QString& deviceName,
                 const std::optional<QByteArray>& publicKey = std::nullopt);
// "response" carrying the MCP server's answer; an answer that is not a JSON object, or one whose
// message would exceed maxMessageBytes, is replaced by an error in the app's name.
QByteArray response(const QString& rid, QByteArrayView payload, const QString& appName);
QByteArray ack(const QString& qid, bool ok, const std::optional<QString>& error = std::nullopt);
QByteArray eventAck(const QString& id);

// Unpadded base64url (RFC 4648's URL-safe alphabet, no "="). Decoding is strict: any other character,
// and a length that no byte string has (4n + 1), give none.
QString base64URLEncoded(QByteArrayView bytes);
// Whether every character is an ASCII letter, an ASCII digit, "-" or "_": the base64url alphabet,
// which is also what may stand in a path segment as it is.
bool isURLSafe(QStringView text);
std::optional<QByteArray> base64URLDecoded(QStringView text);

} // namespace MCPRemoteProtocol

} // namespace brisko
