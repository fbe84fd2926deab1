#pragma once
// The running app's end of the local socket: listens on the socket file, admits at most 16
// connections at a time, checks the peer, reads exactly one request line per connection, hands it
// to the app's handler and writes the handler's reply back as one line, then closes.
//
// Threads: one accept thread per listening server; each admitted connection's peer check and read
// run on a worker pool under 5-second time-outs; the handler may answer later from any thread.

#include "base/result.h"
#include "brisko/mcp/mcp_peer.h"
#include "brisko/mcp/mcp_server.h"
#include "brisko/mcp/mcp_socket.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace brisko {

// Counts open connections against a limit; shared by the server and its connections' work.
class MCPConnectionGate {
public:
    explicit MCPConnectionGate(int limit) : limit(limit) {}
    const int limit;

    bool tryEnter();
    void leave();
    int count() const;

private:
    mutable std::mutex m_lock;
    int m_count = 0;
};

class MCPSocketServer {
public:
    static constexpr int maxConnections = 16;
    static constexpr int timeoutSeconds = 5;

    // Answers one request; call it exactly once, from any thread. A reply that is never called
    // closes the connection unanswered when the last copy of it goes away.
    using Reply = std::function<void(const QByteArray& reply)>;
    // Gets the request line (bytes before the newline) and the peer; may answer later.
    using Handler = std::function<void(const QByteArray& line, const MCPPeer& peer, Reply reply)>;

    MCPSocketServer(MCPServerIdentity identity, std::optional<QString> path, Handler handler,
                    MCPPeerPolicy policy, MCPPeerOptions peerOptions = {});
    ~MCPSocketServer(); // stops listening

    MCPSocketServer(const MCPSocketServer&) = delete;
    MCPSocketServer& operator=(const MCPSocketServer&) = delete;

    // Opens the socket and begins accepting; nothing when already listening.
    Status<MCPSocketError> start();
    // Stops accepting and removes the socket file; connections already accepted finish on their own.
    void stop();
    bool isRunning() const;

    const QString& path() const { return m_path; }
    const MCPConnectionGate& gate() const { return *m_gate; }

private:
    struct Listener;

    MCPServerIdentity m_identity;
    QString m_path;
    Handler m_handler;
    MCPPeerPolicy m_policy;
    MCPPeerOptions m_peerOptions;
    std::shared_ptr<MCPConnectionGate> m_gate;
    mutable std::mutex m_sourceLock;
    std::unique_ptr<Listener> m_source;
};

} // namespace brisko
