#pragma once
// The one object that holds this computer's account state. It signs the computer in through a browser
// sign-in with PKCE, exchanges the code for a registration (a device token, a user id and a device
// id) and, when the account is active on another computer, holds a prompt until the user agrees to
// move it here. The device token also authorises the relay link, so the relay is paused while the
// registration changes and told when the token may have changed.
//
// A main-thread QObject: every operation starts on the main thread, and `isWorking` is set before the
// first suspension, so two operations never interleave. A signal is sent only on a real change.
//
// The keyring has three answers for the token: the token, none, or unavailable (locked, unreachable).
// Only a definite none counts as "no token": an unavailable keyring keeps the cached profile at
// start-up, makes refresh and the refused-token rule change nothing, and fails an operation that needs
// the token with `keychain`.
//
// Linking a second provider, sign-out and deletion take the same guard. Re-authentication has none
// of its own (link runs it before it takes the guard); link therefore looks at the guard and the
// stored token again afterwards, and never goes on beside another operation or on a token that has
// changed meanwhile.

#include "brisko/account/account_api.h"
#include "brisko/account/account_identity.h"
#include "brisko/account/account_results.h"
#include "brisko/account/sign_in_request.h"
#include "brisko/account/web_authenticator.h"
#include "brisko/relay/mcp_remote_account.h"
#include "brisko/relay/relay_token_observer.h"

#include <QCoroTask>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace brisko {

struct AccountSessionOptions {
    AccountAPIOptions api;              // TLS and time-out of the service requests
    RandomSource random = platform::posix::systemRandom; // the secrets of each browser sign-in
    // This computer's hardware hash, made afresh at each call; none when it cannot be made. Empty: the
    // salted hash of the app-specific machine id.
    std::function<std::optional<QString>()> hardwareHash;
};

class AccountSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    // Not cached: every read asks the keyring, again after every change of `revision`.
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY revisionChanged)
public:
    using Failure = AccountFailure;
    template <typename T>
    using Outcome = QCoro::Task<Result<T, Failure>>;
    using Options = AccountSessionOptions;

    // The cached profile is restored at once, without signals, when it belongs to the stored
    // registration. `authenticator` and `network` must outlive the session; `log` is the MCP log.
    AccountSession(AccountIdentity identity, MCPRemoteAccount relayAccount, WebAuthenticator& authenticator,
                   QNetworkAccessManager& network, const QLoggingCategory& log, Options options = {},
                   QObject* parent = nullptr);
    ~AccountSession() override;

    // Keeps the relay connector weakly, replacing any earlier one.
    template <typename Relay>
        requires std::derived_from<Relay, QObject> && std::derived_from<Relay, RelayTokenObserver>
    void attachRelay(Relay* relay)
    {
        m_relayObject = relay;
        m_relay = relay;
    }

    const std::optional<AccountAPI::Profile>& profile() const { return m_profile; }
    const std::optional<MovePrompt>& pendingMove() const { return m_pendingMove; }
    bool isWorking() const { return m_working; }
    int revision() const { return m_revision; }
    bool isSignedIn() const;

    const AccountIdentity& identity() const { return m_identity; }
    const MCPRemoteAccount& relayAccount() const { return m_relayAccount; }
    // The account web site: the identity's, unless the relay account points at another service.
    QUrl accountURL() const;
    // A fresh client for one operation.
    AccountAPI api() const;

    // A browser sign-in with `provider`, then the exchange of its code.
    Outcome<SignInResult> signIn(AccountProvider provider);
    // Repeats the pending exchange with the move allowed; the number of requests the move dropped.
    Outcome<int> confirmMove();
    // Reads the account with the stored token and stores its profile; never fails.
    QCoro::Task<> refresh();
    // Sets the profile and keeps or removes its stored JSON.
    void storeProfile(const std::optional<AccountAPI::Profile>& profile);
    // Forgets the registration and the profile on this computer. The relay is not told.
    void forgetAccount();

    // Adds a second sign-in provider to the signed-in account, after a re-authentication with the
    // account's own provider. `cancelled` when the user closed either browser step.
    Outcome<LinkResult> link(AccountProvider provider);
    // Proves again in the browser who is signed in, with `provider` or, when none is given, the provider
    // of the profile's first sign-in. Takes no guard: its caller does.
    Outcome<ReauthProof> reauthenticate(std::optional<AccountProvider> provider = std::nullopt);
    // Drops a pending move and its sign-in code; nothing is sent.
    void cancelMove();
    // Ends this computer's registration on the service, then forgets it here. A refused token counts
    // as signed out; any other failure keeps the sign-in.
    Outcome<std::monostate> signOut();
    // Deletes the account on the service, then forgets it here, as sign-out does.
    Outcome<std::monostate> deleteAccount();

    // "<defaultsPrefix>.account.profile"
    QString profileKey() const;

signals:
    void profileChanged();
    void pendingMoveChanged();
    void isWorkingChanged();
    void revisionChanged();

private:
    struct Pending {
        QString code;
        QString verifier;
    };

    Outcome<SignInResult> finishSignIn(QString code, QString verifier, bool move);
    // The browser step of a link or a re-authentication on `page`: the callback's outcome for `host`.
    Outcome<SignInRequest::Outcome> browserStep(QUrl page, const SignInRequest& request, QString host);
    // Link's steps once the guard is taken: the second provider's browser sign-in and its finish.
    Outcome<LinkResult> linkSteps(AccountProvider provider, QString token, ReauthProof proof);
    // Sign-out (`wholeAccount` false) and deletion: the request that ends the registration or the
    // account on the service, then the local forget.
    Outcome<std::monostate> endRegistration(bool wholeAccount);
    // The failure of a service request that refused `token` or failed otherwise.
    Failure serviceFailure(const AccountAPI::Failure& failure, const QString& token);
    // The stored token for an operation that needs one: `keychain` when the keyring cannot be read, a
    // refused token (`unauthorized`) when it holds none.
    Result<QString, Failure> requiredToken() const;
    // The refused-token rule: forgets the account when the refused token is still the stored one.
    void tokenRefused(const QString& refused);
    // The stored token when the keyring definitely holds one.
    std::optional<QString> storedToken() const;
    RelayTokenObserver* relay() const;
    void relayTokenChanged(bool resume);

    void setProfile(const std::optional<AccountAPI::Profile>& profile);
    void setPendingMove(const std::optional<MovePrompt>& prompt);
    void setWorking(bool working);
    void raiseRevision();

    AccountIdentity m_identity;
    MCPRemoteAccount m_relayAccount;
    WebAuthenticator* m_authenticator;
    QNetworkAccessManager* m_network;
    const QLoggingCategory& m_log;
    Options m_options;

    QPointer<QObject> m_relayObject;
    RelayTokenObserver* m_relay = nullptr;

    std::optional<AccountAPI::Profile> m_profile;
    std::optional<MovePrompt> m_pendingMove;
    std::optional<Pending> m_pending;
    bool m_working = false;
    int m_revision = 0;
};

} // namespace brisko
