#pragma once
// Everything app-specific the relay code needs, in two plain records the app defines: where the relay
// service is, how to speak to it and under which names to keep things on this computer; and the
// settings of sealed queued delivery, whose absence turns that feature off.

#include "base/result.h"
#include "brisko/relay/mcp_remote_api.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace brisko {

struct RelayQueue {
    QByteArray hkdfInfo; // the HKDF info of the sealed-call key derivation; the sealer uses the same bytes
    // The notice shown when a queued call fails: the tool's name when known, and the reason.
    // Callable from any thread.
    std::function<QString(const std::optional<QString>& tool, const QString& reason)> failureMessage;
};

struct RelayIdentity {
    QUrl baseURL;                  // the relay service's base address, for its HTTPS API and its WebSocket
    QString host;                  // the relay service's host name as the user sees it in sentences
    QString subprotocol;           // the WebSocket subprotocol offered when the link opens
    QString defaultsPrefix;        // the first part of every settings key of the relay code
    QString keychainService;       // the keyring service of every item of the relay code
    QString keychainAccountPrefix; // the first part of every keyring account name of the relay code
    std::optional<RelayQueue> queue; // none: no queue key, no public key in "hello", queued calls refused

    // "<defaultsPrefix>.remote.<key>", key one of "enabled", "userId", "deviceId", "deviceName",
    // "appliedQueueIds", "appliedQueueFailures".
    QString defaultsKey(const QString& key) const { return defaultsPrefix + QStringLiteral(".remote.") + key; }
    QString deviceTokenAccount() const { return keychainAccountPrefix + QStringLiteral(".deviceToken"); }
    QString queueKeyAccount() const { return keychainAccountPrefix + QStringLiteral(".queueKey"); }

    // The WebSocket address: "v1/device/ws" below the base, "ws" only for a plain http base on a
    // loopback host (tests) and "wss" for every other base, so the device token that opens the link
    // never travels in the clear.
    QUrl webSocketURL() const;
};

} // namespace brisko
