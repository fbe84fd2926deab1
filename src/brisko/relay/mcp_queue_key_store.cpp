#include "brisko/relay/mcp_queue_key_store.h"

#include "brisko/core/keychain.h"

namespace brisko::MCPQueueCrypto {

std::optional<MCPQueueKey> deviceKey(const RelayIdentity& relay, const QLoggingCategory& log)
{
    if (!relay.queue)
        return std::nullopt;
    const Keychain keychain(relay.keychainService);
    const QString account = relay.queueKeyAccount();
    const Result<std::optional<QString>, KeychainError> stored = keychain.read(account);
    if (!stored) {
        qCWarning(log, "Queue key not read: %s", qUtf8Printable(stored.error().description()));
        return std::nullopt;
    }
    if (stored->has_value()) {
        if (std::optional<MCPQueueKey> key = MCPQueueKey::fromBase64(**stored))
            return key;
    }
    std::optional<MCPQueueKey> key = MCPQueueKey::generate();
    if (!key) {
        qCCritical(log, "Queue key not made");
        return std::nullopt;
    }
    if (const Status<KeychainError> saved = keychain.save(key->base64(), account); !saved) {
        qCCritical(log, "Queue key not saved: %s", qUtf8Printable(saved.error().description()));
        return std::nullopt;
    }
    return key;
}

} // namespace brisko::MCPQueueCrypto
