#include "nalto/mcp/tool_dispatch.h"

#include "base/log.h"
#include "brisko/mcp/mcp_client_identity.h"
#include "nalto/dictionary/dictionary_suggestions.h"
#include "nalto/files/audio_key.h"
#include "nalto/mcp/app_identities.h"
#include "nalto/mcp/correction_queries.h"
#include "nalto/search/search_index_client.h"
#include "nalto/store/session_store.h"
#include "platform/objectstore/container.h"

#include <QCoreApplication>

#include <QJsonArray>
#include <QPointer>
#include <algorithm>
#include <utility>
#include <cmath>

using brisko::MCPProtocol::Request;
using ToolError = MeetingQueries::ToolError;

namespace {

// Whether a non-finite number is anywhere in the value.
bool holdsNonFinite(const QJsonValue& value)
{
    if (value.isDouble())
        return !std::isfinite(value.toDouble());
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::any_of(array.begin(), array.end(), [](const QJsonValue& item) { return holdsNonFinite(item); });
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        return std::any_of(object.begin(), object.end(), [](const QJsonValue& item) { return holdsNonFinite(item); });
    }
    return false;
}

// Non-finite numbers become null at every level; a value without any is returned as it is.
QJsonValue writable(const QJsonValue& value)
{
    if (!holdsNonFinite(value))
        return value;
    if (value.isDouble())
        return std::isfinite(value.toDouble()) ? value : QJsonValue(QJsonValue::Null);
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i)
            array[i] = writable(array.at(i));
        return array;
    }
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            *it = writable(it.value());
        return object;
    }
    return value;
}

} // namespace

// The read thread's context and the store over it. The context keeps its connection between reads
// but never a record: every read starts from the file. The store, and with it the summaries'
// currentness it worked out, is made afresh whenever another connection wrote to the file since the
// last read, so what it remembers always rests on the file as it is.
struct ToolDispatch::ReadSession {
    std::unique_ptr<objectstore::Context> context;
    std::unique_ptr<SessionStore> store;
    qint64 fileVersion = 0;

    // The store for the next read; null when the file cannot be opened or read.
    SessionStore* open(objectstore::Container& container)
    {
        if (!context) {
            auto made = container.makeContext();
            if (!made.ok()) {
                qCWarning(Log::storage(), "The meeting tools could not open the store: %s",
                          qUtf8Printable(made.error().description()));
                return nullptr;
            }
            context = std::move(*made);
        }
        const auto version = context->fileVersion();
        if (!version.ok()) {
            qCWarning(Log::storage(), "The meeting tools could not read the store: %s",
                      qUtf8Printable(version.error().description()));
            close();
            return nullptr;
        }
        if (!store || *version != fileVersion)
            store = std::make_unique<SessionStore>(*context);
        fileVersion = *version;
        return store.get();
    }
    // After each read: the records it read go.
    void finish()
    {
        if (context)
            context->forgetRecords();
    }
    void close()
    {
        store.reset();
        context.reset();
    }
};

const QString ToolDispatch::unwritableResultMessage =
    QStringLiteral("Nalto couldn't put its answer into words. Try again.");
const QString ToolDispatch::unavailableToolMessage = QStringLiteral("This tool isn't available in this version of Nalto.");

ToolDispatch::ToolDispatch(SessionStore& store, objectstore::Container& container,
                           SearchIndexClient* searchIndex, Settings settings, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_container(container)
    , m_searchIndex(searchIndex)
    , m_settings(std::move(settings))
    , m_read([key = KeySource::orNone(m_settings.attachmentKey)](const AttachmentReader::Request& request) {
        return AttachmentReader::read(request, key);
    })
    , m_readSession(std::make_shared<ReadSession>())
{
}

ToolDispatch::~ToolDispatch()
{
    // The read thread's connection closes on that thread, after the reads still queued.
    if (m_reads)
        m_reads->post([session = m_readSession] { session->close(); });
}

void ToolDispatch::setAttachmentRead(AttachmentRead read)
{
    m_read = std::move(read);
}

ToolDispatch::RequestHandler ToolDispatch::requestHandler()
{
    return [self = QPointer<ToolDispatch>(this)](const QByteArray& line, Reply reply) {
        // A queued call runs on the object's thread; when the object is gone the call and the reply
        // are dropped, which closes the connection unanswered.
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, line, reply = std::move(reply)] {
                if (self)
                    self->respond(line, reply);
            },
            Qt::QueuedConnection);
    };
}

void ToolDispatch::respond(const QByteArray& line, Reply reply)
{
    using Kind = brisko::MCPServer::LocalOutcome::Kind;
    brisko::MCPServer::LocalOutcome outcome = AppIdentities::mcpServer().handleLocal(line);
    switch (outcome.kind) {
    case Kind::respond:
        reply(outcome.bytes);
        return;
    case Kind::forward:
        handle(outcome.request, std::move(reply));
        return;
    case Kind::ignore:
        break;
    }
    reply(brisko::MCPProtocol::error(QJsonValue(QJsonValue::Null), brisko::MCPProtocol::invalidRequest,
                                     QStringLiteral("Notifications have no response")));
}

void ToolDispatch::handle(const Request& request, Reply reply)
{
    const QJsonValue name = request.params.value(QLatin1String("name"));
    if (!name.isString())
        return reply(brisko::MCPProtocol::error(request.id, brisko::MCPProtocol::invalidParams,
                                                QStringLiteral("Missing tool name")));
    const std::optional<MeetingTool> tool = MeetingTools::fromRaw(name.toString());
    if (!tool)
        return reply(brisko::MCPProtocol::error(request.id, brisko::MCPProtocol::invalidParams,
                                                QStringLiteral("Unknown tool")));
    const QJsonObject arguments = request.params.value(QLatin1String("arguments")).toObject();
    if (*tool == MeetingTool::searchMeetings && m_searchIndex)
        return searchIndexed(arguments, request.id, reply);
    if (*tool == MeetingTool::getAttachment)
        return readAttachment(arguments, request.id, reply);
    switch (*tool) {
    case MeetingTool::listMeetings:
    case MeetingTool::getMeeting:
    case MeetingTool::getTranscript:
    case MeetingTool::searchMeetings:
        return answerFromStore(*tool, arguments, request.id, reply);
    case MeetingTool::renameSpeaker:
    case MeetingTool::correctText:
    case MeetingTool::updateSummary:
    case MeetingTool::updateOnScreen:
        return reply(toolResponse(request.id, write(*tool, arguments,
                                                    brisko::MCPClientIdentity(AppIdentities::clientMetaKey)
                                                        .clientName(request.params))));
    default:
        break;
    }
    reply(toolResponse(request.id, run(*tool, arguments)));
}

ToolDispatch::ViewSettings ToolDispatch::viewSettings() const
{
    return {m_settings.userName(), m_settings.timeZone(), m_settings.attachmentsEnabled()};
}

void ToolDispatch::postRead(std::function<std::function<void()>(SessionStore* store)> job)
{
    if (!m_reads)
        m_reads = std::make_unique<SerialQueue>(QStringLiteral("app.nalto.mcp.reads"));
    m_reads->post([self = QPointer<ToolDispatch>(this), container = &m_container, session = m_readSession,
                   job = std::move(job)] {
        // What the last save wrote, never a record read before.
        std::function<void()> then = job(session->open(*container));
        session->finish();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, then = std::move(then)] {
                if (self && then)
                    then();
            },
            Qt::QueuedConnection);
    });
}

void ToolDispatch::answerFromStore(MeetingTool tool, const QJsonObject& arguments, const QJsonValue& id,
                                   const Reply& reply)
{
    postRead([tool, arguments, id, reply, settings = viewSettings()](SessionStore* store) -> std::function<void()> {
        const QByteArray line = toolResponse(
            id, store ? read(*store, tool, arguments, settings)
                      : MeetingQueries::Outcome<QJsonObject>(ToolError{MeetingQueries::unreadableStoreMessage}));
        return [reply, line] { reply(line); };
    });
}

void ToolDispatch::searchIndexed(const QJsonObject& arguments, const QJsonValue& id, const Reply& once)
{
    // The waits keep their closures beyond the answer (the index wait's timer runs its full time), and
    // a transport's reply holds its connection: the reply is let go the moment it is given.
    const auto reply = [slot = std::make_shared<Reply>(once)](const QByteArray& line) {
        if (Reply answer = std::exchange(*slot, nullptr))
            answer(line);
    };
    const auto parsed = MeetingQueries::search(arguments);
    if (const auto* failure = std::get_if<ToolError>(&parsed))
        return reply(toolResponse(id, *failure));
    // The meetings' metadata only: their texts are searched in the index.
    postRead([self = QPointer<ToolDispatch>(this), arguments, id, reply, settings = viewSettings(),
              search = std::get<MeetingQueries::Search>(parsed)](SessionStore* store) -> std::function<void()> {
        auto meetings = store ? snapshots(*store, {Segments::Kind::none, std::nullopt}, false)
                              : MeetingQueries::Outcome<QList<MeetingSnapshot>>(
                                    ToolError{MeetingQueries::unreadableStoreMessage});
        if (const auto* failure = std::get_if<ToolError>(&meetings))
            return [reply, line = toolResponse(id, *failure)] { reply(line); };
        auto view = std::make_shared<MeetingQueries>();
        view->meetings = std::move(std::get<QList<MeetingSnapshot>>(meetings));
        view->userName = settings.userName;
        view->timeZone = settings.timeZone;
        view->searchesOnScreen = settings.attachmentsEnabled;
        sortNewestFirst(view->meetings);
        return [self, arguments, id, reply, view, search] {
            if (self)
                self->searchIndex(arguments, id, reply, view, search);
        };
    });
}

void ToolDispatch::searchIndex(const QJsonObject& arguments, const QJsonValue& id, const Reply& reply,
                               const std::shared_ptr<MeetingQueries>& view, const MeetingQueries::Search& search)
{
    const auto answer = [view, search](const MeetingQueries::IndexMatches& matches, const QSet<QUuid>& found,
                                       bool searched) {
        const MeetingQueries::SearchPage page = view->searchPage(search, found);
        const QString label = MeetingQueries::userLabel(view->userName);
        QJsonArray objects;
        for (const MeetingSnapshot& m : page.meetings)
            objects.append(view->searchResult(m, search, matches, label));
        return QJsonObject{{"total", qint64(page.total)}, {"matches", objects}, {"transcriptsSearched", searched}};
    };
    // Too short for the index: the metadata alone, at once.
    if (!SearchIndex::matchExpression(search.query))
        return reply(toolResponse(id, answer({}, {}, false)));

    QPointer<ToolDispatch> self(this);
    const auto fromMemory = [self, arguments, id, reply] {
        if (self)
            self->answerFromStore(MeetingTool::searchMeetings, arguments, id, reply);
    };
    m_searchIndex->waitUntilReady(
        [self, view, search, answer, fromMemory, id, reply](bool ready) {
            if (!self)
                return;
            if (!ready)
                return fromMemory();
            // The setting is read again after the wait: turned off meanwhile, nothing on screen is shown.
            if (view->searchesOnScreen && !self->m_settings.attachmentsEnabled()) {
                view->userName = self->m_settings.userName();
                view->timeZone = self->m_settings.timeZone();
                view->searchesOnScreen = false;
            }
            self->m_searchIndex->search(
                search.query, search.range.since, search.range.until, 0, view->searchesOnScreen,
                [self, view, search, answer, fromMemory, id, reply](SearchIndexClient::Matches matches) {
                    if (!self)
                        return;
                    // A search the index could not run is no answer: the meetings themselves are read.
                    if (!matches)
                        return fromMemory();
                    QSet<QUuid> found;
                    for (const SearchIndex::Match& match : *matches)
                        found.insert(match.id);
                    QSet<QUuid> onPage;
                    for (const MeetingSnapshot& m : view->searchPage(search, found).meetings)
                        onPage.insert(m.id);
                    std::vector<SearchIndex::Match> kept;
                    for (SearchIndex::Match& match : *matches)
                        if (onPage.contains(match.id))
                            kept.push_back(std::move(match));
                    self->m_searchIndex->excerpts(
                        std::move(kept), search.query, MeetingQueries::excerptsPerKind,
                        [answer, found, id, reply](std::vector<SearchIndex::Match> fetched) {
                            MeetingQueries::IndexMatches byMeeting;
                            for (SearchIndex::Match& match : fetched)
                                byMeeting.insert(match.id, std::move(match));
                            reply(toolResponse(id, answer(byMeeting, found, true)));
                        });
                });
        },
        indexWaitMs);
}

void ToolDispatch::readAttachment(const QJsonObject& arguments, const QJsonValue& id, const Reply& reply)
{
    if (!m_settings.attachmentsEnabled())
        return reply(toolResponse(id, ToolError{MeetingQueries::attachmentsOffMessage}));
    postRead([self = QPointer<ToolDispatch>(this), arguments, id, reply,
              settings = viewSettings()](SessionStore* store) -> std::function<void()> {
        const auto failed = [&](const ToolError& failure) -> std::function<void()> {
            return [reply, line = toolResponse(id, failure)] { reply(line); };
        };
        if (!store)
            return failed(ToolError{MeetingQueries::unreadableStoreMessage});
        auto view = queries(*store, MeetingTool::getAttachment, arguments, settings);
        if (const auto* failure = std::get_if<ToolError>(&view))
            return failed(*failure);
        const MeetingQueries& queries = std::get<MeetingQueries>(view);
        auto checked = queries.attachmentRequest(arguments);
        if (const auto* failure = std::get_if<ToolError>(&checked))
            return failed(*failure);
        const AttachmentReader::Request request = std::get<AttachmentReader::Request>(checked);
        std::optional<qint64> pageCount;
        for (const MeetingSnapshot& m : queries.meetings)
            for (const MeetingSnapshot::Attachment& a : m.attachments)
                if (m.id == request.session && a.id == request.attachment.id)
                    pageCount = a.pageCount;
        return [self, request, pageCount, id, reply] {
            if (self)
                self->postAttachmentRead(request, pageCount, id, reply);
        };
    });
}

void ToolDispatch::postAttachmentRead(const AttachmentReader::Request& request, std::optional<qint64> pageCount,
                                      const QJsonValue& id, const Reply& reply)
{
    if (!m_attachmentReads)
        m_attachmentReads = std::make_unique<SerialQueue>(QStringLiteral("app.nalto.mcp.attachment-reads"));
    // The read gets the request value and the read function, never the store; the answer line is
    // written there too (an image's is large), and only the line comes back to this thread.
    m_attachmentReads->post([self = QPointer<ToolDispatch>(this), read = m_read, request, pageCount, id, reply] {
        QByteArray line = attachmentResponse(id, read(request), request, pageCount);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, line = std::move(line), reply] {
                if (self)
                    reply(line);
            },
            Qt::QueuedConnection);
    });
}

QByteArray ToolDispatch::attachmentResponse(const QJsonValue& id,
                                            const AttachmentReader::ReadResult<AttachmentReader::Content>& read,
                                            const AttachmentReader::Request& request, std::optional<qint64> pageCount)
{
    using namespace brisko::MCPProtocol;
    if (!read)
        return toolResponse(id, ToolError{MeetingQueries::attachmentErrorText(read.error())});
    const QJsonObject object = MeetingQueries::attachmentResult(*read, request, pageCount);
    const auto* image = std::get_if<AttachmentReader::ImageContent>(&*read);
    if (!image)
        return toolResponse(id, object);
    const std::optional<QString> text = jsonText(object);
    if (!text)
        return result(id, toolResult(unwritableResultMessage, true));
    const QJsonArray content{
        QJsonObject{{"type", "text"}, {"text", *text}},
        QJsonObject{{"type", "image"},
                    {"data", QString::fromLatin1(image->data.toBase64())},
                    {"mimeType", image->mimeType}},
    };
    return result(id, QJsonObject{{"content", content}, {"isError", false}, {"structuredContent", object}});
}

MeetingQueries::Outcome<QJsonObject> ToolDispatch::run(MeetingTool tool, const QJsonObject& arguments)
{
    // A checked change of the dictionary is saved whole; a refused one saves nothing.
    const auto savingDictionary = [&](const auto& change) -> MeetingQueries::Outcome<QJsonObject> {
        if (!change.ok())
            return ToolError{change.error().message};
        m_settings.saveDictionary(change->lines);
        return change->report.toJson();
    };
    switch (tool) {
    case MeetingTool::listDictionary: {
        const QStringList lines = m_settings.dictionary();
        return QJsonObject{{"total", qint64(lines.size())}, {"terms", QJsonArray::fromStringList(lines)}};
    }
    case MeetingTool::addDictionaryTerms:
        return savingDictionary(DictionarySuggestions::addTerms(arguments, m_settings.dictionary()));
    case MeetingTool::removeDictionaryTerms:
        return savingDictionary(DictionarySuggestions::removeTerms(arguments, m_settings.dictionary()));
    default:
        break;
    }
    return ToolError{unavailableToolMessage};
}

MeetingQueries::Outcome<QJsonObject> ToolDispatch::read(SessionStore& store, MeetingTool tool,
                                                        const QJsonObject& arguments, const ViewSettings& settings)
{
    if (tool == MeetingTool::listMeetings) {
        const auto request = MeetingQueries::listRequest(arguments);
        if (const auto* failure = std::get_if<ToolError>(&request))
            return *failure;
        // Without a query, the dates alone choose the meetings: the file counts them and only the
        // page's meetings are read. A query matches names of people and files, so every meeting is read.
        if (const auto& list = std::get<MeetingQueries::ListRequest>(request); !list.query)
            return listPage(store, list, settings);
    }
    // A page of a transcript reads only its own turns, after the order of them all.
    if (tool == MeetingTool::getTranscript)
        return transcriptPage(store, arguments, settings);
    auto view = queries(store, tool, arguments, settings);
    if (const auto* failure = std::get_if<ToolError>(&view))
        return *failure;
    const MeetingQueries& q = std::get<MeetingQueries>(view);
    switch (tool) {
    case MeetingTool::listMeetings:
        return q.listMeetings(arguments);
    case MeetingTool::getMeeting: {
        auto details = q.meetingDetails(arguments);
        if (auto* object = std::get_if<QJsonObject>(&details))
            *object = hideOnScreen(*object, !settings.attachmentsEnabled);
        return details;
    }
    case MeetingTool::searchMeetings:
        return q.searchMeetings(arguments);
    default:
        break;
    }
    return ToolError{unavailableToolMessage};
}

MeetingQueries::Outcome<QJsonObject> ToolDispatch::listPage(SessionStore& store, const MeetingQueries::ListRequest& list,
                                                            const ViewSettings& settings)
{
    auto page = store.reads().finishedSessions(list.range.since, list.range.until, int(list.limit));
    if (!page.ok())
        return ToolError{MeetingQueries::unreadableStoreMessage};
    MeetingQueries view{{}, settings.userName, settings.timeZone, settings.attachmentsEnabled};
    for (const SessionStore::MeetingPtr& meeting : page->meetings)
        if (auto snapshot = MeetingSnapshot::make(meeting, store, false, false))
            view.meetings.append(std::move(*snapshot));
    return view.listAnswer(page->total, list.limit);
}

MeetingQueries::Outcome<QJsonObject> ToolDispatch::transcriptPage(SessionStore& store, const QJsonObject& arguments,
                                                                  const ViewSettings& settings)
{
    MeetingQueries view{{}, settings.userName, settings.timeZone, settings.attachmentsEnabled};
    SessionStore::MeetingPtr meeting;
    if (const auto id = MeetingQueries::meetingId(arguments.value(QLatin1String("id")))) {
        auto one = store.reads().session(*id);
        if (!one.ok())
            return ToolError{MeetingQueries::unreadableStoreMessage};
        if (*one)
            if (auto snapshot = MeetingSnapshot::make(*one, store, false, false)) {
                view.meetings.append(std::move(*snapshot));
                meeting = *one;
            }
    }
    SessionReads::TurnOrder order;
    const MeetingQueries::TurnsByPosition byPosition{
        [&](bool speakers) -> std::optional<QList<MeetingSnapshot::Segment>> {
            auto read = store.reads().turnOrder(meeting, speakers);
            if (!read.ok())
                return std::nullopt;
            order = std::move(*read);
            std::vector<StoredTurn> outline;
            outline.reserve(order.rows.size());
            for (std::size_t i = 0; i < order.rows.size(); ++i)
                outline.push_back({MergedSegment{order.starts[i], order.ends[i],
                                                 speakers ? order.speakers[qsizetype(i)] : QString(), QString(),
                                                 order.tracks[i], std::nullopt, {}},
                                   std::nullopt, std::nullopt});
            return MeetingSnapshot::segmentsOf(outline, meeting->speakerNames());
        },
        [&](int64_t from, int64_t count) -> std::optional<QList<MeetingSnapshot::Segment>> {
            auto read = store.reads().turnsAt(meeting, order, from, count);
            if (!read.ok())
                return std::nullopt;
            return MeetingSnapshot::segmentsOf(*read, meeting->speakerNames());
        }};
    return view.transcript(arguments, byPosition);
}

ToolDispatch::Segments ToolDispatch::segments(MeetingTool tool, const QJsonObject& arguments)
{
    switch (tool) {
    case MeetingTool::listMeetings:
    case MeetingTool::listDictionary:
    case MeetingTool::addDictionaryTerms:
    case MeetingTool::removeDictionaryTerms:
        return {Segments::Kind::none, std::nullopt};
    case MeetingTool::searchMeetings:
        return {Segments::Kind::all, std::nullopt};
    case MeetingTool::getAttachment: // the meeting's files, not what was said
        return {Segments::Kind::meetingAlone, MeetingQueries::meetingId(arguments.value(QLatin1String("id")))};
    default:
        return {Segments::Kind::only, MeetingQueries::meetingId(arguments.value(QLatin1String("id")))};
    }
}

MeetingQueries::Outcome<QList<MeetingSnapshot>> ToolDispatch::snapshots(SessionStore& store, const Segments& segments,
                                                                        std::optional<bool> includeTexts)
{
    const bool texts = includeTexts.value_or(segments.kind == Segments::Kind::only || segments.kind == Segments::Kind::all);
    std::vector<SessionStore::MeetingPtr> stored;
    if (segments.kind == Segments::Kind::only || segments.kind == Segments::Kind::meetingAlone) {
        if (!segments.id)
            return QList<MeetingSnapshot>{};
        auto one = store.reads().session(*segments.id);
        if (!one.ok())
            return ToolError{MeetingQueries::unreadableStoreMessage};
        if (*one)
            stored.push_back(*one);
    } else {
        auto all = store.reads().allSessions();
        if (!all.ok())
            return ToolError{MeetingQueries::unreadableStoreMessage};
        stored = std::move(*all);
    }
    QList<MeetingSnapshot> out;
    out.reserve(qsizetype(stored.size()));
    for (const SessionStore::MeetingPtr& meeting : stored) {
        const bool withSegments = segments.kind == Segments::Kind::all
                                  || (segments.kind == Segments::Kind::only && meeting->id() == segments.id);
        if (auto snapshot = MeetingSnapshot::make(meeting, store, withSegments, texts)) {
            if (segments.kind == Segments::Kind::meetingAlone)
                snapshot->findAttachmentFiles();
            out.append(std::move(*snapshot));
        }
    }
    return out;
}

MeetingQueries::Outcome<MeetingQueries> ToolDispatch::queries(SessionStore& store, MeetingTool tool,
                                                              const QJsonObject& arguments, const ViewSettings& settings)
{
    // A transcript shows neither the summary nor the On screen text, so they are not read (nor the
    // summary checked against the turns).
    auto meetings = snapshots(store, segments(tool, arguments),
                              tool == MeetingTool::getTranscript ? std::optional<bool>(false) : std::nullopt);
    if (const auto* failure = std::get_if<ToolError>(&meetings))
        return *failure;
    MeetingQueries view;
    view.meetings = std::move(std::get<QList<MeetingSnapshot>>(meetings));
    view.userName = settings.userName;
    view.timeZone = settings.timeZone;
    view.searchesOnScreen = settings.attachmentsEnabled;
    sortNewestFirst(view.meetings);
    return view;
}

void ToolDispatch::sortNewestFirst(QList<MeetingSnapshot>& meetings)
{
    std::stable_sort(meetings.begin(), meetings.end(),
                     [](const MeetingSnapshot& a, const MeetingSnapshot& b) { return a.startedAt > b.startedAt; });
}

QJsonObject ToolDispatch::hideOnScreen(QJsonObject details, bool hidden)
{
    if (hidden)
        details.insert(QLatin1String("onScreen"), QJsonValue::Null);
    return details;
}

std::optional<QString> ToolDispatch::jsonText(const QJsonObject& object)
{
    const auto bytes = brisko::MCPProtocol::encodeValue(writable(object));
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(*bytes);
}

QByteArray ToolDispatch::toolResponse(const QJsonValue& id, const MeetingQueries::Outcome<QJsonObject>& outcome)
{
    using namespace brisko::MCPProtocol;
    if (const auto* failure = std::get_if<ToolError>(&outcome))
        return result(id, toolResult(failure->message, true));
    // The text is the object written out, and the structured content the same bytes.
    const auto written = encodeValue(writable(std::get<QJsonObject>(outcome)));
    if (!written)
        return result(id, toolResult(unwritableResultMessage, true));
    return toolResultLine(id, *written);
}

MeetingQueries::Outcome<QJsonObject> ToolDispatch::write(MeetingTool tool, const QJsonObject& arguments,
                                                         const std::optional<QString>& client)
{
    using Queries = CorrectionQueries;
    // Read at every call, first of all: turning corrections on lets the very next call through.
    if (!m_settings.correctionsEnabled())
        return ToolError{Queries::correctionsOffMessage};
    auto view = queries(m_store, tool, arguments, viewSettings());
    if (const auto* failure = std::get_if<ToolError>(&view))
        return *failure;
    auto found = std::get<MeetingQueries>(view).meeting(arguments);
    if (const auto* failure = std::get_if<ToolError>(&found))
        return *failure;
    const Queries checks{std::get<MeetingSnapshot>(found), m_settings.userName()};
    auto stored = m_store.reads().session(checks.meeting.id);
    if (!stored.ok())
        return ToolError{MeetingQueries::unreadableStoreMessage};
    if (!*stored)
        return ToolError{MeetingQueries::noMeetingMessage};
    const SessionStore::MeetingPtr meeting = *stored;
    const RevisionAuthor author = RevisionAuthor::assistant(client);
    const QString me = userDisplayName(checks.userName);
    const ToolError saveFailed{Queries::saveFailedMessage};

    switch (tool) {
    case MeetingTool::renameSpeaker: {
        const auto rename = checks.speakerRename(arguments);
        if (const auto* failure = std::get_if<ToolError>(&rename))
            return *failure;
        const auto& r = std::get<Queries::Rename>(rename);
        if (!m_store.edits().renameSpeaker(r.name, r.labels, meeting, author).ok())
            return saveFailed;
        return Queries::renameResult(r);
    }
    case MeetingTool::correctText: {
        auto checked = checks.textEdits(arguments);
        if (const auto* failure = std::get_if<ToolError>(&checked))
            return *failure;
        auto& edits = std::get<Queries::Edits>(checked);
        // The last check, before the outcomes are final: the stored turn must still say what the
        // edit expects, else the edit is stale and never counted.
        const auto turns = meeting->sortedSegments();
        std::vector<std::pair<SessionEdits::TurnPtr, QString>> batch;
        for (const auto& [outcome, index] : edits.appliedAt) {
            const Queries::TextEdit& edit = edits.edits[index];
            if (edit.segment >= qsizetype(turns.size())
                || !Queries::sameText(turns[std::size_t(edit.segment)]->text(), edit.expectedText)) {
                edits.outcomes[outcome].status = Queries::Status::stale;
                edits.outcomes[outcome].message = Queries::staleMessage;
                continue;
            }
            batch.emplace_back(turns[std::size_t(edit.segment)], edit.text);
        }
        if (!batch.empty() && !m_store.edits().correctTexts(batch, author).ok())
            return saveFailed;
        return Queries::editsResult(edits);
    }
    case MeetingTool::updateSummary: {
        if (arguments.contains(QLatin1String("onScreen")) && !m_settings.attachmentsEnabled())
            return ToolError{Queries::onScreenOffMessage};
        const auto summary = checks.summary(arguments);
        if (const auto* failure = std::get_if<ToolError>(&summary))
            return *failure;
        const auto onScreen = checks.onScreen(arguments, false);
        if (const auto* failure = std::get_if<ToolError>(&onScreen))
            return *failure;
        const auto changed = m_store.edits().updateSummaryAndOnScreen(meeting, std::get<QString>(summary),
                                                              std::get<std::optional<QString>>(onScreen), me, author);
        if (!changed.ok())
            return saveFailed;
        return QJsonObject{{"updated", changed->summary}, {"onScreenUpdated", changed->onScreen}};
    }
    case MeetingTool::updateOnScreen: {
        if (!m_settings.attachmentsEnabled())
            return ToolError{Queries::onScreenOffMessage};
        const auto onScreen = checks.onScreen(arguments, true);
        if (const auto* failure = std::get_if<ToolError>(&onScreen))
            return *failure;
        const auto changed = m_store.edits().updateOnScreen(meeting, *std::get<std::optional<QString>>(onScreen), me, author);
        if (!changed.ok())
            return saveFailed;
        return QJsonObject{{"updated", *changed}};
    }
    default:
        break;
    }
    return ToolError{unavailableToolMessage};
}
