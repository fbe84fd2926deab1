#pragma once
// The newest 200 MCP calls and relay connection events of this run, newest first, for the activity
// list of the MCP settings. An entry holds the method, the tool's name, the outcome, the timing and
// the AI app's name, never arguments or results. In memory only; main thread.

#include "brisko/mcp/mcp_client_identity.h"
#include "brisko/relay/mcp_remote_event.h"
#include "brisko/relay/relay_texts.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QUuid>
#include <functional>
#include <optional>
#include <variant>

namespace brisko {

struct MCPActivityEntry {
    enum class Transport { local, remote, queued };
    static QString rawValue(Transport transport);
    static std::optional<Transport> transportFromRaw(const QString& raw);

    struct Call {
        QString method;
        std::optional<QString> tool;
        bool operator==(const Call&) const = default;
    };
    struct Connection {
        QString text;
        bool operator==(const Connection&) const = default;
    };
    using Kind = std::variant<Call, Connection>;

    struct Failed {
        std::optional<QString> reason;
        bool operator==(const Failed&) const = default;
    };
    struct Ok {
        bool operator==(const Ok&) const = default;
    };
    struct Info {
        bool operator==(const Info&) const = default;
    };
    using Outcome = std::variant<Failed, Ok, Info>;

    static constexpr qsizetype errorLimit = 200;

    QUuid id;
    QDateTime date;
    Transport transport = Transport::local;
    Kind kind;
    Outcome outcome;
    std::optional<Seconds> duration;
    std::optional<QString> client;

    bool operator==(const MCPActivityEntry&) const = default;

    // The line shown for the entry.
    QString title() const;

    static std::optional<QString> cleanError(const std::optional<QString>& reason);
    static MCPActivityEntry fromEvent(const MCPRemoteEvent& event, const RelayTexts& texts, const QDateTime& date);
    static MCPActivityEntry fromLocalCall(const QByteArray& request, const QByteArray& response, Seconds duration,
                                          const RelayTexts& texts, const QString& metaKey, const QDateTime& date);
};

class MCPActivityLog : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype limit = 200;

    // A local request handler: request bytes in, the reply given to the callback, possibly later.
    using LocalHandler = std::function<void(const QByteArray& request, std::function<void(const QByteArray&)> reply)>;

    MCPActivityLog(RelayTexts texts, MCPClientIdentity clients, QObject* parent = nullptr);

    const QList<MCPActivityEntry>& entries() const { return m_entries; }
    void setEntries(const QList<MCPActivityEntry>& entries);
    const RelayTexts& texts() const { return m_texts; }
    const MCPClientIdentity& clients() const { return m_clients; }

    void record(const MCPActivityEntry& entry);
    void record(const MCPRemoteEvent& event);

    // A handler that runs the given one and records the call on the main thread, for as long as
    // the log exists; it answers the same either way.
    LocalHandler wrap(LocalHandler handler);

signals:
    void entriesChanged();

private:
    RelayTexts m_texts;
    MCPClientIdentity m_clients;
    QList<MCPActivityEntry> m_entries;
};

} // namespace brisko
