#pragma once
// The app's side of every MCP request, whichever transport brought it: the server core answers what
// needs no meeting data, and a "tools/call" is dispatched here by tool name to its handler, whose
// outcome becomes the one response line. One object for the life of the process, used on the main
// thread; it reads the store and the settings afresh at every call and keeps nothing between calls.

#include "base/serial_queue.h"
#include "brisko/mcp/mcp_protocol.h"
#include "nalto/mcp/meeting_queries.h"
#include "nalto/mcp/meeting_tool.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QTimeZone>
#include <functional>
#include <memory>

class SessionStore;

namespace nalto::search {
class SearchIndexClient;
}

class ToolDispatch : public QObject {
    Q_OBJECT

public:
    // What the tools read at call time; every closure is called afresh whenever a tool needs it.
    struct Settings {
        std::function<QString()> userName;
        std::function<QTimeZone()> timeZone;
        std::function<QStringList()> dictionary;
        std::function<void(const QStringList&)> saveDictionary;
        std::function<bool()> correctionsEnabled;
        std::function<bool()> attachmentsEnabled;
    };

    // Whose turns a call needs: one meeting (none when the id did not parse), or every meeting
    // without or with turns.
    struct Segments {
        enum class Kind { only, none, all };
        Kind kind = Kind::none;
        std::optional<QUuid> id;
        bool operator==(const Segments&) const = default;
    };

    using Reply = std::function<void(const QByteArray& line)>;
    using RequestHandler = std::function<void(const QByteArray& line, Reply reply)>;

    // `searchIndex` may be null: searches then read the store.
    ToolDispatch(SessionStore& store, nalto::search::SearchIndexClient* searchIndex, Settings settings,
                 QObject* parent = nullptr);
    ~ToolDispatch() override;

    // One request line in, one response line out through `reply`, always later and on this object's
    // thread, whatever thread calls. Every transport gets this same function; it is safe to call
    // after the object is gone (the reply is then dropped unanswered).
    RequestHandler requestHandler();

    // The whole path of one request line, on the main thread: the server core, then the dispatch.
    // Most tools answer at once; the indexed search and get_attachment answer once their wait ends,
    // and other calls are served meanwhile.
    void respond(const QByteArray& line, Reply reply);
    // A forwarded "tools/call".
    void handle(const brisko::MCPProtocol::Request& request, Reply reply);

    // The attachment read run on the tools' read thread; by default the reader with the recordings key.
    using AttachmentRead =
        std::function<AttachmentReader::ReadResult<AttachmentReader::Content>(const AttachmentReader::Request&)>;
    void setAttachmentRead(AttachmentRead read);

    // How long a search waits for an index that is still being built before it reads the meetings
    // themselves: well below the bridge's 30 seconds, so an AI app never waits in vain.
    static constexpr int indexWaitMs = 15000;

    static Segments segments(MeetingTool tool, const QJsonObject& arguments);
    MeetingQueries::Outcome<QList<MeetingSnapshot>> snapshots(const Segments& segments,
                                                              std::optional<bool> includeTexts = std::nullopt);
    MeetingQueries::Outcome<MeetingQueries> queries(MeetingTool tool, const QJsonObject& arguments);
    // Stable, later start first; equal starts keep their order.
    static void sortNewestFirst(QList<MeetingSnapshot>& meetings);
    static QJsonObject hideOnScreen(QJsonObject details, bool hidden);

    // The text of a tool result: keys sorted, slashes unescaped, compact. Non-finite numbers are
    // written as null; none when the object still cannot be written.
    static std::optional<QString> jsonText(const QJsonObject& object);
    // A handler's outcome as the response line for `id`.
    static QByteArray toolResponse(const QJsonValue& id, const MeetingQueries::Outcome<QJsonObject>& outcome);

    static const QString unwritableResultMessage;
    static const QString unavailableToolMessage;

private:
    MeetingQueries::Outcome<QJsonObject> run(MeetingTool tool, const QJsonObject& arguments);
    // The four write tools: the corrections gate, the meeting, the checks, then one store edit made
    // by the AI app `client` names.
    MeetingQueries::Outcome<QJsonObject> write(MeetingTool tool, const QJsonObject& arguments,
                                               const std::optional<QString>& client);
    void searchIndexed(const QJsonObject& arguments, const QJsonValue& id, const Reply& reply);
    void readAttachment(const QJsonObject& arguments, const QJsonValue& id, const Reply& reply);
    static QByteArray attachmentResponse(const QJsonValue& id,
                                         const AttachmentReader::ReadResult<AttachmentReader::Content>& read,
                                         const AttachmentReader::Request& request, std::optional<qint64> pageCount);

    SessionStore& m_store;
    nalto::search::SearchIndexClient* m_searchIndex;
    Settings m_settings;
    AttachmentRead m_read;
    // Every attachment read, from every AI app, runs here one at a time; made on first use.
    std::unique_ptr<SerialQueue> m_attachmentReads;
};
