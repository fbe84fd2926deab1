#pragma once
// Opening of queued calls: while this computer is away, the relay side may keep a cloud AI app's call
// sealed to this computer's queue key and hand it over later in a "deliver" message. The queue key is a
// P-256 key-agreement key; its public half travels in "hello". A sealed call is, as unpadded base64url:
//   version (1 byte, 1) · one-time P-256 public key (65 bytes, uncompressed) · AES-GCM nonce (12 bytes)
//   · ciphertext (n ≥ 0 bytes) · tag (16 bytes)
// The content key is HKDF-SHA256 over the ECDH secret of the queue key and the one-time key, salted
// with the one-time public key followed by the queue's public key, with the queue's info; the first 66
// bytes are the associated data of the AES-256-GCM seal. Opening is pure and safe on any thread.

#include "base/result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

struct evp_pkey_st;

namespace brisko {

// One P-256 private key of this computer; copies share the key.
class MCPQueueKey {
public:
    // A new random key; none only when the system's random source fails.
    static std::optional<MCPQueueKey> generate();
    // The key whose private scalar is `base64`: standard Base64 of 32 bytes, "=" fill, nothing else;
    // none for any other text or for a scalar that is not a valid P-256 private key.
    static std::optional<MCPQueueKey> fromBase64(QStringView base64);

    // The stored form: standard Base64 of the 32-byte private scalar.
    QString base64() const;
    // The public half as 65 bytes, uncompressed (0x04, X, Y): what "hello" announces.
    QByteArray publicKey() const;

    evp_pkey_st* handle() const { return m_key.get(); }

private:
    explicit MCPQueueKey(std::shared_ptr<evp_pkey_st> key) : m_key(std::move(key)) {}
    std::shared_ptr<evp_pkey_st> m_key;
};

namespace MCPQueueCrypto {

constexpr quint8 version = 1;
// Version, one-time key, nonce and tag: a sealed call of empty content.
constexpr qsizetype minimumSize = 1 + 65 + 12 + 16;

enum class OpenError {
    malformed,          // not unpadded base64url, or fewer than 94 bytes
    unsupportedVersion, // the first byte is not 1
    undecryptable,      // a one-time key that is no P-256 point, or a seal that does not open
};

// The bytes sealed in `sealed` for `key`, with the queue's HKDF info.
Result<QByteArray, OpenError> open(QStringView sealed, const MCPQueueKey& key, QByteArrayView info);

} // namespace MCPQueueCrypto

} // namespace brisko
