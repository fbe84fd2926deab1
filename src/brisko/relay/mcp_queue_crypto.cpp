#include "brisko/relay/mcp_queue_crypto.h"

#include "brisko/relay/mcp_remote_protocol.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <array>

namespace brisko {

namespace {

constexpr int scalarSize = 32;
constexpr qsizetype publicKeySize = 65;
constexpr qsizetype headerSize = 1 + publicKeySize;
constexpr int nonceSize = 12;
constexpr int tagSize = 16;
constexpr int contentKeySize = 32;
const char* const curve = "prime256v1";

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PKeyContext = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using BigNumber = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_clear_free>>;
using Group = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP, EC_GROUP_free>>;
using Point = std::unique_ptr<EC_POINT, Deleter<EC_POINT, EC_POINT_free>>;
using ParamBuild = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;
using Kdf = std::unique_ptr<EVP_KDF, Deleter<EVP_KDF, EVP_KDF_free>>;
using KdfContext = std::unique_ptr<EVP_KDF_CTX, Deleter<EVP_KDF_CTX, EVP_KDF_CTX_free>>;
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;

std::shared_ptr<EVP_PKEY> shared(PKey key)
{
    return std::shared_ptr<EVP_PKEY>(key.release(), EVP_PKEY_free);
}

// An EC key from OpenSSL parameters: a key pair when `scalar` is given, else a public key. OpenSSL
// checks that the public point lies on the curve.
PKey fromData(const BIGNUM* scalar, QByteArrayView publicPoint)
{
    ParamBuild build(OSSL_PARAM_BLD_new());
    if (!build || !OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, curve, 0)
        || !OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, publicPoint.data(),
                                             static_cast<size_t>(publicPoint.size()))
        || (scalar && !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar)))
        return nullptr;
    Params params(OSSL_PARAM_BLD_to_param(build.get()));
    PKeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) <= 0
        || EVP_PKEY_fromdata(context.get(), &key, scalar ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        return nullptr;
    return PKey(key);
}

// The public key of the one-time key: exactly the uncompressed form, a point on the curve.
PKey publicKeyFrom(QByteArrayView point)
{
    if (point.size() != publicKeySize || static_cast<quint8>(point[0]) != 0x04)
        return nullptr;
    return fromData(nullptr, point);
}

std::optional<QByteArray> sharedSecret(EVP_PKEY* own, EVP_PKEY* peer)
{
    PKeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr));
    size_t size = 0;
    if (!context || EVP_PKEY_derive_init(context.get()) <= 0 || EVP_PKEY_derive_set_peer(context.get(), peer) <= 0
        || EVP_PKEY_derive(context.get(), nullptr, &size) <= 0)
        return std::nullopt;
    QByteArray secret(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (EVP_PKEY_derive(context.get(), reinterpret_cast<unsigned char*>(secret.data()), &size) <= 0)
        return std::nullopt;
    secret.resize(static_cast<qsizetype>(size));
    return secret;
}

std::optional<QByteArray> contentKey(const QByteArray& secret, const QByteArray& salt, QByteArrayView info)
{
    Kdf kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    KdfContext context(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    if (!context)
        return std::nullopt;
    char digest[] = "SHA256";
    // OpenSSL takes the buffers as non-const but only reads them.
    QByteArray infoBytes = info.toByteArray();
    QByteArray key = secret;
    QByteArray saltBytes = salt;
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, key.data(), static_cast<size_t>(key.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, saltBytes.data(), static_cast<size_t>(saltBytes.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, infoBytes.data(), static_cast<size_t>(infoBytes.size())),
        OSSL_PARAM_construct_end(),
    };
    QByteArray out(contentKeySize, Qt::Uninitialized);
    if (EVP_KDF_derive(context.get(), reinterpret_cast<unsigned char*>(out.data()), contentKeySize, params) <= 0)
        return std::nullopt;
    return out;
}

std::optional<QByteArray> openBox(const QByteArray& key, QByteArrayView header, QByteArrayView box)
{
    if (box.size() < nonceSize + tagSize)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(box.data());
    const int cipherSize = static_cast<int>(box.size()) - nonceSize - tagSize;
    CipherContext context(EVP_CIPHER_CTX_new());
    int written = 0;
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) != 1
        || EVP_DecryptInit_ex(context.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                              bytes)
               != 1
        || EVP_DecryptUpdate(context.get(), nullptr, &written, reinterpret_cast<const unsigned char*>(header.data()),
                             static_cast<int>(header.size()))
               != 1)
        return std::nullopt;
    // One byte more than the content, so that empty content still has a buffer to point at.
    QByteArray plain(cipherSize + 1, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    int total = 0;
    if (cipherSize > 0) {
        if (EVP_DecryptUpdate(context.get(), out, &written, bytes + nonceSize, cipherSize) != 1)
            return std::nullopt;
        total = written;
    }
    std::array<unsigned char, tagSize> tag{};
    std::copy(bytes + nonceSize + cipherSize, bytes + box.size(), tag.begin());
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) != 1
        || EVP_DecryptFinal_ex(context.get(), out + total, &written) != 1)
        return std::nullopt;
    plain.resize(total + written);
    return plain;
}

} // namespace

std::optional<MCPQueueKey> MCPQueueKey::generate()
{
    PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key)
        return std::nullopt;
    return MCPQueueKey(shared(std::move(key)));
}

std::optional<MCPQueueKey> MCPQueueKey::fromBase64(QStringView base64)
{
    // Strict: only the one text that encodes the bytes, with its fill, is taken.
    const QByteArray text = base64.toLatin1();
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != scalarSize || decoded.decoded.toBase64() != text
        || QString::fromLatin1(text) != base64)
        return std::nullopt;

    BigNumber scalar(BN_secure_new());
    Group group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    if (!scalar || !group
        || !BN_bin2bn(reinterpret_cast<const unsigned char*>(decoded.decoded.constData()), scalarSize, scalar.get()))
        return std::nullopt;
    // A private key is a number from 1 to the group order less one.
    if (BN_is_zero(scalar.get()) || BN_cmp(scalar.get(), EC_GROUP_get0_order(group.get())) >= 0)
        return std::nullopt;
    Point point(EC_POINT_new(group.get()));
    if (!point || !EC_POINT_mul(group.get(), point.get(), scalar.get(), nullptr, nullptr, nullptr))
        return std::nullopt;
    QByteArray publicPoint(publicKeySize, Qt::Uninitialized);
    if (EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED,
                           reinterpret_cast<unsigned char*>(publicPoint.data()), publicKeySize, nullptr)
        != publicKeySize)
        return std::nullopt;
    PKey key = fromData(scalar.get(), publicPoint);
    if (!key)
        return std::nullopt;
    return MCPQueueKey(shared(std::move(key)));
}

QString MCPQueueKey::base64() const
{
    BIGNUM* raw = nullptr;
    if (!EVP_PKEY_get_bn_param(m_key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw))
        return {};
    BigNumber scalar(raw);
    QByteArray bytes(scalarSize, Qt::Uninitialized);
    if (BN_bn2binpad(scalar.get(), reinterpret_cast<unsigned char*>(bytes.data()), scalarSize) != scalarSize)
        return {};
    const QString text = QString::fromLatin1(bytes.toBase64());
    bytes.fill('\0');
    return text;
}

QByteArray MCPQueueKey::publicKey() const
{
    QByteArray point(publicKeySize, Qt::Uninitialized);
    size_t size = 0;
    if (!EVP_PKEY_get_octet_string_param(m_key.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY,
                                         reinterpret_cast<unsigned char*>(point.data()), publicKeySize, &size)
        || size != publicKeySize)
        return {};
    return point;
}

namespace MCPQueueCrypto {

Result<QByteArray, OpenError> open(QStringView sealed, const MCPQueueKey& key, QByteArrayView info)
{
    const std::optional<QByteArray> bytes = MCPRemoteProtocol::base64URLDecoded(sealed);
    if (!bytes || bytes->size() < minimumSize)
        return fail(OpenError::malformed);
    if (static_cast<quint8>(bytes->at(0)) != version)
        return fail(OpenError::unsupportedVersion);

    const QByteArrayView all(*bytes);
    const QByteArrayView header = all.first(headerSize);
    const QByteArrayView oneTimePoint = all.sliced(1, publicKeySize);
    const PKey oneTime = publicKeyFrom(oneTimePoint);
    if (!oneTime)
        return fail(OpenError::undecryptable);
    const std::optional<QByteArray> secret = sharedSecret(key.handle(), oneTime.get());
    if (!secret)
        return fail(OpenError::undecryptable);
    const std::optional<QByteArray> content = contentKey(*secret, oneTimePoint.toByteArray() + key.publicKey(), info);
    if (!content)
        return fail(OpenError::undecryptable);
    std::optional<QByteArray> plain = openBox(*content, header, all.sliced(headerSize));
    if (!plain)
        return fail(OpenError::undecryptable);
    return std::move(*plain);
}

} // namespace MCPQueueCrypto

} // namespace brisko
