#pragma once
// The --mcp stdio bridge: an AI app starts the app's executable with --mcp and talks MCP to it over
// standard input and output, one JSON-RPC line each way. Everything that needs no meeting data is
// answered here by the shared server core, so an AI app can initialise, list tools and get prompts
// while the app is closed; each "tools/call" is tagged with the AI app's name and forwarded to the
// running app over the local socket, one connection per call, and its answer relayed unchanged.

#include "brisko/mcp/mcp_client_identity.h"
#include "brisko/mcp/mcp_server.h"

#include <QByteArray>
#include <QJsonValue>
#include <optional>

namespace brisko {

class MCPRelaySession {
public:
    struct Outcome {
        enum class Kind { respond, forward, ignore };
        Kind kind = Kind::ignore;
        QByteArray bytes; // respond: the answer; forward: the tagged line for the app
        QJsonValue id;    // forward: the request's id, for answers the bridge makes itself
    };

    explicit MCPRelaySession(MCPServer server);

    const MCPServer& server() const { return m_server; }
    // The AI app as it described itself in its last "initialize"; none at start.
    const std::optional<MCPClientIdentity::Info>& client() const { return m_client; }

    Outcome handle(QByteArrayView line);

private:
    MCPServer m_server;
    std::optional<MCPClientIdentity::Info> m_client;
};

namespace MCPRelay {

// How long the bridge waits on the app per send or receive call.
constexpr int appTimeoutSeconds = 30;

// Runs the bridge on the process's standard streams and ends the process (status 0) when standard
// input ends or standard output can no longer be written.
[[noreturn]] void run(const MCPServer& server);

// The bridge loop over the given descriptors; returns the exit status (always 0).
int serve(const MCPServer& server, int input, int output, int errors);

// Sends one tagged tool call to the running app and gives the answer line; never fails: an app that
// cannot be reached or does not answer gets a tool result saying so. Diagnostics go to `errors`.
QByteArray forward(const QByteArray& line, const QJsonValue& id, const MCPServer& server, int errors = 2,
                   int timeoutSeconds = appTimeoutSeconds);

// One diagnostic line on the error stream: "<serverName>-mcp: <message>".
void log(const QString& message, const MCPServer& server, int errors = 2);

} // namespace MCPRelay

} // namespace brisko
