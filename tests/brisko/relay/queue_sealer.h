#pragma once
// The sealing side of queued calls for the relay tests, as the relay's sealer does it.

#include <QByteArray>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <gtest/gtest.h>

namespace relaytest {

inline QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    EXPECT_EQ(RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), size), 1);
    return bytes;
}

// The sealing side, as the relay's sealer does it: a one-time key, ECDH with this computer's public
// key, HKDF-SHA256 and AES-256-GCM over the 66-byte header. Gives the raw bytes.
inline QByteArray sealBytes(const QByteArray& plain, const QByteArray& devicePublicKey, const QByteArray& hkdfInfo)
{
    EVP_PKEY* oneTime = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    unsigned char oneTimePoint[65];
    size_t pointSize = 0;
    EVP_PKEY_get_octet_string_param(oneTime, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, oneTimePoint, 65, &pointSize);

    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
    OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, devicePublicKey.constData(), 65);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* fromData = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* device = nullptr;
    EVP_PKEY_fromdata_init(fromData);
    EVP_PKEY_fromdata(fromData, &device, EVP_PKEY_PUBLIC_KEY, params);

    EVP_PKEY_CTX* derive = EVP_PKEY_CTX_new_from_pkey(nullptr, oneTime, nullptr);
    unsigned char secret[32];
    size_t secretSize = sizeof secret;
    EVP_PKEY_derive_init(derive);
    EVP_PKEY_derive_set_peer(derive, device);
    EVP_PKEY_derive(derive, secret, &secretSize);

    QByteArray salt = QByteArray(reinterpret_cast<const char*>(oneTimePoint), 65) + devicePublicKey;
    QByteArray infoCopy = hkdfInfo;
    char digest[] = "SHA256";
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* kdfContext = EVP_KDF_CTX_new(kdf);
    const OSSL_PARAM kdfParams[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, secret, secretSize),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt.data(), static_cast<size_t>(salt.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, infoCopy.data(), static_cast<size_t>(infoCopy.size())),
        OSSL_PARAM_construct_end(),
    };
    unsigned char contentKey[32];
    EVP_KDF_derive(kdfContext, contentKey, 32, kdfParams);

    QByteArray header = QByteArray(1, '\x01') + QByteArray(reinterpret_cast<const char*>(oneTimePoint), 65);
    const QByteArray nonce = randomBytes(12);
    QByteArray cipher(plain.size() + 1, Qt::Uninitialized);
    unsigned char tag[16];
    int written = 0, total = 0;
    EVP_CIPHER_CTX* gcm = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(gcm, EVP_aes_256_gcm(), nullptr, contentKey,
                       reinterpret_cast<const unsigned char*>(nonce.constData()));
    EVP_EncryptUpdate(gcm, nullptr, &written, reinterpret_cast<const unsigned char*>(header.constData()), 66);
    if (!plain.isEmpty()) {
        EVP_EncryptUpdate(gcm, reinterpret_cast<unsigned char*>(cipher.data()), &written,
                          reinterpret_cast<const unsigned char*>(plain.constData()), static_cast<int>(plain.size()));
        total = written;
    }
    EVP_EncryptFinal_ex(gcm, reinterpret_cast<unsigned char*>(cipher.data()) + total, &written);
    total += written;
    EVP_CIPHER_CTX_ctrl(gcm, EVP_CTRL_GCM_GET_TAG, 16, tag);
    cipher.resize(total);

    EVP_CIPHER_CTX_free(gcm);
    EVP_KDF_CTX_free(kdfContext);
    EVP_KDF_free(kdf);
    EVP_PKEY_CTX_free(derive);
    EVP_PKEY_free(device);
    EVP_PKEY_CTX_free(fromData);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    EVP_PKEY_free(oneTime);
    return header + nonce + cipher + QByteArray(reinterpret_cast<const char*>(tag), 16);
}

} // namespace relaytest
