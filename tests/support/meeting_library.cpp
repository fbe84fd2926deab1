#include "meeting_library.h"

#include "base/uuid_text.h"
#include "brisko/core/server_date.h"
#include "nalto/store/meeting_schema.h"
#include "nalto/summaries/summary_prompt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <stdexcept>

namespace mcptest {

namespace {

QDateTime date(const QJsonValue& value)
{
    const auto parsed = brisko::parseServerDate(value.toString());
    if (!parsed)
        throw std::runtime_error("meeting library: bad date " + value.toString().toStdString());
    return *parsed;
}

std::optional<QDateTime> optionalDate(const QJsonValue& value)
{
    return value.isString() ? std::optional(date(value)) : std::nullopt;
}

std::optional<QString> optionalText(const QJsonValue& value)
{
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

std::optional<qint64> optionalInteger(const QJsonValue& value)
{
    return value.isDouble() ? std::optional(qint64(value.toDouble())) : std::nullopt;
}

SpeakerTokenMap tokens(const QJsonObject& object)
{
    SpeakerTokenMap map;
    for (auto it = object.begin(); it != object.end(); ++it) {
        QStringList labels;
        for (const QJsonValue& label : it.value().toArray())
            labels.append(label.toString());
        map.insert(it.key(), labels);
    }
    return map;
}

} // namespace

std::unique_ptr<MeetingLibrary> MeetingLibrary::open(const QString& path, const QDateTime& now)
{
    auto library = std::make_unique<MeetingLibrary>();
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto container = objectstore::Container::open(path, makeMeetingSchema());
    if (!container.ok())
        throw std::runtime_error("meeting library: " + container.error().description().toStdString());
    library->m_container = std::move(*container);
    SessionStore::Environment environment = SessionStore::Environment::standard();
    environment.now = [now] { return now; };
    library->m_store = std::make_unique<SessionStore>(
        library->m_container->mainContext(),
        [self = library.get()](const QSet<QUuid>& ids) {
            if (self->onSave)
                self->onSave(ids);
        },
        environment);
    return library;
}

QJsonObject MeetingLibrary::standard()
{
    QFile file(QStringLiteral(NALTO_MCP_LIBRARY_JSON));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("meeting library: cannot read " + file.fileName().toStdString());
    return QJsonDocument::fromJson(file.readAll()).object();
}

void MeetingLibrary::save()
{
    const auto status = m_store->save();
    if (!status.ok())
        throw std::runtime_error("meeting library: " + status.error().description().toStdString());
}

std::shared_ptr<MeetingSession> MeetingLibrary::meeting(const QUuid& id)
{
    auto found = m_store->reads().session(id);
    return found.ok() ? *found : nullptr;
}

void MeetingLibrary::add(const QJsonObject& description)
{
    std::vector<std::pair<std::shared_ptr<MeetingSession>, QJsonObject>> added;
    for (const QJsonValue& value : description.value(QLatin1String("meetings")).toArray())
        added.emplace_back(addMeeting(value.toObject()), value.toObject());
    save();
    // Generated texts are stored as current for the turns and files saved above.
    for (const auto& [meeting, m] : added) {
        const QJsonObject summary = m.value(QLatin1String("summary")).toObject();
        if (!summary.isEmpty()) {
            meeting->setSummaryMarkdown(summary.value(QLatin1String("text")).toString());
            meeting->setSummaryTokens(tokens(summary.value(QLatin1String("tokens")).toObject()));
            meeting->setSummaryFingerprint(SummaryPrompt::fingerprint(
                SessionReads::mergedSegments(*meeting), meeting->speakerNames()));
            meeting->setSummaryModel(optionalText(summary.value(QLatin1String("model"))));
            meeting->setSummaryGeneratedAt(optionalDate(summary.value(QLatin1String("generatedAt"))));
            meeting->setSummaryEditedAt(optionalDate(summary.value(QLatin1String("editedAt"))));
        }
        const QJsonObject onScreen = m.value(QLatin1String("onScreen")).toObject();
        if (!onScreen.isEmpty()) {
            meeting->setOnScreenMarkdown(onScreen.value(QLatin1String("text")).toString());
            meeting->setOnScreenTokens(tokens(onScreen.value(QLatin1String("tokens")).toObject()));
            meeting->setOnScreenFingerprint(SessionReads::onScreenFingerprint(*meeting));
            meeting->setOnScreenModel(optionalText(onScreen.value(QLatin1String("model"))));
            meeting->setOnScreenGeneratedAt(optionalDate(onScreen.value(QLatin1String("generatedAt"))));
            meeting->setOnScreenEditedAt(optionalDate(onScreen.value(QLatin1String("editedAt"))));
        }
    }
    save();
}

std::shared_ptr<MeetingSession> MeetingLibrary::addMeeting(const QJsonObject& m)
{
    const QString key = m.value(QLatin1String("key")).toString();
    const QUuid id = m.contains(QLatin1String("id")) ? *brisko::parseUuid(m.value(QLatin1String("id")).toString())
                                                     : QUuid::createUuid();
    const QDateTime start = date(m.value(QLatin1String("start")));
    const auto locale = transcriptionLocaleFromRaw(m.value(QLatin1String("locale")).toString(QStringLiteral("auto")));
    auto meeting = std::make_shared<MeetingSession>(
        id, platformFromRaw(m.value(QLatin1String("platform")).toString()).value_or(Platform::Unknown), start,
        locale.value_or(TranscriptionLocale::automatic), m.value(QLatin1String("title")).toString());
    m_store->context().insert(meeting);
    m_ids.insert(key, id);

    meeting->setStateRaw(m.value(QLatin1String("state")).toString(QStringLiteral("done")));
    if (m.contains(QLatin1String("seconds")))
        meeting->setEndedAt(start.addMSecs(qint64(m.value(QLatin1String("seconds")).toDouble() * 1000)));
    meeting->setResolvedLocaleIdentifier(optionalText(m.value(QLatin1String("resolvedLocale"))));
    meeting->setMicWarning(optionalText(m.value(QLatin1String("micWarning"))));
    const QJsonObject calendar = m.value(QLatin1String("calendar")).toObject();
    if (!calendar.isEmpty()) {
        meeting->setCalendarEventTitle(optionalText(calendar.value(QLatin1String("title"))));
        meeting->setCalendarEventStart(optionalDate(calendar.value(QLatin1String("start"))));
        meeting->setCalendarEventEnd(optionalDate(calendar.value(QLatin1String("end"))));
    }
    const auto names = [&](const char* field) {
        QStringList list;
        for (const QJsonValue& v : m.value(QLatin1String(field)).toArray())
            list.append(v.toString());
        return list;
    };
    meeting->setAttendeeNames(names("attendees"));
    meeting->setParticipantNames(names("participants"));
    QMap<QString, QString> renames;
    const QJsonObject speakerNames = m.value(QLatin1String("speakerNames")).toObject();
    for (auto it = speakerNames.begin(); it != speakerNames.end(); ++it)
        renames.insert(it.key(), it.value().toString());
    meeting->setSpeakerNames(renames);
    meeting->setSummaryError(optionalText(m.value(QLatin1String("summaryError"))));
    meeting->setOnScreenError(optionalText(m.value(QLatin1String("onScreenError"))));

    for (const QJsonValue& value : m.value(QLatin1String("turns")).toArray()) {
        const QJsonObject t = value.toObject();
        const AudioTrack track = audioTrackFromRaw(t.value(QLatin1String("track")).toString()).value_or(AudioTrack::Remote);
        const std::optional<double> confidence =
            t.value(QLatin1String("confidence")).isDouble() ? std::optional(t.value(QLatin1String("confidence")).toDouble())
                                                            : std::nullopt;
        auto turn = std::make_shared<TranscriptSegment>(
            t.value(QLatin1String("start")).toDouble(), t.value(QLatin1String("end")).toDouble(),
            t.value(QLatin1String("speaker")).toString(track == AudioTrack::Mic ? QStringLiteral("Me") : QString()),
            t.value(QLatin1String("text")).toString(), track, confidence, std::vector<GlossaryMatcher::Repair>{});
        turn->setSession(meeting);
    }
    for (const QJsonValue& value : m.value(QLatin1String("attachments")).toArray()) {
        const QJsonObject a = value.toObject();
        auto attachment = std::make_shared<MeetingAttachment>(
            *brisko::parseUuid(a.value(QLatin1String("id")).toString()), a.value(QLatin1String("name")).toString(),
            a.value(QLatin1String("type")).toString(),
            AttachmentKinds::fromRaw(a.value(QLatin1String("kind")).toString()).value_or(AttachmentKind::Document),
            qint64(a.value(QLatin1String("bytes")).toDouble()), QString(64, u'0'), date(a.value(QLatin1String("addedAt"))));
        attachment->setOffset(a.value(QLatin1String("at")).isDouble()
                                  ? std::optional(a.value(QLatin1String("at")).toDouble())
                                  : std::nullopt);
        attachment->setPageCount(optionalInteger(a.value(QLatin1String("pages"))));
        attachment->setPixelWidth(optionalInteger(a.value(QLatin1String("width"))));
        attachment->setPixelHeight(optionalInteger(a.value(QLatin1String("height"))));
        attachment->setSession(meeting);
    }
    return meeting;
}

void MeetingLibrary::addGenerated(int count, const QDateTime& now, int turns, const std::function<int(int)>& attachments)
{
    constexpr int batch = 500;
    for (int first = 0; first < count; first += batch) {
        QJsonArray list;
        for (int i = first; i < std::min(count, first + batch); ++i)
            list.append(generated(QString::number(i), QStringLiteral("Meeting %1").arg(i),
                                  now.addSecs(-qint64(count - i) * 3600), 1800, turns, attachments ? attachments(i) : 0));
        add(QJsonObject{{"meetings", list}});
    }
}

QJsonObject MeetingLibrary::generated(const QString& key, const QString& title, const QDateTime& start,
                                      double seconds, int turns, int attachments, int textLength)
{
    QJsonArray turnList;
    const double step = seconds / std::max(1, turns);
    const QString words = QStringLiteral("we should ship the roadmap review before the quarterly planning week ");
    for (int i = 0; i < turns; ++i) {
        QString text = QStringLiteral("Turn %1: ").arg(i);
        while (text.size() < textLength)
            text += words;
        text.truncate(textLength);
        const bool mic = i % 2 == 0;
        turnList.append(QJsonObject{{"start", i * step},
                                    {"end", i * step + step * 0.9},
                                    {"track", mic ? "mic" : "remote"},
                                    {"speaker", QStringLiteral("Speaker %1").arg(1 + (i / 2) % 3)},
                                    {"text", text.trimmed()},
                                    {"confidence", 0.4 + 0.6 * double(i % 10) / 10.0}});
    }
    QJsonArray files;
    for (int i = 0; i < attachments; ++i)
        files.append(QJsonObject{{"id", brisko::uuidText(QUuid::createUuid())},
                                 {"name", QStringLiteral("slide-%1.pdf").arg(i + 1)},
                                 {"type", "com.adobe.pdf"},
                                 {"kind", "pdf"},
                                 {"bytes", 20000 + i},
                                 {"addedAt", start.addSecs(qint64(seconds * (i + 0.5) / attachments)).toString(Qt::ISODate)},
                                 {"at", seconds * (i + 0.5) / attachments}});
    return QJsonObject{
                         {"key", key},
                         {"title", title},
                         {"platform", "zoom"},
                         {"start", start.toString(Qt::ISODate)},
                         {"seconds", seconds},
                         {"locale", "en-US"},
                         {"attendees", QJsonArray{"Ana Lima", "Jürgen Müller", "Zoë Kraus"}},
                         {"participants", QJsonArray{"Ana Lima", "Jürgen Müller"}},
                         {"speakerNames", QJsonObject{{"Speaker 1", "Jürgen"}}},
                         {"turns", turnList},
                         {"summary", QJsonObject{{"text", "@ME and @S1 agreed on the roadmap."},
                                                 {"tokens", QJsonObject{{"@S1", QJsonArray{"Speaker 1"}}}},
                                                 {"model", "qwen2.5-3b"}}},
                         {"attachments", files},
                     };
}

} // namespace mcptest
