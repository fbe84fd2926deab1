#pragma once
// The app's one MCP hub, made at start and kept for the life of the process. It owns the local socket
// server (running while "mcpEnabled" is on), the relay connector for cloud AI apps, the account
// session, the activity log, the local AI apps the user allowed and the meeting tools that answer
// every call. It asks the user once per local AI app before that app may read meetings, and shows the
// settings what they need: whether the local server runs and why it did not start, the relay's latest
// notice, the allowed apps and whether they were saved, the MCP settings, the user's name and the
// command that starts the bridge.
//
// A main-thread QObject; a signal is sent only on a real change. The socket server calls in from its
// own threads; every call hops to the main thread before it touches the hub.

#include "brisko/account/account_session.h"
#include "brisko/core/keychain.h"
#include "brisko/mcp/mcp_peer.h"
#include "brisko/mcp/mcp_relay_session.h"
#include "brisko/mcp/mcp_server.h"
#include "brisko/mcp/mcp_socket_server.h"
#include "brisko/relay/mcp_activity_log.h"
#include "brisko/relay/mcp_remote_client.h"
#include "nalto/mcp/app_identities.h"
#include "nalto/mcp/local_client_approvals.h"
#include "nalto/mcp/tool_dispatch.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class SessionStore;

namespace objectstore {
class Container;
}

class SearchIndexClient;
namespace platform {
class UserDefaults;
}
namespace platform::notifications {
class NotificationCenter;
}

class MCPService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(QString userName READ userName WRITE setUserName NOTIFY userNameChanged)
    Q_PROPERTY(bool mcpEnabled READ mcpEnabled WRITE setMcpEnabled NOTIFY mcpEnabledChanged)
    Q_PROPERTY(bool mcpCorrectionsEnabled READ mcpCorrectionsEnabled WRITE setMcpCorrectionsEnabled
                   NOTIFY mcpCorrectionsEnabledChanged)
    Q_PROPERTY(bool mcpAttachmentsEnabled READ mcpAttachmentsEnabled WRITE setMcpAttachmentsEnabled
                   NOTIFY mcpAttachmentsEnabledChanged)

public:
    using Client = brisko::MCPPeer::Client;
    // Asks the user whether the app may read meetings; `answer` is called once, later or at once.
    using Question = std::function<void(const QString& name, const QString& path, std::function<void(bool)> answer)>;

    // What the hub is made with: the app's identities unless changed (tests point them at loopback).
    // The relay's and the account's are the app's once appSetup has read them from the defaults.
    struct Setup {
        SessionStore* store = nullptr;
        objectstore::Container* container = nullptr; // the store's; the meeting tools read over it
        SearchIndexClient* searchIndex = nullptr; // none: searches read the store
        platform::UserDefaults* defaults = nullptr;
        brisko::WebAuthenticator* authenticator = nullptr;
        QNetworkAccessManager* network = nullptr;
        // Where relay notices are posted; none: they are only shown in the settings.
        platform::notifications::NotificationCenter* notifications = nullptr;
        // The question to the user; none: an app not allowed yet is refused without asking.
        Question question;
        // Opens the sealed attachments the tools read; empty: no key is found.
        KeySource::Provider attachmentKey;

        brisko::MCPServerIdentity server = AppIdentities::server();
        brisko::MCPServer mcpServer = AppIdentities::mcpServer();
        brisko::RelayIdentity relay;
        brisko::RelayTexts relayTexts;
        brisko::AccountIdentity account;
        brisko::MCPPeerOptions peer;
        brisko::MCPRemoteClientOptions remote;
        brisko::AccountSessionOptions accountOptions;
        // The device-token store of the relay and the account; none: the relay identity's keyring item.
        std::optional<brisko::MCPDeviceTokenStore> tokens;
        // The keyring service of the allowed apps: the server identity's app id.
        QString approvalsService = AppIdentities::server().appId;
        // How long a call waits on an open question before it is answered that the user has yet to
        // answer: short of the bridge's own wait, after which the AI app would hear that Nalto is down.
        std::chrono::milliseconds questionWait = std::chrono::seconds(brisko::MCPRelay::appTimeoutSeconds - 5);
    };
    static Setup appSetup(SessionStore& store, objectstore::Container& container,
                          SearchIndexClient* searchIndex,
                          platform::UserDefaults& defaults, brisko::WebAuthenticator& authenticator,
                          QNetworkAccessManager& network);

    explicit MCPService(Setup setup, QObject* parent = nullptr);
    ~MCPService() override;

    // Applies "mcpEnabled" to both transports: the local socket server runs exactly while it is on,
    // and the relay link while it is on and the connector is switched on and registered.
    void refresh();

    // Whether the local AI app may use the tools: allowed before, refused earlier in this run, or the
    // user's answer to one question per app (connections arriving meanwhile wait for that answer).
    // An app that could not be identified is asked every time and never remembered as allowed.
    void approve(const Client& client, bool identified, std::function<void(bool allowed)> done);
    // Withdraws an allowed app and saves the list; it is asked about again on its next connection.
    void removeLocalClient(const Client& client);

    // The line sent to an app that may not read meetings; empty for a notification or an unreadable line.
    // It tells how the user allows the app: by answering the approval question when there is one to ask,
    // else through the keyring item of allowed apps.
    static QByteArray refusalLine(const QByteArray& request, const QString& clientName, bool canAsk);
    // The line sent while the question about the app is still open; empty for a notification or an
    // unreadable line. The question stays: the user's answer counts for the app's next call.
    static QByteArray waitingLine(const QByteArray& request, const QString& clientName);
    // The client that stands for a caller whose app could not be told.
    static Client unknownClient();

    // What the AI app's configuration runs to reach the app, quoted for a POSIX shell.
    struct Launch {
        QString executable;               // this program, resolved at start
        std::optional<QString> appImage;  // $APPIMAGE inside an AppImage
        std::optional<QString> flatpakId; // $FLATPAK_ID inside a Flatpak
        static Launch current();
    };
    static QString bridgeCommandLine(const Launch& launch);
    QString bridgeCommandLine() const;
    static QString shellQuoted(const QString& text);

    bool isRunning() const { return m_isRunning; }
    const std::optional<QString>& startError() const { return m_startError; }
    const std::optional<QString>& relayNotice() const { return m_relayNotice; }
    // The allowed apps as far as this run knows them (the keyring's list may still be unread).
    const QList<Client>& localClients() const { return m_localClients.clients; }
    // Whether the keyring's list of allowed apps has been read in this run.
    bool approvalsLoaded() const { return m_approvalsLoaded; }
    // Why the allowed apps could not be saved (or read before saving); none after a good save.
    const std::optional<QString>& approvalsError() const { return m_approvalsError; }
    // Apps removed in this run whose removal the keyring does not hold yet.
    QList<Client> unsavedRemovals() const;
    // Local calls that wait on an open question about their app.
    int callsAwaitingAnswer() const;

    QString userName() const;
    void setUserName(const QString& name);
    bool mcpEnabled() const;
    // Stores the switch; the settings then call refresh().
    void setMcpEnabled(bool enabled);
    bool mcpCorrectionsEnabled() const;
    void setMcpCorrectionsEnabled(bool enabled);
    bool mcpAttachmentsEnabled() const;
    void setMcpAttachmentsEnabled(bool enabled);

    brisko::MCPActivityLog& activityLog() { return *m_activityLog; }
    brisko::MCPRemoteClient& remote() { return *m_remote; }
    brisko::AccountSession& account() { return *m_account; }
    ToolDispatch& tools() { return *m_tools; }
    const brisko::MCPSocketServer* server() const { return m_server.get(); }

    // One local request line from an admitted peer, on the main thread: approval, the tools, the
    // activity entry and its log line, then the reply. A call still waiting on the question about its
    // app after `questionWait` is answered that the user has yet to answer.
    void handleLocal(const QByteArray& line, const std::optional<Client>& client, brisko::MCPSocketServer::Reply reply);

signals:
    void isRunningChanged();
    void startErrorChanged();
    void relayNoticeChanged();
    // Each notice of the remote connector, once it is the current notice (repeated texts included).
    void relayNoticeReceived(const QString& text);
    void localClientsChanged();
    void approvalsErrorChanged();
    void userNameChanged();
    void mcpEnabledChanged();
    void mcpCorrectionsEnabledChanged();
    void mcpAttachmentsEnabledChanged();

private:
    struct Change {
        bool allowed = false;
        Client client;
    };

    void setRunning(bool running);
    void setStartError(const std::optional<QString>& error);
    void setRelayNotice(const std::optional<QString>& notice);
    void setApprovalsError(const std::optional<QString>& error);
    void setLocalClients(const LocalClientApprovals& list);

    void answered(const QString& key, const Client& client, bool identified, bool allowed);
    // Reads the keyring's list when no read has succeeded yet, then replays this run's changes on it.
    bool loadApprovals();
    void changeApprovals(const Change& change);
    void saveApprovals();

    void relayEvent(const brisko::MCPRemoteEvent& event);
    void relayNoticeArrived(const QString& text);
    void storeAccountName();

    Setup m_setup;
    brisko::Keychain m_approvals;
    const QLoggingCategory& m_log;

    bool m_isRunning = false;
    std::optional<QString> m_startError;
    std::optional<QString> m_relayNotice;

    std::unique_ptr<brisko::MCPRemoteClient> m_remote;
    std::unique_ptr<brisko::AccountSession> m_account;
    std::unique_ptr<brisko::MCPActivityLog> m_activityLog;
    std::unique_ptr<ToolDispatch> m_tools;
    std::unique_ptr<brisko::MCPSocketServer> m_server;

    LocalClientApprovals m_localClients;
    bool m_approvalsLoaded = false;
    QList<Change> m_unsaved; // this run's changes since the last good save, in order
    std::optional<QString> m_approvalsError;
    QSet<QString> m_refusedClients;
    QHash<QString, QList<std::function<void(bool)>>> m_pendingApprovals;
};
