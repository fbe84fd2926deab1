#pragma once
// This computer's queue key, kept in the keyring as one item per relay identity: service
// `keychainService`, account "<keychainAccountPrefix>.queueKey", the Base64 of the private scalar.

#include "brisko/relay/mcp_queue_crypto.h"
#include "brisko/relay/relay_identity.h"

#include <QLoggingCategory>

#include <optional>

namespace brisko::MCPQueueCrypto {

// The stored key, or a new one stored in its place when there is no item or the stored text is not a
// valid key. None, so that no public key is announced and no queued call is sealed to a key that
// would be lost, when the identity has no queue, when the keyring cannot be read (it may hold the key
// that calls waiting in the queue are sealed to), or when a new key could not be stored (logged to
// `log`). Reads and may write the keyring: call it from one thread.
std::optional<MCPQueueKey> deviceKey(const RelayIdentity& relay, const QLoggingCategory& log);

} // namespace brisko::MCPQueueCrypto
