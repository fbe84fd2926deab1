#pragma once
// What the relay connector reports about its link and the calls it carried.

#include <QString>
#include <chrono>
#include <optional>
#include <variant>

namespace brisko {

using Seconds = std::chrono::duration<double>;

namespace MCPRemoteEvents {
struct Connected {
    QString deviceId;
};
struct Disconnected {
    std::optional<int> code; // the WebSocket close code
};
struct Reconnecting {
    int attempt = 0;
    Seconds after{};
};
struct Request {
    QString method;
    std::optional<QString> tool;
    bool ok = false;
    std::optional<QString> error;
    Seconds duration{};
    std::optional<QString> client;
};
struct Delivered {
    QString qid;
    bool ok = false;
    std::optional<QString> error;
    bool replayed = false;
};
struct Paired {
    QString app; // the app label
};
struct Revoked {};
struct ProtocolRejected {};
struct Replaced {};
struct UpdateRequired {};
} // namespace MCPRemoteEvents

using MCPRemoteEvent =
    std::variant<MCPRemoteEvents::Connected, MCPRemoteEvents::Disconnected, MCPRemoteEvents::Reconnecting,
                 MCPRemoteEvents::Request, MCPRemoteEvents::Delivered, MCPRemoteEvents::Paired,
                 MCPRemoteEvents::Revoked, MCPRemoteEvents::ProtocolRejected, MCPRemoteEvents::Replaced,
                 MCPRemoteEvents::UpdateRequired>;

} // namespace brisko
