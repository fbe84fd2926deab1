#pragma once
// The app's identity records for the Brisko MCP modules, built once on first use and shared
// read-only: what the server calls itself, where its socket lives, and the catalogue an AI app sees
// (instructions, the twelve tools, the two prompts). The app and its --mcp bridge build the very
// same values, so what the bridge lists is exactly what the app runs. Also the records of the relay
// connector and the account code: where the relay and account service is (one address for the relay,
// the account service and its web site), the names kept on this computer, the relay's sentences.

#include "brisko/account/account_identity.h"
#include "brisko/mcp/mcp_server.h"
#include "brisko/relay/relay_identity.h"
#include "brisko/relay/relay_texts.h"

#include <QMap>
#include <QString>

namespace AppIdentities {

const brisko::MCPServerIdentity& server();
const brisko::MCPCatalog& catalog();
const brisko::MCPServer& mcpServer();
inline const QString clientMetaKey = QStringLiteral("app.nalto/client");

// No queue: the app configures no sealed queued delivery.
const brisko::RelayIdentity& relay();
const brisko::RelayTexts& relayTexts();
// Its relay is a copy of relay(), and its web site the relay's base address.
const brisko::AccountIdentity& account();

// The build's values (CMake cache values NALTO_ACCOUNT_URL, NALTO_WEB_HOST and NALTO_HARDWARE_SALT).
QUrl builtAccountServiceURL();
QString builtWebHost();
QString builtHardwareSalt();
// The account service's base address in force: in a development build the developer setting
// "accountServiceBaseURL" when it holds one, else the build's.
QUrl accountServiceURL(const std::optional<QUrl>& developerSetting, bool devBuild);

// The prompts' render functions and the phrase they share.
QString meetingPhrase(const QMap<QString, QString>& arguments);
QString summarizePrompt(const QMap<QString, QString>& arguments);
QString reviewPrompt(const QMap<QString, QString>& arguments);
// The same texts around any meeting reference.
QString summarizePromptFor(const QString& meeting);
QString reviewPromptFor(const QString& meeting);

} // namespace AppIdentities
