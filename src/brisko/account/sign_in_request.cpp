#include "brisko/account/sign_in_request.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUrlQuery>

#include <cerrno>
#include <vector>

namespace brisko {

namespace {

// The value of the first item named `name` in a query as written ("a=1&b&c="): none when no item has
// that name or the first one has no "=" at all; "c=" has an empty value.
std::optional<QString> queryValue(QStringView query, const QString& name)
{
    for (QStringView item : query.split(u'&')) {
        const qsizetype equals = item.indexOf(u'=');
        const QStringView key = equals < 0 ? item : item.left(equals);
        if (QUrl::fromPercentEncoding(key.toUtf8()) != name)
            continue;
        if (equals < 0)
            return std::nullopt;
        return QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8());
    }
    return std::nullopt;
}

// The host of an address as written, percent-encoding and letter case kept (a parsed URL would fold
// the case); empty when there is none.
QString writtenHost(QStringView text)
{
    const qsizetype start = text.indexOf(u"://");
    if (start < 0)
        return {};
    QStringView authority = text.mid(start + 3);
    const qsizetype end = authority.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (end >= 0)
        authority = authority.left(end);
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0)
        authority = authority.mid(at + 1);
    if (const qsizetype colon = authority.lastIndexOf(u':'); colon >= 0 && !authority.endsWith(u']'))
        authority = authority.left(colon);
    return authority.toString();
}

} // namespace

QString base64URL(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QString> SignInRequest::randomToken(qsizetype byteCount, const RandomSource& random)
{
    std::vector<std::byte> bytes(static_cast<size_t>(byteCount));
    if (!random(bytes))
        return std::nullopt;
    return base64URL(QByteArray(reinterpret_cast<const char*>(bytes.data()), byteCount));
}

std::optional<SignInRequest> SignInRequest::make(AccountProvider provider, const RandomSource& random)
{
    std::optional<QString> verifier = randomToken(32, random);
    if (!verifier)
        return std::nullopt;
    std::optional<QString> state = randomToken(16, random);
    if (!state)
        return std::nullopt;
    return SignInRequest{provider, std::move(*verifier), std::move(*state)};
}

QString SignInRequest::challenge() const
{
    return challenge(verifier);
}

QString SignInRequest::challenge(const QString& verifier)
{
    return base64URL(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

QUrl SignInRequest::url(const QUrl& base) const
{
    QUrl page = base;
    QString path = base.path(QUrl::FullyEncoded);
    if (!path.endsWith(u'/'))
        path += u'/';
    page.setPath(path + QStringLiteral("signin/") + AccountProviders::rawValue(provider), QUrl::TolerantMode);
    QUrlQuery query;
    query.setQueryItems({
        {QStringLiteral("code_challenge"), challenge()},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("state"), state},
    });
    page.setQuery(query);
    return page;
}

Result<SignInRequest::Outcome, SignInRequest::CallbackError>
SignInRequest::outcome(const QString& callback, const QString& scheme, const QString& host) const
{
    const QUrl url(callback, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.scheme().toLower() != scheme.toLower())
        return fail(CallbackError::malformed);
    const QString callbackHost = writtenHost(callback);
    if (callbackHost.isEmpty() || callbackHost != host)
        return fail(CallbackError::malformed);
    if (!url.hasQuery())
        return fail(CallbackError::malformed);
    const QString query = url.query(QUrl::FullyEncoded);
    const std::optional<QString> sentState = queryValue(query, QStringLiteral("state"));
    if (!sentState || !constantTimeEquals(*sentState, state))
        return fail(CallbackError::stateMismatch);
    if (const std::optional<QString> error = queryValue(query, QStringLiteral("error")))
        return Outcome{*error == u"wrong_account" ? Outcome::Kind::wrongAccount : Outcome::Kind::cancelled, {}};
    if (const std::optional<QString> code = queryValue(query, QStringLiteral("code")); code && !code->isEmpty())
        return Outcome{Outcome::Kind::code, *code};
    return fail(CallbackError::malformed);
}

bool SignInRequest::constantTimeEquals(const QString& a, const QString& b)
{
    const QByteArray left = a.toUtf8();
    const QByteArray right = b.toUtf8();
    unsigned difference = static_cast<unsigned>(left.size() ^ right.size());
    const qsizetype longer = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < longer; ++i) {
        const auto l = static_cast<unsigned char>(i < left.size() ? left[i] : 0);
        const auto r = static_cast<unsigned char>(i < right.size() ? right[i] : 0);
        difference |= static_cast<unsigned>(l ^ r);
    }
    return difference == 0;
}

} // namespace brisko
