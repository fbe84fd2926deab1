#include "brisko/relay/relay_texts.h"

#include "brisko/mcp/mcp_server.h"
#include "brisko/relay/relay_identity.h"

namespace brisko {

RelayTexts RelayTexts::from(const MCPServerIdentity& server, const RelayIdentity& relay)
{
    return {server.appName, relay.host, server.settingsPath};
}

QString RelayTexts::message(const MCPRemoteAPI::Failure& failure) const
{
    using Kind = MCPRemoteAPI::Failure::Kind;
    switch (failure.kind) {
    case Kind::rejected:
        // A code that is present but empty still counts: the sentence then ends in "().".
        return host + QStringLiteral(" refused the request (")
               + (failure.code ? *failure.code : QStringLiteral("HTTP ") + QString::number(failure.status))
               + QStringLiteral(").");
    case Kind::network: return failure.message;
    case Kind::unauthorized: return QStringLiteral("This computer is signed out of ") + host + QStringLiteral(". Sign in again.");
    case Kind::rateLimited: return QStringLiteral("Too many attempts. Try again in a minute.");
    case Kind::notFound: return QStringLiteral("That app is no longer connected.");
    case Kind::invalidResponse: return host + QStringLiteral(" sent an unexpected response.");
    }
    return {};
}

QString RelayTexts::replacedNotice() const
{
    return appName + QStringLiteral(" was signed in from somewhere else with this computer's connection to ") + host
           + QStringLiteral(", so it stopped connecting. Reconnect in ") + settingsPath + u'.';
}

QString RelayTexts::connectedNotice(const QString& clientName, const QString& clientHost) const
{
    return MCPRemoteAPI::ConnectedApp::displayName(clientName, clientHost) + QStringLiteral(" was connected to ")
           + appName;
}

} // namespace brisko
