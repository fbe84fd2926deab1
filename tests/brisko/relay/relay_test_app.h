#pragma once
// The app the relay tests stand in for: its server identity, a catalogue of one tool and one prompt,
// and its relay identity.

#include "brisko/mcp/mcp_server.h"
#include "brisko/relay/relay_identity.h"

#include <ostream>

// Texts in failure messages as text, not as lists of code units.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace relaytest {

inline brisko::MCPServerIdentity serverIdentity()
{
    return {"Nalto",          "nalto", "dev", "app.nalto", QUrl::fromLocalFile("/tmp/relay-test/mcp.sock"),
            "app.nalto/client", "Settings \u2192 MCP"};
}

inline brisko::MCPCatalog catalog()
{
    brisko::MCPCatalog catalog;
    catalog.instructions = "Use the meeting tools.";
    catalog.toolDefinitions = {QJsonObject{{"name", "list_meetings"},
                                           {"description", "Lists meetings/notes."},
                                           {"inputSchema", QJsonObject{{"type", "object"}}}}};
    catalog.prompts = {brisko::MCPPrompt{"recap",
                                         "Recap",
                                         "Recaps a meeting.",
                                         {{"meeting", "Which meeting.", true}},
                                         [](const QMap<QString, QString>&) { return QStringLiteral("Recap it."); }}};
    return catalog;
}

inline brisko::MCPServer server()
{
    return brisko::MCPServer(serverIdentity(), catalog());
}

inline brisko::RelayIdentity relayIdentity(const QUrl& baseURL = QUrl("https://relay.example.com/"))
{
    return {baseURL, "relay.example.com", "nalto.relay.v1", "nalto.mcp", "app.nalto", "nalto.remote", std::nullopt};
}

} // namespace relaytest
