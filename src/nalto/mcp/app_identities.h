#pragma once
// The app's identity records for the Brisko MCP modules, built once on first use and shared
// read-only: what the server calls itself, where its socket lives, and the catalogue an AI app sees
// (instructions, the twelve tools, the two prompts). The app and its --mcp bridge build the very
// same values, so what the bridge lists is exactly what the app runs. Also the records of the relay
// connector and the account code: where the relay and account service is (one address for the relay,
// the account service and its web site), the names kept on this computer, the relay's sentences.
// Those depend on a developer setting, so they are made from the settings they are given.

#include "brisko/account/account_identity.h"
#include "brisko/mcp/mcp_server.h"
#include "brisko/relay/relay_identity.h"
#include "brisko/relay/relay_texts.h"

#include <QMap>
#include <QString>

namespace platform {
class UserDefaults;
}

namespace AppIdentities {

const brisko::MCPServerIdentity& server();
const brisko::MCPCatalog& catalog();
const brisko::MCPServer& mcpServer();
inline const QString clientMetaKey = QStringLiteral("app.nalto/client");

// No queue: the app configures no sealed queued delivery. Its base address is the account service's
// in force for `defaults` (accountServiceURL in this build).
brisko::RelayIdentity relay(const platform::UserDefaults& defaults);
brisko::RelayTexts relayTexts(const platform::UserDefaults& defaults);
// Its relay is a copy of relay(), and its web site the relay's base address.
brisko::AccountIdentity account(const platform::UserDefaults& defaults);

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
