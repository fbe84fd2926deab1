#include "nalto/mcp/mcp_service.h"

#include "brisko/mcp/mcp_protocol.h"
#include "brisko/relay/mcp_remote_calls.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QTimeZone>
#include <QUuid>

#include <chrono>
#include <utility>

using brisko::MCPActivityEntry;

namespace {

const QString mcpEnabledKey = AppSettings::Key::mcpEnabled;

} // namespace

MCPService::Setup MCPService::appSetup(SessionStore& store, objectstore::Container& container,
                                       SearchIndexClient* searchIndex,
                                       platform::UserDefaults& defaults, brisko::WebAuthenticator& authenticator,
                                       QNetworkAccessManager& network)
{
    Setup setup;
    setup.store = &store;
    setup.container = &container;
    setup.searchIndex = searchIndex;
    setup.defaults = &defaults;
    setup.authenticator = &authenticator;
    setup.network = &network;
    setup.relay = AppIdentities::relay(defaults);
    setup.relayTexts = AppIdentities::relayTexts(defaults);
    setup.account = AppIdentities::account(defaults);
    return setup;
}

MCPService::MCPService(Setup setup, QObject* parent)
    : QObject(parent)
    , m_setup(std::move(setup))
    , m_approvals(m_setup.approvalsService)
    , m_log(m_setup.server.logger())
{
    platform::UserDefaults& defaults = *m_setup.defaults;

    m_remote = std::make_unique<brisko::MCPRemoteClient>(
        m_setup.mcpServer, m_setup.relay, brisko::MCPRemoteAccount(m_setup.relay, defaults, m_setup.tokens),
        m_setup.remote);
    m_account = std::make_unique<brisko::AccountSession>(
        m_setup.account, brisko::MCPRemoteAccount(m_setup.relay, defaults, m_setup.tokens), *m_setup.authenticator,
        *m_setup.network, m_log, m_setup.accountOptions);
    m_activityLog = std::make_unique<brisko::MCPActivityLog>(m_setup.relayTexts,
                                                             brisko::MCPClientIdentity(m_setup.server.clientMetaKey));

    if (auto loaded = LocalClientApprovals::load(m_approvals)) {
        m_localClients = std::move(loaded.value());
        m_approvalsLoaded = true;
    } else {
        // A locked or unreachable keyring is not "no app allowed": the list stays unread, apps are
        // asked as usual, and nothing is saved over the item until a read succeeds.
        setApprovalsError(QStringLiteral("Couldn't read the allowed MCP apps: ") + loaded.error().description());
        qCWarning(m_log, "%s", qUtf8Printable(*m_approvalsError));
    }

    // The command is worked out now, while this program's own file is surely the one running.
    (void)Launch::current();

    m_tools = std::make_unique<ToolDispatch>(
        *m_setup.store, *m_setup.container, m_setup.searchIndex,
        ToolDispatch::Settings{
            [&defaults] { return AppSettings::userName(defaults); },
            [] { return QTimeZone::systemTimeZone(); },
            [&defaults] { return AppSettings::dictionaryLines(defaults); },
            [&defaults](const QStringList& lines) { AppSettings::saveDictionaryLines(defaults, lines); },
            [&defaults] { return AppSettings::mcpCorrectionsEnabled(defaults); },
            [&defaults] { return AppSettings::mcpAttachmentsEnabled(defaults); },
            m_setup.attachmentKey,
        });

    m_account->attachRelay(m_remote.get());

    QPointer<MCPService> self(this);
    m_remote->setEventSink([self](const brisko::MCPRemoteEvent& event) {
        if (self)
            self->relayEvent(event);
    });
    // Relayed calls need no approval: the relay admits only AI apps the user connected to the account.
    m_remote->configure(
        m_tools->requestHandler(),
        [self](const QString& text) {
            if (self)
                self->relayNoticeArrived(text);
        },
        [self] {
            if (self)
                self->refresh();
        });

    refresh();

    storeAccountName();
    connect(m_account.get(), &brisko::AccountSession::profileChanged, this, [this] {
        storeAccountName();
        // The user's name falls back to the account's.
        emit userNameChanged();
    });

    QMetaObject::invokeMethod(
        this,
        [this] {
            QCoro::connect(m_account->refresh(), this, [] {});
        },
        Qt::QueuedConnection);
}

MCPService::~MCPService()
{
    // The server first: no connection reaches a hub that is half gone.
    m_server.reset();
}

// ---- Transports -----------------------------------------------------------------------------------

void MCPService::refresh()
{
    const bool enabled = mcpEnabled();
    m_remote->setEnabled(enabled && m_remote->isEnabled());

    if (!enabled) {
        if (m_server) {
            m_server->stop();
            m_server.reset();
        }
        setRunning(false);
        setStartError(std::nullopt);
        setRelayNotice(std::nullopt);
        return;
    }
    if (m_server)
        return;

    QPointer<MCPService> self(this);
    auto server = std::make_unique<brisko::MCPSocketServer>(
        m_setup.server, std::nullopt,
        // On the socket server's threads: the caller is told apart there, everything else happens on the
        // main thread, where the hub lives and dies.
        [self, canAsk = bool(m_setup.question)](const QByteArray& line, const brisko::MCPPeer& peer,
                                                 brisko::MCPSocketServer::Reply reply) {
            const std::optional<Client> client = peer.client;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, line, client, canAsk, reply = std::move(reply)]() mutable {
                    if (!self)
                        return reply(refusalLine(line, client.value_or(unknownClient()).name, canAsk));
                    self->handleLocal(line, client, std::move(reply));
                },
                Qt::QueuedConnection);
        },
        brisko::MCPPeerPolicy::sameSigner, m_setup.peer);

    if (const auto started = server->start(); !started) {
        const QString description = started.error().description();
        qCCritical(m_log, "MCP socket failed to start: %s", qUtf8Printable(description));
        setRunning(false);
        setStartError(description);
        MCPActivityEntry entry;
        entry.id = QUuid::createUuid();
        entry.date = QDateTime::currentDateTime();
        entry.transport = MCPActivityEntry::Transport::local;
        entry.kind = MCPActivityEntry::Connection{QStringLiteral("Local socket not started")};
        entry.outcome = MCPActivityEntry::Failed{description};
        m_activityLog->record(entry);
        return;
    }
    m_server = std::move(server);
    setRunning(true);
    setStartError(std::nullopt);
}

void MCPService::handleLocal(const QByteArray& line, const std::optional<Client>& client,
                             brisko::MCPSocketServer::Reply reply)
{
    const Client caller = client.value_or(unknownClient());
    // The request gets one answer: the user's decision, or the waiting line when the question stays
    // open longer than the bridge would wait.
    struct Call {
        brisko::MCPSocketServer::Reply reply;
        bool settled = false;
    };
    auto call = std::make_shared<Call>(Call{std::move(reply)});
    QPointer<MCPService> self(this);
    approve(caller, client.has_value(), [self, line, caller, call](bool allowed) {
        if (std::exchange(call->settled, true))
            return;
        if (!self || !allowed)
            return call->reply(refusalLine(line, caller.name, self && self->m_setup.question));
        const auto started = std::chrono::steady_clock::now();
        self->m_tools->respond(line, [self, line, started, call](const QByteArray& response) {
            const brisko::Seconds duration = std::chrono::steady_clock::now() - started;
            if (self) {
                const MCPActivityEntry entry = MCPActivityEntry::fromLocalCall(
                    line, response, duration, self->m_setup.relayTexts, self->m_setup.server.clientMetaKey,
                    QDateTime::currentDateTime());
                const auto* made = std::get_if<MCPActivityEntry::Call>(&entry.kind);
                const bool ok = !std::holds_alternative<MCPActivityEntry::Failed>(entry.outcome);
                qCInfo(self->m_log, "Local %s %s ok=%d %s", made ? qUtf8Printable(made->method) : "-",
                       made && made->tool ? qUtf8Printable(*made->tool) : "-", ok ? 1 : 0,
                       qUtf8Printable(QString::number(duration.count(), 'f', 6) + QStringLiteral(" seconds")));
                self->m_activityLog->record(entry);
            }
            call->reply(response);
        });
    });
    if (call->settled)
        return;
    QTimer::singleShot(m_setup.questionWait, this, [this, line, caller, call] {
        if (std::exchange(call->settled, true))
            return;
        qCInfo(m_log, "A call from %s was answered while its question is still open", qUtf8Printable(caller.name));
        call->reply(waitingLine(line, caller.name));
    });
}

QByteArray MCPService::refusalLine(const QByteArray& request, const QString& clientName, bool canAsk)
{
    const brisko::MCPProtocol::Message message = brisko::MCPProtocol::parse(request);
    const auto* parsed = std::get_if<brisko::MCPProtocol::Request>(&message);
    if (!parsed)
        return {};
    const QString howToAllow = canAsk
        ? QStringLiteral(" To allow it, quit Nalto and open it again, then answer Allow when Nalto asks.")
        : QStringLiteral(" Nalto can't ask about new apps yet; to allow it, add it to Nalto's allowed apps in the "
                         "keyring (the item \"") + LocalClientApprovals::account + QStringLiteral("\").");
    return brisko::MCPProtocol::toolError(
        parsed->id, QStringLiteral("The Nalto user didn't allow ") + clientName + QStringLiteral(" to read meetings.")
                        + howToAllow);
}

QByteArray MCPService::waitingLine(const QByteArray& request, const QString& clientName)
{
    const brisko::MCPProtocol::Message message = brisko::MCPProtocol::parse(request);
    const auto* parsed = std::get_if<brisko::MCPProtocol::Request>(&message);
    if (!parsed)
        return {};
    return brisko::MCPProtocol::toolError(parsed->id, QStringLiteral("Nalto is waiting for its user to answer whether ")
                                                          + clientName
                                                          + QStringLiteral(" may read meetings. Answer Allow in "
                                                                           "Nalto, then try again."));
}

MCPService::Client MCPService::unknownClient()
{
    return Client{std::nullopt, QStringLiteral("An unknown app"), QStringLiteral("unknown")};
}

// ---- Approvals ------------------------------------------------------------------------------------

void MCPService::approve(const Client& client, bool identified, std::function<void(bool)> done)
{
    // A keyring that was locked at start or at the last save may have been unlocked since: the stored
    // list counts, and what this run changed meanwhile is saved over it now.
    if ((!m_approvalsLoaded || !m_unsaved.isEmpty()) && loadApprovals() && !m_unsaved.isEmpty())
        saveApprovals();
    const QString key = LocalClientApprovals::key(client);
    if (identified && m_localClients.contains(client))
        return done(true);
    if (m_refusedClients.contains(key))
        return done(false);
    if (auto pending = m_pendingApprovals.find(key); pending != m_pendingApprovals.end()) {
        pending->append(std::move(done));
        return;
    }
    m_pendingApprovals.insert(key, {std::move(done)});
    if (!m_setup.question) {
        // Nobody to ask: refused now, asked again once someone can answer.
        for (const auto& waiter : m_pendingApprovals.take(key))
            waiter(false);
        return;
    }
    QPointer<MCPService> self(this);
    auto once = std::make_shared<bool>(false);
    m_setup.question(client.name, client.path, [self, once, key, client, identified](bool allowed) {
        if (std::exchange(*once, true) || !self)
            return;
        self->answered(key, client, identified, allowed);
    });
}

int MCPService::callsAwaitingAnswer() const
{
    int count = 0;
    for (const auto& waiters : m_pendingApprovals)
        count += int(waiters.size());
    return count;
}

void MCPService::answered(const QString& key, const Client& client, bool identified, bool allowed)
{
    const QList<std::function<void(bool)>> waiters = m_pendingApprovals.take(key);
    if (allowed) {
        // An app that could not be told apart is let in this once: an approval kept under "unknown"
        // would admit every other caller that cannot be told apart.
        if (identified)
            changeApprovals({true, client});
    } else {
        m_refusedClients.insert(key);
    }
    for (const auto& waiter : waiters)
        waiter(allowed);
}

void MCPService::removeLocalClient(const Client& client)
{
    changeApprovals({false, client});
}

QList<MCPService::Client> MCPService::unsavedRemovals() const
{
    LocalClientApprovals removed;
    for (const Change& change : m_unsaved) {
        if (change.allowed)
            removed.remove(change.client);
        else
            removed.add(change.client);
    }
    return removed.clients;
}

bool MCPService::loadApprovals()
{
    if (m_approvalsLoaded)
        return true;
    auto loaded = LocalClientApprovals::load(m_approvals);
    if (!loaded) {
        setApprovalsError(QStringLiteral("Couldn't read the allowed MCP apps: ") + loaded.error().description());
        return false;
    }
    LocalClientApprovals merged = std::move(loaded.value());
    for (const Change& change : std::as_const(m_unsaved)) {
        if (change.allowed)
            merged.add(change.client);
        else
            merged.remove(change.client);
    }
    m_approvalsLoaded = true;
    setLocalClients(merged);
    setApprovalsError(std::nullopt);
    return true;
}

void MCPService::changeApprovals(const Change& change)
{
    m_unsaved.append(change);
    LocalClientApprovals list = m_localClients;
    if (change.allowed)
        list.add(change.client);
    else
        list.remove(change.client);
    setLocalClients(list);
    saveApprovals();
}

void MCPService::saveApprovals()
{
    // Never over an item that could not be read: it may hold apps this run does not know of.
    if (!loadApprovals()) {
        qCCritical(m_log, "Couldn't save the allowed MCP apps: %s", qUtf8Printable(m_approvalsError.value_or(QString())));
        return;
    }
    if (const auto saved = m_localClients.save(m_approvals); !saved) {
        const QString description = saved.error().description();
        qCCritical(m_log, "Couldn't save the allowed MCP apps: %s", qUtf8Printable(description));
        setApprovalsError(QStringLiteral("Couldn't save the allowed MCP apps: ") + description);
        return;
    }
    m_unsaved.clear();
    setApprovalsError(std::nullopt);
}

// ---- Relay and account ----------------------------------------------------------------------------

void MCPService::relayEvent(const brisko::MCPRemoteEvent& event)
{
    brisko::MCPRemoteClient::log(event, m_log);
    m_activityLog->record(MCPActivityEntry::fromEvent(event, m_setup.relayTexts, QDateTime::currentDateTime()));
    if (std::holds_alternative<brisko::MCPRemoteEvents::Connected>(event)
        && m_relayNotice == m_setup.relayTexts.replacedNotice())
        setRelayNotice(std::nullopt);
}

void MCPService::relayNoticeArrived(const QString& text)
{
    setRelayNotice(text);
    emit relayNoticeReceived(text);
    if (!m_setup.notifications)
        return;
    platform::notifications::Notice notice;
    notice.identifier = QStringLiteral("relay-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    notice.title = QStringLiteral("Nalto");
    notice.body = text;
    m_setup.notifications->add(notice, [](const std::optional<QString>&) {});
}

void MCPService::storeAccountName()
{
    const auto& profile = m_account->profile();
    AppSettings::setAccountName(*m_setup.defaults, profile ? profile->name : std::nullopt);
}

// ---- Settings -------------------------------------------------------------------------------------

QString MCPService::userName() const
{
    return AppSettings::userName(*m_setup.defaults);
}

void MCPService::setUserName(const QString& name)
{
    const QString before = userName();
    AppSettings::setUserName(*m_setup.defaults, name);
    if (userName() != before)
        emit userNameChanged();
}

bool MCPService::mcpEnabled() const
{
    return AppSettings::mcpEnabled(*m_setup.defaults);
}

void MCPService::setMcpEnabled(bool enabled)
{
    const bool before = mcpEnabled();
    m_setup.defaults->set(mcpEnabledKey, enabled);
    if (before != enabled)
        emit mcpEnabledChanged();
}

bool MCPService::mcpCorrectionsEnabled() const
{
    return AppSettings::mcpCorrectionsEnabled(*m_setup.defaults);
}

void MCPService::setMcpCorrectionsEnabled(bool enabled)
{
    const bool before = mcpCorrectionsEnabled();
    m_setup.defaults->set(QString(AppSettings::Key::mcpCorrectionsEnabled), enabled);
    if (before != enabled)
        emit mcpCorrectionsEnabledChanged();
}

bool MCPService::mcpAttachmentsEnabled() const
{
    return AppSettings::mcpAttachmentsEnabled(*m_setup.defaults);
}

void MCPService::setMcpAttachmentsEnabled(bool enabled)
{
    const bool before = mcpAttachmentsEnabled();
    m_setup.defaults->set(QString(AppSettings::Key::mcpAttachmentsEnabled), enabled);
    if (before != enabled)
        emit mcpAttachmentsEnabledChanged();
}

// ---- Observable fields ----------------------------------------------------------------------------

void MCPService::setRunning(bool running)
{
    if (std::exchange(m_isRunning, running) != running)
        emit isRunningChanged();
}

void MCPService::setStartError(const std::optional<QString>& error)
{
    if (m_startError == error)
        return;
    m_startError = error;
    emit startErrorChanged();
}

void MCPService::setRelayNotice(const std::optional<QString>& notice)
{
    if (m_relayNotice == notice)
        return;
    m_relayNotice = notice;
    emit relayNoticeChanged();
}

void MCPService::setApprovalsError(const std::optional<QString>& error)
{
    if (m_approvalsError == error)
        return;
    m_approvalsError = error;
    emit approvalsErrorChanged();
}

void MCPService::setLocalClients(const LocalClientApprovals& list)
{
    if (m_localClients == list)
        return;
    m_localClients = list;
    emit localClientsChanged();
}

// ---- The bridge command ---------------------------------------------------------------------------

MCPService::Launch MCPService::Launch::current()
{
    // Resolved once, at the first ask: after an update replaces the file, /proc/self/exe reads
    // "(deleted)", while the path the app started from runs the new version.
    static const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    Launch launch;
    launch.executable = executable;
    if (const QString appImage = qEnvironmentVariable("APPIMAGE"); !appImage.isEmpty())
        launch.appImage = appImage;
    if (const QString flatpak = qEnvironmentVariable("FLATPAK_ID"); !flatpak.isEmpty())
        launch.flatpakId = flatpak;
    return launch;
}

QString MCPService::shellQuoted(const QString& text)
{
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QString MCPService::bridgeCommandLine(const Launch& launch)
{
    const QString mcp = QStringLiteral(" --mcp");
    if (launch.flatpakId)
        return QStringLiteral("flatpak run ") + shellQuoted(*launch.flatpakId) + mcp;
    if (launch.appImage)
        return shellQuoted(*launch.appImage) + mcp;
    const QString executable = launch.executable.isEmpty() ? QStringLiteral("/usr/bin/nalto") : launch.executable;
    return shellQuoted(executable) + mcp;
}

QString MCPService::bridgeCommandLine() const
{
    return bridgeCommandLine(Launch::current());
}
