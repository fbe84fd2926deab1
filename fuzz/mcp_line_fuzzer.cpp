// Fuzzes what an AI app can send the --mcp bridge: each input is a run of lines handed, in order, to
// one bridge session (and each line to the JSON-RPC parser on its own). Every answer must be one
// JSON object without a raw newline, and a forwarded line must still carry its request.
#include "brisko/mcp/mcp_protocol.h"
#include "brisko/mcp/mcp_relay_session.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

using namespace brisko;

namespace {

MCPServer makeServer()
{
    MCPCatalog catalog;
    catalog.instructions = QStringLiteral("Fuzz/instructions");
    catalog.toolDefinitions = {QJsonObject{{"name", "t"}, {"inputSchema", QJsonObject{{"type", "object"}}}}};
    const auto render = [](const QMap<QString, QString>& values) {
        QString text;
        for (auto it = values.begin(); it != values.end(); ++it)
            text += it.key() + u'=' + it.value() + u'\n';
        return text;
    };
    catalog.prompts = {{"p", "P", "d", {{"a", "A", true}, {"b", "B", false}}, render},
                       {"q", "Q", "d", {}, render}};
    const MCPServerIdentity identity{"Nalto", "nalto", "dev", "app.nalto", QUrl::fromLocalFile("/nonexistent/mcp.sock"),
                                     "app.nalto/client", "Settings"};
    return MCPServer(identity, catalog);
}

void requireOneJsonObject(const QByteArray& line)
{
    if (line.contains('\n') || !QJsonDocument::fromJson(line).isObject())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const MCPServer server = makeServer();
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    MCPRelaySession session(server);
    for (const QByteArray& line : input.split('\n')) {
        (void)MCPProtocol::parse(line);
        const MCPRelaySession::Outcome outcome = session.handle(line);
        switch (outcome.kind) {
        case MCPRelaySession::Outcome::Kind::respond:
            requireOneJsonObject(outcome.bytes);
            break;
        case MCPRelaySession::Outcome::Kind::forward: {
            // Tagging keeps the request a request (bytes that could not be re-written pass unchanged).
            const MCPProtocol::Message tagged = MCPProtocol::parse(outcome.bytes);
            if (!std::holds_alternative<MCPProtocol::Request>(tagged))
                std::abort();
            break;
        }
        case MCPRelaySession::Outcome::Kind::ignore:
            break;
        }
    }
    return 0;
}
