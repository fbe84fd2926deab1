#pragma once
// The MCP server core: answers every method that needs no meeting data from two records the app
// hands over (its identity and its catalogue), forwards "tools/call" and drops notifications. It is
// a plain value without state between calls, so the stdio bridge and the running app share it.

#include "brisko/mcp/mcp_protocol.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QString>
#include <QUrl>
#include <functional>

namespace brisko {

// Every name, path and text of the local server, as the app defines them.
struct MCPServerIdentity {
    QString appName;          // in the bridge's failure texts and the socket-in-use error
    QString serverName;       // "name" of "serverInfo"; prefix of the bridge's diagnostic lines
    QString serverVersion;    // "version" of "serverInfo"
    QString appId; // the log category is this followed by ".MCP"
    QUrl socketURL;           // the local socket file
    QString clientMetaKey;    // key under params "_meta" naming the calling AI app
    QString settingsPath;     // where in the app MCP is turned on
    bool hasSettingsWindow = true; // false while the app has none: sentences then name no place in it

    QJsonObject serverInfo() const;
    QString socketPath() const;
    const QLoggingCategory& logger() const;
    QString notRunningMessage() const;
    QString noAnswerMessage() const;
    QByteArray unreachableResponse(const QJsonValue& id) const;
};

struct MCPPrompt {
    struct Argument {
        QString name;
        QString description;
        bool isRequired = false;
    };

    // The largest accepted argument, in user-perceived characters.
    static constexpr qsizetype maxArgumentLength = 500;

    QString name;
    QString title;
    QString description;
    QList<Argument> arguments;
    // Argument values (only non-empty, trimmed ones) to the prompt text; callable from any thread.
    std::function<QString(const QMap<QString, QString>&)> render;

    QJsonObject definition() const;
};

struct MCPCatalog {
    QString instructions;
    QList<QJsonObject> toolDefinitions; // complete MCP tool definitions, sent unchanged and in order
    QList<MCPPrompt> prompts;

    QJsonArray promptDefinitions() const;
    QStringList toolNames() const;
};

class MCPServer {
public:
    struct LocalOutcome {
        enum class Kind { respond, forward, ignore };
        Kind kind = Kind::ignore;
        QByteArray bytes;              // respond: the answer line, without newline
        MCPProtocol::Request request;  // forward: the parsed "tools/call"
    };

    MCPServer(MCPServerIdentity identity, MCPCatalog catalog);

    const MCPServerIdentity& identity() const { return m_identity; }
    const MCPCatalog& catalog() const { return m_catalog; }

    // One received line (without its newline). Never fails: problems are answered as error lines.
    LocalOutcome handleLocal(QByteArrayView line) const;

private:
    QByteArray initializeResult(const MCPProtocol::Request& request) const;
    QByteArray promptResult(const MCPProtocol::Request& request) const;

    MCPServerIdentity m_identity;
    MCPCatalog m_catalog;
    QByteArray m_encodedTools; // the "tools" array as written, made once: the catalogue never changes
};

} // namespace brisko
