#pragma once
// The app's side of every MCP request, whichever transport brought it: the server core answers what
// needs no meeting data, and a "tools/call" is dispatched here by tool name to its handler, whose
// outcome becomes the one response line. One object for the life of the process, used on the main
// thread; it reads the store and the settings afresh at every call. The tools that only read
// meetings read them on a thread of their own, so that a large library never holds the main thread,
// over a context of that thread that keeps its connection between calls but no record, and a store
// that keeps what it worked out only while no other connection wrote to the file; the edits are
// made on the main thread through the app's store.

#include "base/serial_queue.h"
#include "brisko/mcp/mcp_protocol.h"
#include "nalto/mcp/meeting_queries.h"
#include "nalto/mcp/meeting_tool.h"
#include "nalto/files/audio_key.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QTimeZone>
#include <functional>
#include <memory>

class SessionStore;

namespace objectstore {
class Container;
}

class SearchIndexClient;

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
        // Opens the attachments' sealed files; empty: no key is found.
        KeySource::Provider attachmentKey = {};
    };

    // Whose turns a call needs: one meeting with its turns or without them (none when the id did not
    // parse), or every meeting without or with turns.
    struct Segments {
        enum class Kind { only, meetingAlone, none, all };
        Kind kind = Kind::none;
        std::optional<QUuid> id;
        bool operator==(const Segments&) const = default;
    };

    using Reply = std::function<void(const QByteArray& line)>;
    using RequestHandler = std::function<void(const QByteArray& line, Reply reply)>;

    // What a read takes from the settings, read on the main thread before the read is handed on.
    struct ViewSettings {
        QString userName;
        QTimeZone timeZone;
        bool attachmentsEnabled = false;
    };

    // `store` is the app's store over `container`'s main context; the reads open contexts of their
    // own over `container`. `searchIndex` may be null: searches then read the store.
    ToolDispatch(SessionStore& store, objectstore::Container& container,
                 SearchIndexClient* searchIndex, Settings settings, QObject* parent = nullptr);
    ~ToolDispatch() override;

    // One request line in, one response line out through `reply`, always later and on this object's
    // thread, whatever thread calls. Every transport gets this same function; it is safe to call
    // after the object is gone (the reply is then dropped unanswered).
    RequestHandler requestHandler();

    // The whole path of one request line, on the main thread: the server core, then the dispatch.
    // The dictionary tools and the edits answer at once; the other tools once the read thread has
    // read the meetings (the indexed search and get_attachment once their waits end too), and other
    // calls are served meanwhile.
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
    // The done meetings of `store` a call needs; usable on any thread with a store of that thread.
    static MeetingQueries::Outcome<QList<MeetingSnapshot>> snapshots(SessionStore& store, const Segments& segments,
                                                                     std::optional<bool> includeTexts = std::nullopt);
    static MeetingQueries::Outcome<MeetingQueries> queries(SessionStore& store, MeetingTool tool,
                                                           const QJsonObject& arguments, const ViewSettings& settings);
    // The answer of a tool that only reads meetings (list_meetings, get_meeting, get_transcript and
    // search_meetings over the stored texts), on any thread.
    static MeetingQueries::Outcome<QJsonObject> read(SessionStore& store, MeetingTool tool,
                                                     const QJsonObject& arguments, const ViewSettings& settings);
    // list_meetings without a query: the dates' meetings counted in the file, the page's read.
    static MeetingQueries::Outcome<QJsonObject> listPage(SessionStore& store, const MeetingQueries::ListRequest& list,
                                                         const ViewSettings& settings);
    // get_transcript: the meeting without its turns, then the order of its turns and only the page's
    // turns.
    static MeetingQueries::Outcome<QJsonObject> transcriptPage(SessionStore& store, const QJsonObject& arguments,
                                                               const ViewSettings& settings);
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
    ViewSettings viewSettings() const;
    // The dictionary tools, on this thread.
    MeetingQueries::Outcome<QJsonObject> run(MeetingTool tool, const QJsonObject& arguments);
    // Runs `job` on the read thread with the read thread's store (null when the store file could not
    // be opened), then the work it returns on this object's thread, unless the object is gone by
    // then. Reads run one at a time, in the order they were asked for.
    void postRead(std::function<std::function<void()>(SessionStore* store)> job);
    // A read tool's whole answer, made on the read thread.
    void answerFromStore(MeetingTool tool, const QJsonObject& arguments, const QJsonValue& id, const Reply& reply);
    // The four write tools: the corrections gate, the meeting, the checks, then one store edit made
    // by the AI app `client` names.
    MeetingQueries::Outcome<QJsonObject> write(MeetingTool tool, const QJsonObject& arguments,
                                               const std::optional<QString>& client);
    void searchIndexed(const QJsonObject& arguments, const QJsonValue& id, const Reply& reply);
    // The indexed search's part on this thread, once the meetings' metadata has been read.
    void searchIndex(const QJsonObject& arguments, const QJsonValue& id, const Reply& reply,
                     const std::shared_ptr<MeetingQueries>& view, const MeetingQueries::Search& search);
    void readAttachment(const QJsonObject& arguments, const QJsonValue& id, const Reply& reply);
    // Hands a checked attachment request to the attachment reads' thread.
    void postAttachmentRead(const AttachmentReader::Request& request, std::optional<qint64> pageCount,
                            const QJsonValue& id, const Reply& reply);
    static QByteArray attachmentResponse(const QJsonValue& id,
                                         const AttachmentReader::ReadResult<AttachmentReader::Content>& read,
                                         const AttachmentReader::Request& request, std::optional<qint64> pageCount);

    SessionStore& m_store;
    objectstore::Container& m_container;
    SearchIndexClient* m_searchIndex;
    Settings m_settings;
    AttachmentRead m_read;
    // Every attachment read, from every AI app, runs here one at a time; made on first use.
    std::unique_ptr<SerialQueue> m_attachmentReads;
    // The read thread's connection to the store file and the store over it, kept from read to read
    // and used on that thread only (ReadSession in tool_dispatch.cpp).
    struct ReadSession;
    std::shared_ptr<ReadSession> m_readSession;
    // The meetings' reads; made on first use, and gone first, so that no read outlives the object.
    std::unique_ptr<SerialQueue> m_reads;
};
