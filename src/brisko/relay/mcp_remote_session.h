#pragma once
// What the relay connector does with its link: when to connect, how long to wait before trying again,
// when to give up, and when to forget this computer's registration. A pure state machine in a plain
// value: the connector hands it every event of the link and carries out the effects it returns, in
// order. Its only ties to the world are the injected jitter source and clock. One owner, one thread.

#include "brisko/relay/mcp_remote_protocol.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace brisko {

class MCPRemoteSession {
public:
    using Clock = std::chrono::system_clock;
    using Random = std::function<double()>;
    using Now = std::function<Clock::time_point()>;

    // The state of the link; the connector publishes it as its status.
    struct Phase {
        enum class Kind {
            waitingToReconnect, // the link failed; a new try is scheduled (`attempt` is its number)
            disconnected,       // switched off, or stopped after the relay refused the protocol version
            connecting,         // a socket is being opened, or waits for "welcome"
            connected,          // the relay sent "welcome"
            revoked,            // the registration was revoked or refused, and forgotten
            replaced,           // another connection took this computer's link twice within ten minutes
            updateRequired,     // the relay no longer serves this version; a retry is scheduled
        };
        Kind kind = Kind::disconnected;
        std::int64_t attempt = 0; // only for waitingToReconnect

        static Phase waitingToReconnect(std::int64_t attempt) { return {Kind::waitingToReconnect, attempt}; }
        static Phase of(Kind kind) { return {kind, 0}; }
        bool operator==(const Phase&) const = default;
    };

    struct Event {
        enum class Kind {
            welcome,          // a "welcome" was read (`deviceId`)
            goodbye,          // a "goodbye" was read (`reason`)
            closed,           // the socket ended with a WebSocket close code (`code`)
            enable,           // switched on (with a tool handler present)
            disable,          // switched off
            opened,           // "hello" was sent on a new socket
            failed,           // the socket failed without a close code, or a keep-alive ping failed
            unauthorized,     // the relay refused the device token, or there is definitely none
            retry,            // a scheduled reconnect delay ran out
            wake,             // the computer woke from sleep
            networkAvailable, // the network became usable
            reconnect,        // the user asked to reconnect after `replaced`
        };
        Kind kind = Kind::enable;
        QString deviceId;
        MCPRemoteProtocol::GoodbyeReason reason = MCPRemoteProtocol::GoodbyeReason::revoked;
        int code = 0;

        static Event welcome(QString deviceId) { return {Kind::welcome, std::move(deviceId), {}, 0}; }
        static Event goodbye(MCPRemoteProtocol::GoodbyeReason reason) { return {Kind::goodbye, {}, reason, 0}; }
        static Event closed(int code) { return {Kind::closed, {}, {}, code}; }
        static Event of(Kind kind) { return {kind, {}, {}, 0}; }
        bool operator==(const Event&) const = default;
    };

    struct Effect {
        enum class Kind {
            scheduleReconnect,    // close the socket; after `delay`, send `retry`
            connect,              // open a new socket and send "hello"
            stop,                 // close the socket and stop watching for wake and network changes
            clearAccount,         // forget the relay registration
            reportReplaced,       // tell the user another connection took over this computer's link
            reportUpdateRequired, // tell the app (once per refusal) that the relay wants a newer version
        };
        Kind kind = Kind::connect;
        std::chrono::milliseconds delay{0}; // scheduleReconnect only

        static Effect scheduleReconnect(std::chrono::milliseconds delay) { return {Kind::scheduleReconnect, delay}; }
        static Effect of(Kind kind) { return {kind, std::chrono::milliseconds(0)}; }
        bool operator==(const Effect&) const = default;
    };

    static constexpr std::chrono::seconds baseDelay{1};
    static constexpr std::chrono::seconds maxDelay{60};
    static constexpr double jitter = 0.2;
    static constexpr std::chrono::seconds replacedWindow{600};
    static constexpr std::chrono::seconds updateRetryDelay{21600};

    // `random` gives the jitter (default: uniform in [-1, 1]); `now` the time (default: the system clock).
    explicit MCPRemoteSession(Random random = {}, Now now = {});

    const Phase& phase() const { return m_phase; }
    bool isEnabled() const { return m_enabled; }
    std::int64_t attempt() const { return m_attempt; }
    const std::optional<Clock::time_point>& lastReplacedAt() const { return m_lastReplacedAt; }

    // Applies the event and gives the effects to carry out, in order; none when it does not apply.
    std::vector<Effect> handle(const Event& event);

    // The back-off before try `attempt`: 2^attempt seconds below attempt 6 (a negative attempt counts
    // as 0), 60 s from then on, changed by up to 20 % by `jitter` (clamped to [-1, 1]), at most 60 s,
    // in whole milliseconds rounded half away from zero.
    static std::chrono::milliseconds delay(std::int64_t attempt, double jitter);

private:
    bool isLive() const;
    std::vector<Effect> backOff();
    std::vector<Effect> replacedRule();
    std::vector<Effect> revoke();
    std::vector<Effect> goodbye(MCPRemoteProtocol::GoodbyeReason reason);

    Phase m_phase;
    bool m_enabled = false;
    std::int64_t m_attempt = 0;
    std::optional<Clock::time_point> m_lastReplacedAt;
    Random m_random;
    Now m_now;
};

} // namespace brisko
