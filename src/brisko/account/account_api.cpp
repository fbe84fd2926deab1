#include "brisko/account/account_api.h"

#include "brisko/core/server_date.h"
#include "brisko/relay/transport_failure.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cmath>
#include <limits>

namespace brisko {

namespace {

using Failure = AccountAPI::Failure;
using Kind = Failure::Kind;
using Reply = AccountAPI::Reply;

// The body as a JSON object; none when it is empty, not JSON or not an object.
std::optional<QJsonObject> jsonObject(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// The number under `key` when it is a whole number an int holds; none otherwise.
std::optional<int> integerMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number != std::trunc(number) || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(number);
}

std::optional<QString> stringMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// An optional text member read strictly: absent or null is none, a string is itself, anything else
// spoils the whole reading.
bool readOptionalString(const QJsonObject& object, const QString& key, std::optional<QString>& into)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        into.reset();
        return true;
    }
    if (!value.isString())
        return false;
    into = value.toString();
    return true;
}

// An optional date member read strictly: absent or null is none; text that is no service date spoils
// the whole reading.
bool readOptionalDate(const QJsonObject& object, const QString& key, std::optional<QDateTime>& into)
{
    std::optional<QString> text;
    if (!readOptionalString(object, key, text))
        return false;
    into = text ? parseServerDate(*text) : std::nullopt;
    return !text || into.has_value();
}

std::optional<AccountAPI::Identity> identity(const QJsonValue& element)
{
    if (!element.isObject())
        return std::nullopt;
    const QJsonObject object = element.toObject();
    AccountAPI::Identity identity;
    const std::optional<QString> provider = stringMember(object, QStringLiteral("provider"));
    if (!provider || !readOptionalString(object, QStringLiteral("email"), identity.email)
        || !readOptionalString(object, QStringLiteral("hd"), identity.hd))
        return std::nullopt;
    identity.provider = *provider;
    return identity;
}

std::optional<AccountAPI::Device> device(const QJsonValue& element)
{
    if (!element.isObject())
        return std::nullopt;
    const QJsonObject object = element.toObject();
    const std::optional<QString> deviceId = stringMember(object, QStringLiteral("deviceId"));
    const std::optional<QString> name = stringMember(object, QStringLiteral("name"));
    AccountAPI::Device device;
    if (!deviceId || !name || !readOptionalDate(object, QStringLiteral("lastSeenAt"), device.lastSeenAt))
        return std::nullopt;
    device.deviceId = *deviceId;
    device.name = *name;
    return device;
}

// The failure every operation but the session request reads from a status: none for 2xx.
std::optional<Failure> failure(const Reply& reply)
{
    if (reply.status >= 200 && reply.status <= 299)
        return std::nullopt;
    if (reply.status == 401)
        return Failure::of(Kind::unauthorized);
    if (reply.status == 429)
        return Failure::of(Kind::rateLimited);
    const std::optional<QJsonObject> object = jsonObject(reply.body);
    return Failure::rejected(reply.status, object ? stringMember(*object, QStringLiteral("error")) : std::nullopt);
}

Result<AccountAPI::SessionResult, Failure> sessionResult(const Reply& reply)
{
    const std::optional<QJsonObject> object = jsonObject(reply.body);
    const std::optional<QString> error = object ? stringMember(*object, QStringLiteral("error")) : std::nullopt;
    if (reply.status == 200) {
        if (!object)
            return fail(Failure::of(Kind::invalidResponse));
        const std::optional<QString> userId = stringMember(*object, QStringLiteral("userId"));
        const std::optional<QString> deviceId = stringMember(*object, QStringLiteral("deviceId"));
        const std::optional<QString> deviceToken = stringMember(*object, QStringLiteral("deviceToken"));
        if (!userId || !deviceId || !deviceToken)
            return fail(Failure::of(Kind::invalidResponse));
        return AccountAPI::SessionResult(AccountAPI::Session{
            {*userId, *deviceId, *deviceToken}, integerMember(*object, QStringLiteral("discarded")).value_or(0)});
    }
    if (reply.status == 409) {
        const QJsonValue active = object ? object->value(QLatin1String("activeDevice")) : QJsonValue();
        const std::optional<QString> name =
            active.isObject() ? stringMember(active.toObject(), QStringLiteral("name")) : std::nullopt;
        if (!name)
            return fail(Failure::of(Kind::invalidResponse));
        // A date that does not parse is no date here: the prompt only shows it.
        const std::optional<QString> lastSeen = stringMember(active.toObject(), QStringLiteral("lastSeenAt"));
        return AccountAPI::SessionResult(AccountAPI::ActiveElsewhere{
            {*name, lastSeen ? parseServerDate(*lastSeen) : std::nullopt},
            integerMember(*object, QStringLiteral("queued")).value_or(0)});
    }
    if (reply.status == 400 && error == u"invalid_code")
        return fail(Failure::of(Kind::invalidCode));
    if (reply.status == 429 && error == u"move_limit")
        return fail(Failure::of(Kind::moveLimit));
    if (std::optional<Failure> mapped = failure(reply))
        return fail(std::move(*mapped));
    // A success other than 200 is not the answer this request expects.
    return fail(Failure::of(Kind::invalidResponse));
}

Result<AccountAPI::AccountReply, Failure> accountReply(const Reply& reply)
{
    if (std::optional<Failure> mapped = failure(reply))
        return fail(std::move(*mapped));
    const std::optional<QJsonObject> object = jsonObject(reply.body);
    if (!object)
        return fail(Failure::of(Kind::invalidResponse));
    std::optional<AccountAPI::Profile> profile = AccountAPI::Profile::fromJson(*object);
    std::optional<AccountAPI::Device> thisDevice = device(object->value(QLatin1String("device")));
    if (!profile || !thisDevice)
        return fail(Failure::of(Kind::invalidResponse));
    return AccountAPI::AccountReply{std::move(*profile), std::move(*thisDevice)};
}

Result<QString, Failure> linkStatus(const Reply& reply)
{
    if (std::optional<Failure> mapped = failure(reply))
        return fail(std::move(*mapped));
    const std::optional<QJsonObject> object = jsonObject(reply.body);
    const std::optional<QString> status = object ? stringMember(*object, QStringLiteral("status")) : std::nullopt;
    if (!status)
        return fail(Failure::of(Kind::invalidResponse));
    return *status;
}

Result<std::monostate, Failure> completion(const Reply& reply)
{
    if (std::optional<Failure> mapped = failure(reply))
        return fail(std::move(*mapped));
    return std::monostate{};
}

// Awaits the reply of one request and reads it.
template <typename T>
AccountAPI::Outcome<T> reading(AccountAPI::Outcome<Reply> sent, Result<T, Failure> (*read)(const Reply&))
{
    Result<Reply, Failure> reply = co_await sent;
    if (!reply)
        co_return Result<T, Failure>(fail(reply.error()));
    co_return read(*reply);
}

// Awaits the reply of a start request and reads its page address, judged against the hosts of `api`.
AccountAPI::Outcome<QUrl> pageReading(AccountAPI api, AccountAPI::Outcome<Reply> sent)
{
    Result<Reply, Failure> reply = co_await sent;
    if (!reply)
        co_return Result<QUrl, Failure>(fail(reply.error()));
    if (std::optional<Failure> mapped = failure(*reply))
        co_return Result<QUrl, Failure>(fail(std::move(*mapped)));
    const std::optional<QJsonObject> object = jsonObject(reply->body);
    const std::optional<QString> text = object ? stringMember(*object, QStringLiteral("url")) : std::nullopt;
    const QUrl page = text ? QUrl(*text, QUrl::StrictMode) : QUrl();
    if (!page.isValid() || !api.acceptsPage(page))
        co_return Result<QUrl, Failure>(fail(Failure::of(Kind::invalidResponse)));
    co_return page;
}

// The judgement of one finished transfer: its status and body, or why there is none.
Result<Reply, Failure> judge(QNetworkReply& reply)
{
    const Result<int, std::optional<QString>> status = replyStatus(reply);
    if (!status)
        return fail(status.error() ? Failure::network(*status.error()) : Failure::of(Kind::invalidResponse));
    return Reply{*status, reply.readAll()};
}

} // namespace

QJsonObject AccountAPI::Profile::toJson() const
{
    QJsonObject object{{QStringLiteral("userId"), userId}};
    if (email)
        object.insert(QStringLiteral("email"), *email);
    if (name)
        object.insert(QStringLiteral("name"), *name);
    QJsonArray list;
    for (const Identity& identity : identities) {
        QJsonObject entry{{QStringLiteral("provider"), identity.provider}};
        if (identity.email)
            entry.insert(QStringLiteral("email"), *identity.email);
        if (identity.hd)
            entry.insert(QStringLiteral("hd"), *identity.hd);
        list.append(entry);
    }
    object.insert(QStringLiteral("identities"), list);
    return object;
}

std::optional<AccountAPI::Profile> AccountAPI::Profile::fromJson(const QJsonObject& object)
{
    Profile profile;
    const std::optional<QString> userId = stringMember(object, QStringLiteral("userId"));
    const QJsonValue identities = object.value(QLatin1String("identities"));
    if (!userId || !identities.isArray() || !readOptionalString(object, QStringLiteral("email"), profile.email)
        || !readOptionalString(object, QStringLiteral("name"), profile.name))
        return std::nullopt;
    profile.userId = *userId;
    for (const QJsonValue& element : identities.toArray()) {
        std::optional<Identity> entry = identity(element);
        if (!entry)
            return std::nullopt;
        profile.identities.append(std::move(*entry));
    }
    return profile;
}

AccountAPI::AccountAPI(QUrl baseURL, QNetworkAccessManager& session, std::optional<QString> accountHost,
                       Options options)
    : m_baseURL(std::move(baseURL)), m_session(&session), m_accountHost(std::move(accountHost)),
      m_options(std::move(options))
{
}

AccountAPI::Outcome<AccountAPI::Reply> AccountAPI::send(AccountAPI api, QByteArray method, QString path,
                                                        std::optional<QString> token, std::optional<QJsonObject> body)
{
    const Result<QUrl, MCPRemoteAPI::Failure> url = MCPRemoteAPI::address(api.m_baseURL, path);
    if (!url)
        co_return Result<Reply, Failure>(fail(Failure::network(url.error().message)));
    QNetworkRequest request(*url);
    request.setSslConfiguration(api.m_options.tls);
    request.setTransferTimeout(static_cast<int>(api.m_options.timeout.count()));
    if (token)
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    QByteArray bytes;
    if (body) {
        request.setRawHeader("Content-Type", "application/json");
        bytes = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }
    QNetworkReply* reply = body ? api.m_session->sendCustomRequest(request, method, bytes)
                                : api.m_session->sendCustomRequest(request, method);
    if (!reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);
    reply->deleteLater();
    co_return judge(*reply);
}

AccountAPI::Outcome<AccountAPI::SessionResult> AccountAPI::createSession(QString code, QString verifier,
                                                                         QString deviceName, QString hardwareHash,
                                                                         int protocol, bool move) const
{
    const QJsonObject body{
        {QStringLiteral("code"), code},
        {QStringLiteral("code_verifier"), verifier},
        {QStringLiteral("deviceName"), deviceName},
        {QStringLiteral("hardwareHash"), hardwareHash},
        {QStringLiteral("protocol"), protocol},
        {QStringLiteral("move"), move},
    };
    return reading(send(*this, "POST", QStringLiteral("v1/session"), std::nullopt, body), &sessionResult);
}

AccountAPI::Outcome<AccountAPI::AccountReply> AccountAPI::account(QString token) const
{
    return reading(send(*this, "GET", QStringLiteral("v1/account"), std::move(token), std::nullopt), &accountReply);
}

AccountAPI::Outcome<QUrl> AccountAPI::startLink(QString token, AccountProvider provider, QString challenge,
                                                QString state, std::optional<ReauthProof> reauth) const
{
    return startFlow(QStringLiteral("v1/link/start"), std::move(token), provider, std::move(challenge),
                     std::move(state), std::move(reauth));
}

AccountAPI::Outcome<QUrl> AccountAPI::startReauth(QString token, AccountProvider provider, QString challenge,
                                                  QString state) const
{
    return startFlow(QStringLiteral("v1/reauth/start"), std::move(token), provider, std::move(challenge),
                     std::move(state), std::nullopt);
}

AccountAPI::Outcome<QUrl> AccountAPI::startFlow(QString path, QString token, AccountProvider provider,
                                                QString challenge, QString state,
                                                std::optional<ReauthProof> reauth) const
{
    QJsonObject body{
        {QStringLiteral("provider"), AccountProviders::rawValue(provider)},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("state"), state},
    };
    if (reauth)
        body.insert(QStringLiteral("reauth"),
                    QJsonObject{{QStringLiteral("code"), reauth->code}, {QStringLiteral("verifier"), reauth->verifier}});
    return pageReading(*this, send(*this, "POST", path, std::move(token), body));
}

AccountAPI::Outcome<QString> AccountAPI::finishLink(QString token, QString code, QString verifier) const
{
    const QJsonObject body{{QStringLiteral("code"), code}, {QStringLiteral("code_verifier"), verifier}};
    return reading(send(*this, "POST", QStringLiteral("v1/link/finish"), std::move(token), body), &linkStatus);
}

AccountAPI::Outcome<std::monostate> AccountAPI::deleteDevice(QString token) const
{
    return reading(send(*this, "DELETE", QStringLiteral("v1/device"), std::move(token), std::nullopt), &completion);
}

AccountAPI::Outcome<std::monostate> AccountAPI::deleteAccount(QString token) const
{
    return reading(send(*this, "DELETE", QStringLiteral("v1/account"), std::move(token), std::nullopt), &completion);
}

bool AccountAPI::acceptsPage(const QUrl& page) const
{
    if (page.scheme() != m_baseURL.scheme())
        return false;
    const QString host = page.host(QUrl::FullyEncoded);
    if (host.isEmpty())
        return false;
    return host == m_baseURL.host(QUrl::FullyEncoded) || (m_accountHost && host == *m_accountHost);
}

} // namespace brisko
