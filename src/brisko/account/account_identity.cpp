#include "brisko/account/account_identity.h"

#include "base/raw_value.h"

#include <QHashFunctions>

namespace brisko {

namespace AccountProviders {

QString rawValue(AccountProvider provider)
{
    switch (provider) {
    case AccountProvider::apple: return QStringLiteral("apple");
    case AccountProvider::google: return QStringLiteral("google");
    }
    return {};
}

std::optional<AccountProvider> fromRaw(const QString& text)
{
    return fromRawValue(text, allCases, rawValue);
}

QString displayName(AccountProvider provider)
{
    switch (provider) {
    case AccountProvider::apple: return QStringLiteral("Apple");
    case AccountProvider::google: return QStringLiteral("Google");
    }
    return {};
}

QJsonValue toJson(AccountProvider provider)
{
    return rawValue(provider);
}

std::optional<AccountProvider> fromJson(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return fromRaw(value.toString());
}

} // namespace AccountProviders

size_t qHash(AccountProvider provider, size_t seed)
{
    return ::qHash(AccountProviders::rawValue(provider), seed);
}

} // namespace brisko
