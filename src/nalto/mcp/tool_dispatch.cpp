#include "nalto/mcp/tool_dispatch.h"

#include "nalto/mcp/app_identities.h"
#include "nalto/store/session_store.h"

#include <QJsonArray>
#include <QPointer>
#include <algorithm>
#include <cmath>

using brisko::MCPProtocol::Request;
using ToolError = MeetingQueries::ToolError;

namespace {

// Non-finite numbers become null at every level.
QJsonValue writable(const QJsonValue& value)
{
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

const QString ToolDispatch::unwritableResultMessage =
    QStringLiteral("Nalto couldn't put its answer into words. Try again.");
const QString ToolDispatch::unavailableToolMessage = QStringLiteral("This tool isn't available in this version of Nalto.");

ToolDispatch::ToolDispatch(SessionStore& store, nalto::search::SearchIndexClient* searchIndex, Settings settings,
                           QObject* parent)
    : QObject(parent), m_store(store), m_searchIndex(searchIndex), m_settings(std::move(settings))
{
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
                    reply(self->respond(line));
            },
            Qt::QueuedConnection);
    };
}

QByteArray ToolDispatch::respond(const QByteArray& line)
{
    using Kind = brisko::MCPServer::LocalOutcome::Kind;
    brisko::MCPServer::LocalOutcome outcome = AppIdentities::mcpServer().handleLocal(line);
    switch (outcome.kind) {
    case Kind::respond:
        return outcome.bytes;
    case Kind::forward:
        return handle(outcome.request);
    case Kind::ignore:
        break;
    }
    return brisko::MCPProtocol::error(QJsonValue(QJsonValue::Null), brisko::MCPProtocol::invalidRequest,
                                      QStringLiteral("Notifications have no response"));
}

QByteArray ToolDispatch::handle(const Request& request)
{
    const QJsonValue name = request.params.value(QLatin1String("name"));
    if (!name.isString())
        return brisko::MCPProtocol::error(request.id, brisko::MCPProtocol::invalidParams,
                                          QStringLiteral("Missing tool name"));
    const std::optional<MeetingTool> tool = MeetingTools::fromRaw(name.toString());
    if (!tool)
        return brisko::MCPProtocol::error(request.id, brisko::MCPProtocol::invalidParams,
                                          QStringLiteral("Unknown tool"));
    const QJsonObject arguments = request.params.value(QLatin1String("arguments")).toObject();
    return toolResponse(request.id, run(*tool, arguments));
}

MeetingQueries::Outcome<QJsonObject> ToolDispatch::run(MeetingTool tool, const QJsonObject& arguments)
{
    const auto answer = [&](auto handler) -> MeetingQueries::Outcome<QJsonObject> {
        auto view = queries(tool, arguments);
        if (const auto* failure = std::get_if<ToolError>(&view))
            return *failure;
        return handler(std::get<MeetingQueries>(view));
    };
    switch (tool) {
    case MeetingTool::listMeetings:
        return answer([&](const MeetingQueries& q) { return q.listMeetings(arguments); });
    case MeetingTool::getMeeting: {
        const bool hidden = !m_settings.attachmentsEnabled();
        auto details = answer([&](const MeetingQueries& q) { return q.meetingDetails(arguments); });
        if (auto* object = std::get_if<QJsonObject>(&details))
            *object = hideOnScreen(*object, hidden);
        return details;
    }
    case MeetingTool::getTranscript:
        return answer([&](const MeetingQueries& q) { return q.transcript(arguments); });
    case MeetingTool::listDictionary: {
        const QStringList lines = m_settings.dictionary();
        return QJsonObject{{"total", qint64(lines.size())}, {"terms", QJsonArray::fromStringList(lines)}};
    }
    case MeetingTool::searchMeetings:
    case MeetingTool::addDictionaryTerms:
    case MeetingTool::removeDictionaryTerms:
    case MeetingTool::renameSpeaker:
    case MeetingTool::correctText:
    case MeetingTool::updateSummary:
    case MeetingTool::updateOnScreen:
    case MeetingTool::getAttachment:
        break;
    }
    return ToolError{unavailableToolMessage};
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
    default:
        return {Segments::Kind::only, MeetingQueries::meetingId(arguments.value(QLatin1String("id")))};
    }
}

MeetingQueries::Outcome<QList<MeetingSnapshot>> ToolDispatch::snapshots(const Segments& segments,
                                                                        std::optional<bool> includeTexts)
{
    const bool texts = includeTexts.value_or(segments.kind != Segments::Kind::none);
    std::vector<SessionStore::MeetingPtr> stored;
    if (segments.kind == Segments::Kind::only) {
        if (!segments.id)
            return QList<MeetingSnapshot>{};
        auto one = m_store.session(*segments.id);
        if (!one.ok())
            return ToolError{MeetingQueries::unreadableStoreMessage};
        if (*one)
            stored.push_back(*one);
    } else {
        auto all = m_store.allSessions();
        if (!all.ok())
            return ToolError{MeetingQueries::unreadableStoreMessage};
        stored = std::move(*all);
    }
    QList<MeetingSnapshot> out;
    out.reserve(qsizetype(stored.size()));
    for (const SessionStore::MeetingPtr& meeting : stored) {
        const bool withSegments = segments.kind == Segments::Kind::all
                                  || (segments.kind == Segments::Kind::only && meeting->id() == segments.id);
        if (auto snapshot = MeetingSnapshot::make(meeting, m_store, withSegments, texts))
            out.append(std::move(*snapshot));
    }
    return out;
}

MeetingQueries::Outcome<MeetingQueries> ToolDispatch::queries(MeetingTool tool, const QJsonObject& arguments)
{
    auto meetings = snapshots(segments(tool, arguments));
    if (const auto* failure = std::get_if<ToolError>(&meetings))
        return *failure;
    MeetingQueries view;
    view.meetings = std::move(std::get<QList<MeetingSnapshot>>(meetings));
    view.userName = m_settings.userName();
    view.timeZone = m_settings.timeZone();
    view.searchesOnScreen = m_settings.attachmentsEnabled();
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
    const QJsonObject object = writable(std::get<QJsonObject>(outcome)).toObject();
    const std::optional<QString> text = jsonText(object);
    if (!text)
        return result(id, toolResult(unwritableResultMessage, true));
    return result(id, toolResult(*text, false, object));
}
