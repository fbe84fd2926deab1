#include "brisko/account/account_session.h"

#include "brisko/account/hardware_hash.h"
#include "platform/defaults/user_defaults.h"

#include <QJsonDocument>

#include <algorithm>

namespace brisko {

namespace {

using APIFailure = AccountAPI::Failure;

} // namespace

AccountSession::AccountSession(AccountIdentity identity, MCPRemoteAccount relayAccount, WebAuthenticator& authenticator,
                               QNetworkAccessManager& network, const QLoggingCategory& log, Options options,
                               QObject* parent)
    : QObject(parent), m_identity(std::move(identity)), m_relayAccount(std::move(relayAccount)),
      m_authenticator(&authenticator), m_network(&network), m_log(log), m_options(std::move(options))
{
    if (!m_options.hardwareHash) {
        m_options.hardwareHash = [salt = m_identity.hardwareSalt] {
            return HardwareHash::hash(salt, HardwareHash::platformUUID());
        };
    }
    // The cached profile counts only while it belongs to the stored registration. A keyring that
    // cannot be read now may well hold the token: only a definite "no token" drops the profile.
    platform::UserDefaults& defaults = m_relayAccount.defaults();
    std::optional<AccountAPI::Profile> cached;
    if (const std::optional<QString> text = defaults.stringValue(profileKey())) {
        const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
        if (document.isObject())
            cached = AccountAPI::Profile::fromJson(document.object());
    }
    const Result<std::optional<QString>, KeychainError> token = m_relayAccount.deviceToken();
    const bool tokenGone = token.ok() && !token->has_value();
    if (cached && m_relayAccount.userId() == cached->userId && !tokenGone)
        m_profile = std::move(cached);
    else
        defaults.remove(profileKey());
}

AccountSession::~AccountSession() = default;

QString AccountSession::profileKey() const
{
    return m_identity.relay.defaultsPrefix + QStringLiteral(".account.profile");
}

bool AccountSession::isSignedIn() const
{
    return m_relayAccount.isRegistered();
}

QUrl AccountSession::accountURL() const
{
    if (m_relayAccount.relay().baseURL == m_identity.relay.baseURL)
        return m_identity.accountURL;
    return m_relayAccount.relay().baseURL;
}

AccountAPI AccountSession::api() const
{
    const QString host = accountURL().host(QUrl::FullyEncoded);
    return AccountAPI(m_relayAccount.relay().baseURL, *m_network,
                      host.isEmpty() ? std::nullopt : std::optional<QString>(host), m_options.api);
}

std::optional<QString> AccountSession::storedToken() const
{
    const Result<std::optional<QString>, KeychainError> token = m_relayAccount.deviceToken();
    if (!token)
        return std::nullopt;
    return *token;
}

RelayTokenObserver* AccountSession::relay() const
{
    return m_relayObject ? m_relay : nullptr;
}

void AccountSession::relayTokenChanged(bool resume)
{
    if (RelayTokenObserver* observer = relay())
        observer->tokenDidChange(resume);
}

AccountSession::Outcome<SignInResult> AccountSession::signIn(AccountProvider provider)
{
    using Done = Result<SignInResult, Failure>;
    if (m_working)
        co_return Done(fail(Failure::of(Failure::Kind::notReady)));
    setWorking(true);
    setPendingMove(std::nullopt);
    m_pending.reset();

    const std::optional<SignInRequest> request = SignInRequest::make(provider, m_options.random);
    if (!request) {
        qCWarning(m_log, "Sign-in stopped: the system gave no random bytes for its secrets");
        setWorking(false);
        co_return Done(fail(Failure::of(Failure::Kind::noRandomBytes)));
    }
    const Result<std::optional<QString>, QString> callback =
        co_await m_authenticator->authenticate(request->url(accountURL()), m_identity.urlScheme);
    if (!callback) {
        setWorking(false);
        co_return Done(fail(Failure::browser(callback.error())));
    }
    if (!callback->has_value()) {
        qCInfo(m_log, "Sign-in closed in the browser step");
        setWorking(false);
        co_return Done(SignInCancelled{});
    }
    const Result<SignInRequest::Outcome, SignInCallbackError> outcome =
        request->outcome(**callback, m_identity.urlScheme, QStringLiteral("signin"));
    if (!outcome) {
        qCWarning(m_log, "Sign-in refused a callback that failed its checks");
        setWorking(false);
        co_return Done(fail(Failure::of(outcome.error())));
    }
    if (outcome->kind != SignInRequest::Outcome::Kind::code) {
        qCInfo(m_log, "Sign-in ended by the sign-in page");
        setWorking(false);
        co_return Done(SignInCancelled{});
    }
    Done result = co_await finishSignIn(outcome->code, request->verifier, false);
    setWorking(false);
    co_return result;
}

AccountSession::Outcome<int> AccountSession::confirmMove()
{
    using Done = Result<int, Failure>;
    if (!m_pending || m_working)
        co_return Done(fail(Failure::of(Failure::Kind::notReady)));
    setWorking(true);
    const Pending pending = *m_pending;
    const Result<SignInResult, Failure> result = co_await finishSignIn(pending.code, pending.verifier, true);
    setWorking(false);
    if (!result)
        co_return Done(fail(result.error()));
    if (const auto* signedIn = std::get_if<SignedIn>(&*result))
        co_return Done(signedIn->discarded);
    // The prompt the answer produced stays.
    co_return Done(fail(Failure::api(APIFailure::of(APIFailure::Kind::invalidResponse))));
}

AccountSession::Outcome<SignInResult> AccountSession::finishSignIn(QString code, QString verifier, bool move)
{
    using Done = Result<SignInResult, Failure>;
    const std::optional<QString> hash = m_options.hardwareHash();
    if (!hash)
        co_return Done(fail(Failure::of(Failure::Kind::noHardwareID)));
    RelayTokenObserver* observer = relay();
    const bool paused = observer && observer->pauseForAccountChange();

    const Result<AccountAPI::SessionResult, APIFailure> answer =
        co_await api().createSession(code, verifier, m_relayAccount.deviceName(), *hash, 2, move);
    if (!answer) {
        if (answer.error().kind != APIFailure::Kind::moveLimit) {
            m_pending.reset();
            setPendingMove(std::nullopt);
        }
        relayTokenChanged(paused);
        co_return Done(fail(Failure::api(answer.error())));
    }
    if (const auto* elsewhere = std::get_if<AccountAPI::ActiveElsewhere>(&*answer)) {
        m_pending = Pending{code, verifier};
        const MovePrompt prompt{elsewhere->activeDevice, elsewhere->queued};
        setPendingMove(prompt);
        relayTokenChanged(paused);
        co_return Done(prompt);
    }
    const AccountAPI::Session session = std::get<AccountAPI::Session>(*answer);
    m_pending.reset();
    setPendingMove(std::nullopt);

    // The registration this one replaces, kept in memory: its device is ended on the service only
    // once the new one is stored here, so a failed save leaves the old one working everywhere.
    const std::optional<QString> oldUserId = m_relayAccount.userId();
    const std::optional<QString> oldToken = storedToken();
    const bool accountChanged = oldUserId && *oldUserId != session.registration.userId && oldToken;

    if (const Status<KeychainError> saved = m_relayAccount.save(session.registration); !saved) {
        qCWarning(m_log, "Sign-in could not store the registration: %s", qUtf8Printable(saved.error().description()));
        relayTokenChanged(paused);
        co_return Done(fail(Failure::of(Failure::Kind::keychain)));
    }
    raiseRevision();
    if (accountChanged) {
        const Result<std::monostate, APIFailure> removed = co_await api().deleteDevice(*oldToken);
        if (!removed)
            qCInfo(m_log, "Ending the previous account's registration on the service failed; the sign-in goes on");
        storeProfile(std::nullopt);
    }
    co_await refresh();
    relayTokenChanged(paused);
    co_return Done(SignedIn{session.discarded});
}

QCoro::Task<> AccountSession::refresh()
{
    const std::optional<QString> token = storedToken();
    if (!token)
        co_return;
    const Result<AccountAPI::AccountReply, APIFailure> reply = co_await api().account(*token);
    if (!reply) {
        if (reply.error().kind == APIFailure::Kind::unauthorized)
            tokenRefused(*token);
        co_return;
    }
    // A reply for a token that is no longer stored belongs to a registration that is gone.
    if (storedToken() != token)
        co_return;
    storeProfile(reply->profile);
}

void AccountSession::tokenRefused(const QString& refused)
{
    if (storedToken() == refused) {
        qCInfo(m_log, "The account service refused this computer's device token; the account is forgotten here");
        forgetAccount();
    }
}

void AccountSession::storeProfile(const std::optional<AccountAPI::Profile>& profile)
{
    setProfile(profile);
    platform::UserDefaults& defaults = m_relayAccount.defaults();
    if (profile)
        defaults.set(profileKey(), QString::fromUtf8(QJsonDocument(profile->toJson()).toJson(QJsonDocument::Compact)));
    else
        defaults.remove(profileKey());
}

void AccountSession::forgetAccount()
{
    m_relayAccount.clear();
    setProfile(std::nullopt);
    m_relayAccount.defaults().remove(profileKey());
    raiseRevision();
}

Result<QString, AccountFailure> AccountSession::requiredToken() const
{
    const Result<std::optional<QString>, KeychainError> token = m_relayAccount.deviceToken();
    if (!token)
        return fail(Failure::of(Failure::Kind::keychain));
    if (!token->has_value())
        return fail(Failure::api(APIFailure::of(APIFailure::Kind::unauthorized)));
    return **token;
}

AccountFailure AccountSession::serviceFailure(const APIFailure& failure, const QString& token)
{
    if (failure.kind == APIFailure::Kind::unauthorized)
        tokenRefused(token);
    return Failure::api(failure);
}

AccountSession::Outcome<SignInRequest::Outcome> AccountSession::browserStep(QUrl page, const SignInRequest& request,
                                                                             QString host)
{
    using Done = Result<SignInRequest::Outcome, Failure>;
    const Result<std::optional<QString>, QString> callback =
        co_await m_authenticator->authenticate(std::move(page), m_identity.urlScheme);
    if (!callback)
        co_return Done(fail(Failure::browser(callback.error())));
    if (!callback->has_value())
        co_return Done(SignInRequest::Outcome{SignInRequest::Outcome::Kind::cancelled, {}});
    const Result<SignInRequest::Outcome, SignInCallbackError> outcome =
        request.outcome(**callback, m_identity.urlScheme, host);
    if (!outcome) {
        qCWarning(m_log, "The account service's page ended with a link that failed its checks");
        co_return Done(fail(Failure::of(outcome.error())));
    }
    co_return Done(*outcome);
}

AccountSession::Outcome<ReauthProof> AccountSession::reauthenticate(std::optional<AccountProvider> provider)
{
    using Done = Result<ReauthProof, Failure>;
    const Result<QString, Failure> token = requiredToken();
    if (!token)
        co_return Done(fail(token.error()));

    AccountProvider chosen = provider.value_or(AccountProvider::apple);
    if (!provider) {
        if (!m_profile)
            co_await refresh();
        // Only the exact service text "google" names Google; everything else, or no profile, is Apple.
        if (m_profile && !m_profile->identities.isEmpty()
            && m_profile->identities.first().provider == AccountProviders::rawValue(AccountProvider::google))
            chosen = AccountProvider::google;
    }

    const std::optional<SignInRequest> request = SignInRequest::make(chosen, m_options.random);
    if (!request) {
        qCWarning(m_log, "Re-authentication stopped: the system gave no random bytes for its secrets");
        co_return Done(fail(Failure::of(Failure::Kind::noRandomBytes)));
    }
    const Result<QUrl, APIFailure> page =
        co_await api().startReauth(*token, chosen, request->challenge(), request->state);
    if (!page)
        co_return Done(fail(serviceFailure(page.error(), *token)));

    const Result<SignInRequest::Outcome, Failure> outcome =
        co_await browserStep(*page, *request, QStringLiteral("reauth"));
    if (!outcome)
        co_return Done(fail(outcome.error()));
    switch (outcome->kind) {
    case SignInRequest::Outcome::Kind::code: break;
    case SignInRequest::Outcome::Kind::wrongAccount:
        qCInfo(m_log, "Re-authentication ended with another account than the one signed in here");
        co_return Done(fail(Failure::of(Failure::Kind::wrongAccount)));
    case SignInRequest::Outcome::Kind::cancelled:
        qCInfo(m_log, "Re-authentication closed in the browser step");
        co_return Done(fail(Failure::of(Failure::Kind::cancelled)));
    }
    co_return Done(ReauthProof{outcome->code, request->verifier});
}

AccountSession::Outcome<LinkResult> AccountSession::link(AccountProvider provider)
{
    using Done = Result<LinkResult, Failure>;
    const Result<QString, Failure> token = requiredToken();
    if (!token)
        co_return Done(fail(token.error()));
    if (m_working)
        co_return Done(fail(Failure::of(Failure::Kind::notReady)));

    const Result<ReauthProof, Failure> proof = co_await reauthenticate(std::nullopt);
    if (!proof) {
        if (proof.error().kind == Failure::Kind::cancelled)
            co_return Done(LinkResult::cancelled);
        co_return Done(fail(proof.error()));
    }
    // The browser was open for a while: another operation may have started meanwhile, or signed this
    // computer out or into another registration. Link never goes on beside it or on a stale token.
    if (m_working)
        co_return Done(fail(Failure::of(Failure::Kind::notReady)));
    const Result<std::optional<QString>, KeychainError> again = m_relayAccount.deviceToken();
    if (!again)
        co_return Done(fail(Failure::of(Failure::Kind::keychain)));
    if (*again != *token) {
        qCInfo(m_log, "Linking stopped: the registration changed during the re-authentication");
        co_return Done(fail(Failure::api(APIFailure::of(APIFailure::Kind::unauthorized))));
    }

    setWorking(true);
    Done result = co_await linkSteps(provider, *token, *proof);
    setWorking(false);
    co_return result;
}

AccountSession::Outcome<LinkResult> AccountSession::linkSteps(AccountProvider provider, QString token,
                                                              ReauthProof proof)
{
    using Done = Result<LinkResult, Failure>;
    const std::optional<SignInRequest> request = SignInRequest::make(provider, m_options.random);
    if (!request) {
        qCWarning(m_log, "Linking stopped: the system gave no random bytes for its secrets");
        co_return Done(fail(Failure::of(Failure::Kind::noRandomBytes)));
    }
    const Result<QUrl, APIFailure> page =
        co_await api().startLink(token, provider, request->challenge(), request->state, std::move(proof));
    if (!page)
        co_return Done(fail(serviceFailure(page.error(), token)));

    const Result<SignInRequest::Outcome, Failure> outcome =
        co_await browserStep(*page, *request, QStringLiteral("link"));
    if (!outcome)
        co_return Done(fail(outcome.error()));
    if (outcome->kind != SignInRequest::Outcome::Kind::code) {
        qCInfo(m_log, "Linking ended in the browser step");
        co_return Done(LinkResult::cancelled);
    }

    const Result<QString, APIFailure> status = co_await api().finishLink(token, outcome->code, request->verifier);
    if (!status)
        co_return Done(fail(serviceFailure(status.error(), token)));
    static const QList<std::pair<QString, LinkResult>> results{
        {QStringLiteral("linked"), LinkResult::linked},
        {QStringLiteral("already"), LinkResult::alreadyLinked},
        {QStringLiteral("in_use"), LinkResult::inUse},
        {QStringLiteral("provider_taken"), LinkResult::providerTaken},
    };
    const auto found = std::find_if(results.begin(), results.end(),
                                    [&](const auto& entry) { return entry.first == *status; });
    if (found == results.end()) {
        qCWarning(m_log, "Linking got a status the app does not know");
        co_return Done(fail(Failure::api(APIFailure::of(APIFailure::Kind::invalidResponse))));
    }
    co_await refresh();
    co_return Done(found->second);
}

void AccountSession::cancelMove()
{
    m_pending.reset();
    setPendingMove(std::nullopt);
}

AccountSession::Outcome<std::monostate> AccountSession::signOut()
{
    return endRegistration(false);
}

AccountSession::Outcome<std::monostate> AccountSession::deleteAccount()
{
    return endRegistration(true);
}

AccountSession::Outcome<std::monostate> AccountSession::endRegistration(bool wholeAccount)
{
    using Done = Result<std::monostate, Failure>;
    const Result<std::optional<QString>, KeychainError> token = m_relayAccount.deviceToken();
    // A keyring that cannot be read now may hold a token that is still valid on the service: forgetting
    // it here would leave that registration alive there with nothing on this computer to end it.
    if (!token) {
        qCWarning(m_log, "Signing out stopped: the keyring could not be read: %s",
                  qUtf8Printable(token.error().description()));
        co_return Done(fail(Failure::of(Failure::Kind::keychain)));
    }
    if (!token->has_value()) {
        forgetAccount();
        co_return Done(std::monostate{});
    }
    if (m_working)
        co_return Done(fail(Failure::of(Failure::Kind::notReady)));
    setWorking(true);

    RelayTokenObserver* observer = relay();
    const bool paused = observer && observer->pauseForAccountChange();
    // A named task: GCC 12 frees the temporary task of a conditional inside co_await while the request's
    // coroutine still finishes.
    const AccountAPI client = api();
    AccountAPI::Outcome<std::monostate> request =
        wholeAccount ? client.deleteAccount(**token) : client.deleteDevice(**token);
    const Result<std::monostate, APIFailure> answer = co_await request;
    if (answer || answer.error().kind == APIFailure::Kind::unauthorized) {
        qCInfo(m_log, wholeAccount ? "The account was deleted; it is forgotten on this computer"
                                   : "This computer was signed out");
        forgetAccount();
        relayTokenChanged(false);
        setWorking(false);
        co_return Done(std::monostate{});
    }
    qCInfo(m_log, wholeAccount ? "Deleting the account failed; this computer stays signed in"
                               : "Signing out failed; this computer stays signed in");
    relayTokenChanged(paused);
    setWorking(false);
    co_return Done(fail(Failure::api(answer.error())));
}

void AccountSession::setProfile(const std::optional<AccountAPI::Profile>& profile)
{
    if (m_profile == profile)
        return;
    m_profile = profile;
    emit profileChanged();
}

void AccountSession::setPendingMove(const std::optional<MovePrompt>& prompt)
{
    if (m_pendingMove == prompt)
        return;
    m_pendingMove = prompt;
    emit pendingMoveChanged();
}

void AccountSession::setWorking(bool working)
{
    if (m_working == working)
        return;
    m_working = working;
    emit isWorkingChanged();
}

void AccountSession::raiseRevision()
{
    ++m_revision;
    emit revisionChanged();
}

} // namespace brisko
