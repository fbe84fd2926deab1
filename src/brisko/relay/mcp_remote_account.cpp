#include "brisko/relay/mcp_remote_account.h"

#include "brisko/core/text_sanitizer.h"
#include "platform/defaults/user_defaults.h"
#include "platform/host/host_name.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace brisko {

MCPDeviceTokenStore MCPDeviceTokenStore::keychain(const RelayIdentity& relay)
{
    const Keychain keychain(relay.keychainService);
    const QString account = relay.deviceTokenAccount();
    return {
        [keychain, account] { return keychain.readHeld(account); },
        [keychain, account](const QString& token) { return keychain.save(token, account); },
        [keychain, account] { keychain.remove(account); },
    };
}

MCPQueueLedger::MCPQueueLedger(QStringList ids, const QHash<QString, QString>& failures) : m_ids(std::move(ids))
{
    keepNewest();
    for (const QString& id : std::as_const(m_ids))
        if (const auto found = failures.constFind(id); found != failures.constEnd())
            m_failures.insert(id, *found);
}

std::optional<QString> MCPQueueLedger::failure(const QString& id) const
{
    const auto found = m_failures.constFind(id);
    return found == m_failures.constEnd() ? std::nullopt : std::optional<QString>(*found);
}

void MCPQueueLedger::record(const QString& id, const std::optional<QString>& failure)
{
    if (m_ids.contains(id))
        return;
    m_ids.append(id);
    if (failure)
        m_failures.insert(id, *failure);
    keepNewest();
}

void MCPQueueLedger::keepNewest()
{
    while (m_ids.size() > limit)
        m_failures.remove(m_ids.takeFirst());
}

MCPRemoteAccount::MCPRemoteAccount(RelayIdentity relay, platform::UserDefaults& defaults,
                                   std::optional<MCPDeviceTokenStore> tokens, ComputerName computerName)
    : m_relay(std::move(relay))
    , m_defaults(&defaults)
    , m_tokens(tokens ? std::move(*tokens) : MCPDeviceTokenStore::keychain(m_relay))
    , m_computerName(std::move(computerName))
{
}

QString MCPRemoteAccount::key(const char* name) const
{
    return m_relay.defaultsKey(QLatin1String(name));
}

bool MCPRemoteAccount::isEnabled() const
{
    return m_defaults->boolValue(key("enabled"));
}

void MCPRemoteAccount::setEnabled(bool enabled)
{
    m_defaults->set(key("enabled"), enabled);
}

namespace {

void setOptional(platform::UserDefaults& defaults, const QString& key, const std::optional<QString>& value)
{
    if (value)
        defaults.set(key, *value);
    else
        defaults.remove(key);
}

} // namespace

std::optional<QString> MCPRemoteAccount::userId() const
{
    return m_defaults->stringValue(key("userId"));
}

void MCPRemoteAccount::setUserId(const std::optional<QString>& id)
{
    setOptional(*m_defaults, key("userId"), id);
}

std::optional<QString> MCPRemoteAccount::deviceId() const
{
    return m_defaults->stringValue(key("deviceId"));
}

void MCPRemoteAccount::setDeviceId(const std::optional<QString>& id)
{
    setOptional(*m_defaults, key("deviceId"), id);
}

QString MCPRemoteAccount::defaultDeviceName(const ComputerName& computerName)
{
    const QString name = computerName ? computerName().trimmed() : platform::computerName();
    return name.isEmpty() ? QStringLiteral("Computer") : name;
}

QString MCPRemoteAccount::deviceName() const
{
    QString name = m_defaults->stringValue(key("deviceName")).value_or(QString()).trimmed();
    if (name.isEmpty())
        name = defaultDeviceName(m_computerName);
    return firstCharacters(name, deviceNameLimit);
}

void MCPRemoteAccount::setDeviceName(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        m_defaults->remove(key("deviceName"));
    else
        m_defaults->set(key("deviceName"), trimmed);
}

MCPQueueLedger MCPRemoteAccount::ledger() const
{
    // A list the settings file holds as one text reads as a list of that one id. The failures are one
    // JSON object of id to error text beside the ids; anything else there reads as no failures.
    QHash<QString, QString> failures;
    const QJsonObject stored =
        QJsonDocument::fromJson(m_defaults->stringValue(key("appliedQueueFailures")).value_or(QString()).toUtf8()).object();
    for (auto it = stored.begin(); it != stored.end(); ++it)
        if (it.value().isString())
            failures.insert(it.key(), it.value().toString());
    return MCPQueueLedger(m_defaults->value(key("appliedQueueIds")).toStringList(), failures);
}

void MCPRemoteAccount::setLedger(const MCPQueueLedger& ledger)
{
    m_defaults->set(key("appliedQueueIds"), ledger.ids());
    if (ledger.failures().isEmpty()) {
        m_defaults->remove(key("appliedQueueFailures"));
        return;
    }
    QJsonObject failures;
    for (auto it = ledger.failures().begin(); it != ledger.failures().end(); ++it)
        failures.insert(it.key(), it.value());
    m_defaults->set(key("appliedQueueFailures"), QString::fromUtf8(QJsonDocument(failures).toJson(QJsonDocument::Compact)));
}

Result<std::optional<QString>, KeychainError> MCPRemoteAccount::deviceToken() const
{
    return m_tokens.read();
}

bool MCPRemoteAccount::isRegistered() const
{
    const Result<std::optional<QString>, KeychainError> token = deviceToken();
    return !token.ok() || token->has_value();
}

Status<KeychainError> MCPRemoteAccount::save(const MCPRemoteAPI::Registration& registration)
{
    if (Status<KeychainError> saved = m_tokens.save(registration.deviceToken); !saved)
        return saved;
    if (deviceId() != registration.deviceId)
        setLedger(MCPQueueLedger());
    setUserId(registration.userId);
    setDeviceId(registration.deviceId);
    return {};
}

void MCPRemoteAccount::clear()
{
    m_tokens.remove();
    setEnabled(false);
    setUserId(std::nullopt);
    setDeviceId(std::nullopt);
    m_defaults->remove(key("appliedQueueIds"));
    m_defaults->remove(key("appliedQueueFailures"));
}

} // namespace brisko
