#pragma once
// The names that go into the relay code's user sentences, as the app defines them.

#include <QString>

namespace brisko {

struct RelayTexts {
    QString appName;      // the app's name as the user knows it
    QString host;         // the relay service's host name
    QString settingsPath; // where in the app the user finds the connector

    // The reason given when the app's MCP server answered something unreadable.
    QString invalidResponse() const { return appName + QStringLiteral(" returned an invalid response."); }
};

} // namespace brisko
