#include "brisko/relay/mcp_activity_log.h"

#include "base/raw_value.h"
#include "brisko/core/text_sanitizer.h"
#include "brisko/relay/mcp_remote_calls.h"

#include <QCoreApplication>
#include <QPointer>

#include <chrono>
#include <cmath>

namespace brisko {

namespace {
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;
} // namespace

QString MCPActivityEntry::rawValue(Transport transport)
{
    switch (transport) {
    case Transport::local: return QStringLiteral("local");
    case Transport::remote: return QStringLiteral("remote");
    case Transport::queued: return QStringLiteral("queued");
    }
    return {};
}

std::optional<MCPActivityEntry::Transport> MCPActivityEntry::transportFromRaw(const QString& raw)
{
    return fromRawValue(raw, {Transport::local, Transport::remote, Transport::queued}, rawValue);
}

QString MCPActivityEntry::title() const
{
    if (const auto* call = std::get_if<Call>(&kind))
        return call->tool ? call->method + u' ' + *call->tool : call->method;
    return std::get<Connection>(kind).text;
}

std::optional<QString> MCPActivityEntry::cleanError(const std::optional<QString>& reason)
{
    if (!reason)
        return std::nullopt;
    QString text = reason->trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const qsizetype mark = text.indexOf(QLatin1String(" Got "));
    if (mark >= 0)
        text.truncate(mark);
    return firstCharacters(text, errorLimit);
}

MCPActivityEntry MCPActivityEntry::fromEvent(const MCPRemoteEvent& event, const RelayTexts& texts,
                                             const QDateTime& date)
{
    using namespace MCPRemoteEvents;
    MCPActivityEntry entry;
    entry.id = QUuid::createUuid();
    entry.date = date;
    entry.transport = Transport::remote;
    const auto connection = [&](const QString& text, Outcome outcome) {
        entry.kind = Connection{text};
        entry.outcome = std::move(outcome);
    };
    std::visit(Overloaded{
                   [&](const Connected&) { connection(QStringLiteral("Connected"), Ok{}); },
                   [&](const Disconnected& e) {
                       connection(e.code ? QStringLiteral("Disconnected (close code %1)").arg(*e.code)
                                         : QStringLiteral("Disconnected"),
                                  Info{});
                   },
                   [&](const Reconnecting& e) {
                       // Halves away from zero, as std::round does.
                       const auto seconds = static_cast<long long>(std::round(e.after.count()));
                       connection(QStringLiteral("Reconnect attempt %1 in %2 s").arg(e.attempt).arg(seconds), Info{});
                   },
                   [&](const Request& e) {
                       entry.kind = Call{e.method, e.tool};
                       entry.outcome = e.ok ? Outcome(Ok{}) : Outcome(Failed{cleanError(e.error)});
                       entry.duration = e.duration;
                       entry.client = e.client;
                   },
                   [&](const Delivered& e) {
                       entry.transport = Transport::queued;
                       connection(e.replayed ? QStringLiteral("Queued request already applied")
                                             : QStringLiteral("Queued request delivered"),
                                  e.ok ? Outcome(Ok{}) : Outcome(Failed{cleanError(e.error)}));
                   },
                   [&](const Paired& e) { connection(e.app + QStringLiteral(" connected"), Info{}); },
                   [&](const Revoked&) {
                       connection(QStringLiteral("Revoked by ") + texts.host,
                                  Failed{QStringLiteral("Connect this computer again in ") + texts.settingsPath
                                         + u'.'});
                   },
                   [&](const ProtocolRejected&) {
                       connection(QStringLiteral("Protocol rejected"),
                                  Failed{texts.host + QStringLiteral(" doesn't accept this version of ")
                                         + texts.appName + QStringLiteral(". Update ") + texts.appName + u'.'});
                   },
                   [&](const Replaced&) {
                       connection(QStringLiteral("Signed in elsewhere"),
                                  Failed{QStringLiteral("Another connection used this computer's token. Reconnect in ")
                                         + texts.settingsPath + u'.'});
                   },
                   [&](const UpdateRequired&) {
                       connection(QStringLiteral("Update required"),
                                  Failed{texts.host + QStringLiteral(" no longer serves this version of ")
                                         + texts.appName + QStringLiteral(". Update ") + texts.appName + u'.'});
                   },
               },
               event);
    return entry;
}

MCPActivityEntry MCPActivityEntry::fromLocalCall(const QByteArray& request, const QByteArray& response,
                                                 Seconds duration, const RelayTexts& texts, const QString& metaKey,
                                                 const QDateTime& date)
{
    MCPActivityEntry entry;
    entry.id = QUuid::createUuid();
    entry.date = date;
    entry.transport = Transport::local;
    const MCPRemoteCalls::Description description = MCPRemoteCalls::describe(request);
    entry.kind = Call{description.method, description.tool};
    const MCPRemoteCalls::Outcome judged = MCPRemoteCalls::outcome(response, texts.appName);
    entry.outcome = judged.ok ? Outcome(Ok{}) : Outcome(Failed{cleanError(judged.error)});
    entry.duration = duration;
    entry.client = MCPRemoteCalls::client(request, metaKey);
    return entry;
}

MCPActivityLog::MCPActivityLog(RelayTexts texts, MCPClientIdentity clients, QObject* parent)
    : QObject(parent), m_texts(std::move(texts)), m_clients(std::move(clients))
{
}

void MCPActivityLog::setEntries(const QList<MCPActivityEntry>& entries)
{
    if (entries == m_entries)
        return;
    m_entries = entries;
    emit entriesChanged();
}

void MCPActivityLog::record(const MCPActivityEntry& entry)
{
    m_entries.prepend(entry);
    if (m_entries.size() > limit)
        m_entries.resize(limit);
    emit entriesChanged();
}

void MCPActivityLog::record(const MCPRemoteEvent& event)
{
    record(MCPActivityEntry::fromEvent(event, m_texts, QDateTime::currentDateTime()));
}

MCPActivityLog::LocalHandler MCPActivityLog::wrap(LocalHandler handler)
{
    return [log = QPointer<MCPActivityLog>(this), texts = m_texts, metaKey = m_clients.metaKey,
            handler = std::move(handler)](const QByteArray& request, std::function<void(const QByteArray&)> reply) {
        const auto started = std::chrono::steady_clock::now();
        handler(request, [=, reply = std::move(reply)](const QByteArray& response) {
            const Seconds duration = std::chrono::steady_clock::now() - started;
            const MCPActivityEntry entry = MCPActivityEntry::fromLocalCall(request, response, duration, texts,
                                                                           metaKey, QDateTime::currentDateTime());
            // The pointer is only looked at on the main thread, where the log lives and dies.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [log, entry] {
                    if (log)
                        log->record(entry);
                },
                Qt::QueuedConnection);
            reply(response);
        });
    };
}

} // namespace brisko
