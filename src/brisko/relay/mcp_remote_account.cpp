#include "brisko/relay/mcp_remote_account.h"

#include "brisko/core/text_sanitizer.h"
#include "platform/defaults/user_defaults.h"
#include "platform/host/host_name.h"

namespace brisko {

MCPDeviceTokenStore MCPDeviceTokenStore::keychain(const RelayIdentity& relay)
{
    const Keychain keychain(relay.keychainService);
    const QString account = relay.deviceTokenAccount();
    return {
        [keychain, account] { return keychain.read(account); },
        [keychain, account](const QString& token) { return keychain.save(token, account); },
        [keychain, account] { keychain.remove(account); },
    };
}

MCPQueueLedger::MCPQueueLedger(QStringList ids) : m_ids(std::move(ids))
{
    if (m_ids.size() > limit)
        m_ids.remove(0, m_ids.size() - limit);
}

void MCPQueueLedger::record(const QString& id)
{
    if (m_ids.contains(id))
        return;
    m_ids.append(id);
    if (m_ids.size() > limit)
        m_ids.remove(0, m_ids.size() - limit);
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
    // A list the settings file holds as one text reads as a list of that one id.
    return MCPQueueLedger(m_defaults->value(key("appliedQueueIds")).toStringList());
}

void MCPRemoteAccount::setLedger(const MCPQueueLedger& ledger)
{
    m_defaults->set(key("appliedQueueIds"), ledger.ids());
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
}

} // namespace brisko
