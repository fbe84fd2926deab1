#pragma once
// The app's identity records for the Brisko MCP modules, built once on first use and shared
// read-only: what the server calls itself, where its socket lives, and the catalogue an AI app sees
// (instructions, the twelve tools, the two prompts). The app and its --mcp bridge build the very
// same values, so what the bridge lists is exactly what the app runs.

#include "brisko/mcp/mcp_server.h"

#include <QMap>
#include <QString>

namespace AppIdentities {

const brisko::MCPServerIdentity& server();
const brisko::MCPCatalog& catalog();
const brisko::MCPServer& mcpServer();
inline const QString clientMetaKey = QStringLiteral("app.nalto/client");

// The prompts' render functions and the phrase they share.
QString meetingPhrase(const QMap<QString, QString>& arguments);
QString summarizePrompt(const QMap<QString, QString>& arguments);
QString reviewPrompt(const QMap<QString, QString>& arguments);

} // namespace AppIdentities
