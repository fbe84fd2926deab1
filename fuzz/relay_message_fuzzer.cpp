// Fuzzes what the relay service and the services' answers can send this computer: each input is read as
// one relay message, as a base64url text and as a service date, and answered as an MCP server's reply.
// A relayed request must come out as one JSON object tagged with the relay's client only; a response
// must stay one JSON object within the size limit; base64url must give back what it was given; and a
// date that reads must be UTC and read again the same once written. Each input is also opened as a
// sealed queued call, as its own text and as the base64url of its bytes: only the failure its size and
// version byte call for, or `undecryptable`, may come out.
#include "brisko/core/server_date.h"
#include "brisko/relay/mcp_queue_crypto.h"
#include "brisko/relay/mcp_remote_protocol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <cstdint>
#include <cstdlib>

using namespace brisko;

namespace {

const QString metaKey = QStringLiteral("app.nalto/client");

QJsonObject requireOneJsonObject(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (bytes.contains('\n') || error.error != QJsonParseError::NoError || !document.isObject())
        std::abort();
    return document.object();
}

void checkMessage(const QByteArray& input)
{
    const std::optional<MCPRemoteProtocol::InboundMessage> message = MCPRemoteProtocol::decode(input, metaKey);
    if (!message)
        return;
    const auto* request = std::get_if<MCPRemoteProtocol::Inbound::Request>(&*message);
    if (!request)
        return;
    const QJsonObject payload = requireOneJsonObject(request->payload);
    const QJsonValue client = QJsonDocument::fromJson(input).object().value(QLatin1String("client"));
    const QJsonValue tag =
        payload.value(QLatin1String("params")).toObject().value(QLatin1String("_meta")).toObject().value(metaKey);
    if (client.isString() ? tag != QJsonValue(QJsonObject{{"name", client}}) : !tag.isUndefined())
        std::abort();
}

void checkResponse(const QByteArray& input)
{
    const QByteArray written = MCPRemoteProtocol::response(QStringLiteral("r1"), input, QStringLiteral("Nalto"));
    const QJsonObject response = requireOneJsonObject(written);
    if (written.size() > MCPRemoteProtocol::maxMessageBytes || !response.value(QLatin1String("payload")).isObject())
        std::abort();
}

void checkBase64(const QByteArray& input)
{
    if (MCPRemoteProtocol::base64URLDecoded(MCPRemoteProtocol::base64URLEncoded(input)) != input)
        std::abort();
    (void)MCPRemoteProtocol::base64URLDecoded(QString::fromUtf8(input));
}

void checkDate(const QByteArray& input)
{
    const std::optional<QDateTime> date = parseServerDate(QString::fromUtf8(input));
    if (!date)
        return;
    if (!date->isValid() || date->timeSpec() != Qt::UTC)
        std::abort();
    const QString written = date->toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    if (parseServerDate(written) != date)
        std::abort();
}

void checkSealed(const QByteArray& input)
{
    using MCPQueueCrypto::OpenError;
    // A fixed key: the scalar 1, 2, …, 32.
    static const MCPQueueKey key = *MCPQueueKey::fromBase64(u"AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA=");
    (void)MCPQueueCrypto::open(QString::fromUtf8(input), key, "info");
    const auto opened = MCPQueueCrypto::open(MCPRemoteProtocol::base64URLEncoded(input), key, "info");
    const OpenError expected = input.size() < MCPQueueCrypto::minimumSize ? OpenError::malformed
                               : input.at(0) != MCPQueueCrypto::version   ? OpenError::unsupportedVersion
                                                                           : OpenError::undecryptable;
    // Opening anything the fuzzer makes up would mean forging the seal.
    if (opened.ok() || opened.error() != expected)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    checkMessage(input);
    checkResponse(input);
    checkBase64(input);
    checkDate(input);
    checkSealed(input);
    return 0;
}
