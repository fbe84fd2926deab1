#pragma once
// The names that go into the relay code's user sentences, as the app defines them, and every sentence
// the relay code shows.

#include "brisko/relay/mcp_remote_api.h"

#include <QString>

#include <concepts>

namespace brisko {

struct MCPServerIdentity;
struct RelayIdentity;

struct RelayTexts {
    QString appName;      // the app's name as the user knows it
    QString host;         // the relay service's host name
    QString settingsPath; // where in the app the user finds the connector

    // The app's name and settings path from the server identity, the host from the relay identity.
    static RelayTexts from(const MCPServerIdentity& server, const RelayIdentity& relay);

    // The sentence for a failure of the relay's device API.
    QString message(const MCPRemoteAPI::Failure& failure) const;
    // Any other area's error says its own sentence.
    template <typename Error>
        requires requires(const Error& error) {
            { error.description() } -> std::convertible_to<QString>;
        }
    QString message(const Error& error) const
    {
        return error.description();
    }
    // The notice for a link taken over by another connection.
    QString replacedNotice() const;
    // The notice for a newly connected AI app.
    QString connectedNotice(const QString& clientName, const QString& clientHost) const;
    // The reason given when the app's MCP server answered something unreadable.
    QString invalidResponse() const { return appName + QStringLiteral(" returned an invalid response."); }
};

} // namespace brisko
