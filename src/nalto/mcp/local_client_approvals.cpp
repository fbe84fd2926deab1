#include "nalto/mcp/local_client_approvals.h"

#include "platform/keychain/secret_items.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

QString LocalClientApprovals::key(const Client& client)
{
    return client.key().normalized(QString::NormalizationForm_C);
}

brisko::Result<LocalClientApprovals, brisko::KeychainError> LocalClientApprovals::load(const brisko::Keychain& keychain)
{
    const auto read = keychain.read(account);
    if (!read) {
        // Bytes that are not UTF-8 are a damaged item, not an unreadable keyring.
        if (read.error().status == platform::KeychainStatus::decode)
            return LocalClientApprovals{};
        return brisko::fail(read.error());
    }
    if (!read.value())
        return LocalClientApprovals{};
    return decoded(*read.value()).value_or(LocalClientApprovals{});
}

brisko::Status<brisko::KeychainError> LocalClientApprovals::save(const brisko::Keychain& keychain) const
{
    return keychain.save(encoded(), account);
}

void LocalClientApprovals::add(const Client& client)
{
    remove(client);
    clients.append(client);
}

void LocalClientApprovals::remove(const Client& client)
{
    const QString wanted = key(client);
    clients.removeIf([&](const Client& entry) { return key(entry) == wanted; });
}

bool LocalClientApprovals::contains(const Client& client) const
{
    const QString wanted = key(client);
    return std::any_of(clients.cbegin(), clients.cend(), [&](const Client& entry) { return key(entry) == wanted; });
}

QString LocalClientApprovals::encoded() const
{
    QJsonArray array;
    for (const Client& client : clients)
        array.append(client.jsonObject());
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

std::optional<LocalClientApprovals> LocalClientApprovals::decoded(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    LocalClientApprovals list;
    for (const QJsonValue& value : document.array()) {
        // One entry that is not a client spoils the item: it is read as no app allowed.
        std::optional<Client> client = Client::fromJson(value);
        if (!client || !value.isObject())
            return std::nullopt;
        list.clients.append(std::move(*client));
    }
    return list;
}
