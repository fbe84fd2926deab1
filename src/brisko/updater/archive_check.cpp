#include "brisko/updater/archive_check.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>

namespace brisko {

std::optional<QByteArray> ed25519PublicKey(const QString& base64)
{
    const auto decoded = QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 32)
        return std::nullopt;
    return decoded.decoded;
}

Status<UpdateError> checkArchive(const QString& path, qint64 length, const QByteArray& signature,
                                 const QByteArray& publicKey)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(UpdateError{UpdateError::Kind::download, QStringLiteral("The downloaded update couldn't be read.")});
    if (file.size() != length)
        return fail(UpdateError{UpdateError::Kind::badLength,
                                QStringLiteral("The downloaded update isn't the size the update feed gives.")});
    const UpdateError unsigned_{UpdateError::Kind::badSignature,
                                QStringLiteral("The downloaded update isn't signed by the app's maker.")};
    if (signature.size() != 64 || publicKey.size() != 32)
        return fail(unsigned_);

    // Ed25519 signs the whole message in one pass: the archive is mapped rather than streamed.
    const uchar* bytes = length > 0 ? file.map(0, length) : nullptr;
    if (length > 0 && !bytes)
        return fail(UpdateError{UpdateError::Kind::download, QStringLiteral("The downloaded update couldn't be read.")});

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()),
                                    static_cast<size_t>(publicKey.size())),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    static const unsigned char empty = 0;
    const bool verified = key && context
                          && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1
                          && EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                                              static_cast<size_t>(signature.size()), bytes ? bytes : &empty,
                                              static_cast<size_t>(length))
                                 == 1;
    if (!verified)
        return fail(unsigned_);
    return {};
}

} // namespace brisko
