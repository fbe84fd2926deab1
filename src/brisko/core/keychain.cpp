#include "brisko/core/keychain.h"

#include "platform/keychain/secret_items.h"

#include <QStringDecoder>

namespace brisko {

QString KeychainError::description() const
{
    switch (kind) {
    case Kind::saveFailed:
        return QStringLiteral("Keyring save failed with status: %1").arg(status);
    case Kind::readFailed:
        return QStringLiteral("Keyring read failed with status: %1").arg(status);
    }
    return {};
}

Status<KeychainError> Keychain::save(const QString& value, const QString& account) const
{
    const int32_t status = platform::SecretItems::store(service, account, service, value.toUtf8());
    if (status != platform::KeychainStatus::success)
        return fail(KeychainError{KeychainError::Kind::saveFailed, status});
    return {};
}

namespace {

Result<std::optional<QString>, KeychainError> textOf(const platform::SecretLookup& found)
{
    if (found.status == platform::KeychainStatus::itemNotFound)
        return std::optional<QString>();
    if (found.status != platform::KeychainStatus::success)
        return fail(KeychainError{KeychainError::Kind::readFailed, found.status});
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(found.data);
    if (decoder.hasError())
        return fail(KeychainError{KeychainError::Kind::readFailed, platform::KeychainStatus::decode});
    return std::optional<QString>(std::move(text));
}

} // namespace

Result<std::optional<QString>, KeychainError> Keychain::read(const QString& account) const
{
    return textOf(platform::SecretItems::copy(service, account));
}

Result<std::optional<QString>, KeychainError> Keychain::readHeld(const QString& account) const
{
    return textOf(platform::SecretItems::cachedCopy(service, account));
}

void Keychain::remove(const QString& account) const
{
    (void)platform::SecretItems::remove(service, account);
}

} // namespace brisko
