#include "nalto/mcp/meeting_queries.h"

#include "base/uuid_text.h"
#include "brisko/core/server_date.h"
#include "brisko/core/text_sanitizer.h"
#include "nalto/attachments/attachment_reader.h"
#include "nalto/search/search_highlight.h"
#include "nalto/transcription/anchor_rows.h"
#include "platform/types/uniform_type.h"

#include <QHash>
#include <QJsonArray>
#include <cmath>
#include <functional>
#include <limits>

namespace {

using ToolError = MeetingQueries::ToolError;

const QString meSuffix = QStringLiteral(" (me)");
constexpr int segmentOverhead = 120;
constexpr int paragraphOverhead = 2;
// What a block of the markdown transcript is taken to cost before any is read: a turn of a line or two.
constexpr int blockGuess = 120;

QJsonValue optionalTimestamp(const MeetingQueries& queries, const std::optional<QDateTime>& date)
{
    return date ? QJsonValue(queries.timestamp(*date)) : QJsonValue(QJsonValue::Null);
}

QJsonValue optionalText(const std::optional<QString>& text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QJsonValue optionalInteger(const std::optional<qint64>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QString textStatus(const std::optional<MeetingSnapshot::Summary>& text, const std::optional<QString>& error)
{
    if (text)
        return text->isCurrent.value_or(true) ? QStringLiteral("ready") : QStringLiteral("stale");
    return error ? QStringLiteral("failed") : QStringLiteral("none");
}

// Words: maximal runs of characters that are not white space.
qint64 wordCount(QStringView text)
{
    qint64 words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool space = c.isSpace();
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words;
}

// How many items to read next for a page whose items so far (`read` of them) cost `spent`: as many as
// the room left takes at their mean cost (at `guess` before any is read), and the one past the page.
int64_t runLength(int64_t budget, int64_t spent, int64_t read, int64_t guess)
{
    const int64_t each = read > 0 ? std::max<int64_t>(1, spent / read) : guess;
    return std::max<int64_t>(0, budget - spent) / each + 2;
}

// The items s … e−1 of a page: the first always, then each while the running cost stays in budget.
int64_t pageEnd(int64_t start, int64_t count, int64_t budget, const std::function<int64_t(int64_t)>& cost)
{
    if (start >= count)
        return count;
    int64_t total = cost(start);
    int64_t end = start + 1;
    for (; end < count; ++end) {
        total += cost(end);
        if (total > budget)
            break;
    }
    return end;
}

} // namespace

QStringView MeetingQueries::trimmedSpacesAndTabs(QStringView text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

bool MeetingQueries::isAbsent(const QJsonValue& value)
{
    return value.isUndefined() || value.isNull();
}

QString MeetingQueries::userLabel(const QString& userName)
{
    const QString name = userDisplayName(userName);
    return name == QStringLiteral("Me") ? name : name + meSuffix;
}

std::optional<int64_t> integerArgument(const QJsonValue& value, int64_t low, int64_t high)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::trunc(number) || number < double(low) || number > double(high))
        return std::nullopt;
    return int64_t(number);
}

double roundedTo(double value, int digits)
{
    const double factor = std::pow(10.0, digits);
    return std::round(value * factor) / factor;
}

const QString MeetingQueries::noMeetingMessage =
    QStringLiteral("No meeting with that id. Only finished meetings are available; list_meetings shows them.");
const QString MeetingQueries::unreadableStoreMessage = QStringLiteral("Nalto couldn't read its meetings. Try again.");

std::optional<QUuid> MeetingQueries::meetingId(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    return brisko::parseUuid(trimmedSpacesAndTabs(text));
}

MeetingQueries::Outcome<MeetingSnapshot> MeetingQueries::meeting(const QJsonObject& arguments) const
{
    const QJsonValue value = arguments.value(QLatin1String("id"));
    if (!value.isString())
        return ToolError{QStringLiteral("`id` is required and must be a meeting id string.")};
    const std::optional<QUuid> id = meetingId(value);
    if (!id)
        return ToolError{noMeetingMessage};
    for (const MeetingSnapshot& m : meetings)
        if (m.id == *id)
            return m;
    return ToolError{noMeetingMessage};
}

MeetingQueries::Outcome<MeetingQueries::DateRange> MeetingQueries::dateRange(const QJsonObject& arguments)
{
    DateRange range;
    for (const auto& [key, bound] : {std::pair{QStringLiteral("since"), &range.since},
                                     std::pair{QStringLiteral("until"), &range.until}}) {
        const QJsonValue value = arguments.value(key);
        if (isAbsent(value))
            continue;
        const QString text = value.toString();
        std::optional<QDateTime> date;
        if (value.isString())
            date = brisko::parseServerDate(trimmedSpacesAndTabs(text));
        if (!date)
            return ToolError{QStringLiteral("`%1` must be an ISO 8601 date-time with a UTC offset, e.g. "
                                            "2026-10-15T09:00:00+02:00.")
                                 .arg(key)};
        *bound = date;
    }
    return range;
}

MeetingQueries::Outcome<std::optional<QString>> MeetingQueries::query(const QJsonObject& arguments, bool required)
{
    const QJsonValue value = arguments.value(QLatin1String("query"));
    if (isAbsent(value)) {
        if (required)
            return ToolError{QStringLiteral("`query` is required.")};
        return std::optional<QString>{};
    }
    if (!value.isString())
        return ToolError{QStringLiteral("`query` must be a string.")};
    const QString text = trimmingWhitespaceAndNewlines(value.toString());
    if (brisko::characterCount(text) > 200)
        return ToolError{QStringLiteral("`query` can be at most 200 characters.")};
    if (text.isEmpty()) {
        if (required)
            return ToolError{QStringLiteral("`query` can't be empty.")};
        return std::optional<QString>{};
    }
    return std::optional<QString>{text};
}

bool MeetingQueries::matches(const MeetingSnapshot& meeting, const QString& query)
{
    using SearchHighlight::fold;
    const QString folded = fold(query);
    if (folded.isEmpty())
        return false;
    const auto hit = [&](const QString& text) { return fold(text).contains(folded); };
    if (hit(meeting.title) || (meeting.calendarTitle && hit(*meeting.calendarTitle)))
        return true;
    for (const QStringList* names : {&meeting.attendees, &meeting.participants})
        for (const QString& name : *names)
            if (hit(name))
                return true;
    for (const MeetingSnapshot::Attachment& a : meeting.attachments)
        if (hit(a.name))
            return true;
    return false;
}

QString MeetingQueries::timestamp(const QDateTime& date) const
{
    const QDateTime local = date.toTimeZone(timeZone);
    const int offset = local.offsetFromUtc();
    QString text = local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    if (offset == 0)
        return text + QLatin1Char('Z');
    const int minutes = std::abs(offset) / 60;
    return text + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
           + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QJsonObject MeetingQueries::meetingRow(const MeetingSnapshot& m) const
{
    const QString id = brisko::uuidText(m.id);
    const double seconds = double(m.startedAt.msecsTo(m.endedAt)) / 1000.0;
    QJsonValue language(QJsonValue::Null);
    if (m.resolvedLocale)
        language = rawValue(*m.resolvedLocale);
    else if (m.locale != TranscriptionLocale::automatic)
        language = rawValue(m.locale);
    QJsonObject row{
        {"id", id},
        {"title", m.title},
        {"start", timestamp(m.startedAt)},
        {"end", timestamp(m.endedAt)},
        {"durationMinutes", qint64(std::round(seconds / 60.0))},
        {"platform", rawValue(m.platform)},
        {"language", language},
        {"attendeeCount", qint64(m.attendees.size())},
        {"link", QStringLiteral("nalto://meeting/") + id},
        {"hasSummary", m.summary.has_value() || m.hasStoredSummary},
        {"attachmentCount", qint64(m.attachments.size())},
    };
    if (m.calendarTitle) {
        QJsonObject event{{"title", *m.calendarTitle}};
        if (m.calendarStart)
            event.insert(QLatin1String("start"), timestamp(*m.calendarStart));
        if (m.calendarEnd)
            event.insert(QLatin1String("end"), timestamp(*m.calendarEnd));
        row.insert(QLatin1String("calendarEvent"), event);
    }
    return row;
}

MeetingQueries::Outcome<MeetingQueries::ListRequest> MeetingQueries::listRequest(const QJsonObject& arguments)
{
    const auto range = dateRange(arguments);
    if (const auto* failure = std::get_if<ToolError>(&range))
        return *failure;
    const auto text = query(arguments, false);
    if (const auto* failure = std::get_if<ToolError>(&text))
        return *failure;
    const QJsonValue limitValue = arguments.value(QLatin1String("limit"));
    const std::optional<int64_t> limit = isAbsent(limitValue) ? 25 : integerArgument(limitValue, 1, 100);
    if (!limit)
        return ToolError{QStringLiteral("`limit` must be an integer from 1 to 100.")};
    return ListRequest{std::get<DateRange>(range), std::get<std::optional<QString>>(text), *limit};
}

MeetingQueries::Outcome<QJsonObject> MeetingQueries::listMeetings(const QJsonObject& arguments) const
{
    const auto request = listRequest(arguments);
    if (const auto* failure = std::get_if<ToolError>(&request))
        return *failure;
    const auto& [range, wanted, limit] = std::get<ListRequest>(request);
    const auto& [since, until] = range;
    MeetingQueries found{{}, userName, timeZone, searchesOnScreen};
    qint64 total = 0;
    for (const MeetingSnapshot& m : meetings) {
        if ((since && m.startedAt < *since) || (until && m.startedAt > *until) || (wanted && !matches(m, *wanted)))
            continue;
        if (total++ < limit)
            found.meetings.append(m);
    }
    return found.listAnswer(total, limit);
}

QJsonObject MeetingQueries::listAnswer(qint64 total, int64_t limit) const
{
    QJsonArray rows;
    for (qsizetype i = 0; i < meetings.size() && i < limit; ++i)
        rows.append(meetingRow(meetings[i]));
    return QJsonObject{{"total", total}, {"meetings", rows}};
}

MeetingQueries::Outcome<QJsonObject> MeetingQueries::meetingDetails(const QJsonObject& arguments) const
{
    const auto found = meeting(arguments);
    if (const auto* failure = std::get_if<ToolError>(&found))
        return *failure;
    const MeetingSnapshot& m = std::get<MeetingSnapshot>(found);

    QJsonObject details = meetingRow(m);
    qint64 words = 0;
    for (const MeetingSnapshot::Segment& s : m.segments)
        words += wordCount(s.text);
    QJsonArray attachments;
    for (const MeetingSnapshot::Attachment& a : m.attachments)
        attachments.append(attachmentRow(a));
    details.insert(QLatin1String("attendees"), QJsonArray::fromStringList(m.attendees));
    details.insert(QLatin1String("participants"), QJsonArray::fromStringList(m.participants));
    details.insert(QLatin1String("speakers"), speakerRows(m));
    details.insert(QLatin1String("segmentCount"), qint64(m.segments.size()));
    details.insert(QLatin1String("wordCount"), words);
    details.insert(QLatin1String("hasCorrections"), m.hasCorrections());
    details.insert(QLatin1String("micWarning"), optionalText(m.micWarning));
    details.insert(QLatin1String("attachments"), attachments);

    const QString label = userLabel(userName);
    const auto addText = [&](const QString& key, const std::optional<MeetingSnapshot::Summary>& text,
                             const std::optional<QString>& error) {
        details.insert(key + QStringLiteral("Status"), textStatus(text, error));
        if (!text) {
            details.insert(key, QJsonValue::Null);
            return;
        }
        details.insert(key, QString(text->text).replace(QStringLiteral("@ME"), label));
        details.insert(key + QStringLiteral("Model"), optionalText(text->model));
        details.insert(key + QStringLiteral("GeneratedAt"), optionalTimestamp(*this, text->generatedAt));
        details.insert(key + QStringLiteral("EditedAt"), optionalTimestamp(*this, text->editedAt));
    };
    addText(QStringLiteral("summary"), m.summary, m.summaryError);
    addText(QStringLiteral("onScreen"), m.onScreen, m.onScreenError);
    return details;
}

QJsonArray MeetingQueries::speakerRows(const MeetingSnapshot& meeting) const
{
    struct Speaker {
        double seconds = 0;
        bool isMe = false;
        QStringList labels;
    };
    const QString me = userDisplayName(userName);
    QStringList order;
    QHash<QString, Speaker> speakers;
    for (const MeetingSnapshot::Segment& s : meeting.segments) {
        const bool mic = s.track == AudioTrack::Mic;
        const QString& name = mic ? me : s.speaker;
        auto it = speakers.find(name);
        if (it == speakers.end()) {
            order.append(name);
            it = speakers.insert(name, Speaker{});
        }
        it->seconds += std::max(0.0, s.end - s.start);
        if (mic) {
            it->isMe = true;
        } else {
            const QString label = s.label.value_or(s.speaker);
            if (!it->labels.contains(label))
                it->labels.append(label);
        }
    }
    QJsonArray rows;
    for (const QString& name : order) {
        const Speaker& speaker = speakers[name];
        QJsonObject row{{"name", name}, {"talkSeconds", qint64(std::round(speaker.seconds))}, {"isMe", speaker.isMe}};
        if (!speaker.isMe)
            row.insert(QLatin1String("labels"), QJsonArray::fromStringList(speaker.labels));
        rows.append(row);
    }
    return rows;
}

QJsonObject MeetingQueries::attachmentRow(const MeetingSnapshot::Attachment& a) const
{
    const auto type = platform::UniformType::forIdentifier(a.typeIdentifier);
    const AttachmentFormats formats(a.kind, a.name);
    QJsonArray formatNames;
    for (const AttachmentFormats::Format f : formats.formats)
        formatNames.append(AttachmentFormats::rawValue(f));
    return QJsonObject{
        {"id", brisko::uuidText(a.id)},
        {"name", a.name},
        {"kind", AttachmentKinds::rawValue(a.kind)},
        {"mimeType", type && !type->mimeType().isEmpty() ? QJsonValue(type->mimeType()) : QJsonValue(QJsonValue::Null)},
        {"bytes", a.bytes},
        {"addedAt", timestamp(a.addedAt)},
        {"at", a.at ? QJsonValue(roundedTo(*a.at, 1)) : QJsonValue(QJsonValue::Null)},
        {"pages", optionalInteger(a.pageCount)},
        {"width", optionalInteger(a.width)},
        {"height", optionalInteger(a.height)},
        {"formats", formatNames},
        {"textQuality", formats.textQuality},
        {"imageCoverage", formats.imageCoverage},
        {"available", a.available.value_or(false)},
    };
}

MeetingQueries::Outcome<TranscriptPager::Format> MeetingQueries::transcriptFormat(const QJsonObject& arguments)
{
    const QJsonValue value = arguments.value(QLatin1String("format"));
    if (isAbsent(value))
        return TranscriptPager::Format::markdown;
    if (value.isString())
        if (const auto format = TranscriptPager::formatFromRaw(value.toString()))
            return *format;
    return ToolError{QStringLiteral("`format` must be \"markdown\" or \"segments\".")};
}

MeetingQueries::Outcome<int64_t> MeetingQueries::transcriptCursor(const QJsonObject& arguments,
                                                                  TranscriptPager::Format format, int64_t count)
{
    const QJsonValue value = arguments.value(QLatin1String("cursor"));
    if (isAbsent(value))
        return int64_t(0);
    if (value.isString())
        if (const auto index = TranscriptPager::offset(value.toString(), format, count))
            return *index;
    return ToolError{QStringLiteral("`cursor` must be a nextCursor this transcript returned in the same format.")};
}

QJsonObject MeetingQueries::editedObject(const QDateTime& at, const std::optional<RevisionAuthor>& by) const
{
    const RevisionAuthor author = by.value_or(RevisionAuthor::user());
    QJsonObject edited{{"by", author.rawValue()}, {"at", timestamp(at)}};
    if (author.kind == RevisionAuthor::Kind::assistant && author.client)
        edited.insert(QLatin1String("client"), *author.client);
    return edited;
}

QJsonObject MeetingQueries::segmentObject(const MeetingSnapshot::Segment& s) const
{
    // Every segment has these keys: each is a copy of this object given its own values, so a page's
    // keys are made once rather than once a segment.
    static const QJsonObject keys{
        {"start", 0},
        {"end", 0},
        {"speaker", QString()},
        {"isMe", false},
        {"text", QString()},
        {"confidence", QJsonValue::Null},
        {"unclear", false},
        {"edited", QJsonValue::Null},
    };
    const bool mic = s.track == AudioTrack::Mic;
    QJsonObject segment = keys;
    segment[QLatin1String("start")] = roundedTo(s.start, 1);
    segment[QLatin1String("end")] = roundedTo(s.end, 1);
    segment[QLatin1String("speaker")] = mic ? userDisplayName(userName) : s.speaker;
    segment[QLatin1String("isMe")] = mic;
    segment[QLatin1String("text")] = s.text;
    if (s.confidence)
        segment[QLatin1String("confidence")] = roundedTo(*s.confidence, 2);
    segment[QLatin1String("unclear")] = s.confidence && *s.confidence < 0.45;
    if (s.editedAt)
        segment[QLatin1String("edited")] = editedObject(*s.editedAt, s.editor);
    return segment;
}

MeetingQueries::Outcome<QJsonObject> MeetingQueries::transcript(const QJsonObject& arguments,
                                                                const TurnsByPosition& turns) const
{
    const auto found = meeting(arguments);
    if (const auto* failure = std::get_if<ToolError>(&found))
        return *failure;
    const auto format = transcriptFormat(arguments);
    if (const auto* failure = std::get_if<ToolError>(&format))
        return *failure;
    const QJsonValue budgetValue = arguments.value(QLatin1String("maxCharacters"));
    const std::optional<int64_t> budget = isAbsent(budgetValue) ? 60000 : integerArgument(budgetValue, 5000, 100000);
    if (!budget)
        return ToolError{QStringLiteral("`maxCharacters` must be an integer from 5000 to 100000.")};

    const MeetingSnapshot& m = std::get<MeetingSnapshot>(found);
    const TranscriptPager::Format form = std::get<TranscriptPager::Format>(format);
    QJsonObject page{{"id", brisko::uuidText(m.id)}, {"title", m.title}, {"format", TranscriptPager::rawValue(form)}};

    if (form == TranscriptPager::Format::segments) {
        const std::optional<QList<MeetingSnapshot::Segment>> outline = turns.outline(false);
        if (!outline)
            return ToolError{unreadableStoreMessage};
        std::vector<double> starts;
        starts.reserve(size_t(outline->size()));
        for (const MeetingSnapshot::Segment& s : *outline)
            starts.push_back(s.start);
        const int64_t count = int64_t(starts.size());
        const auto cursor = transcriptCursor(arguments, form, count);
        if (const auto* failure = std::get_if<ToolError>(&cursor))
            return *failure;
        const int64_t start = std::get<int64_t>(cursor);
        // Every turn costs at least the overhead, so no page holds more turns than these, and the
        // first turn past a full page is among them. They are read a run at a time, until the page is
        // full.
        const int64_t most = std::min(count - start, *budget / segmentOverhead + 2);
        QList<MeetingSnapshot::Segment> pageTurns;
        std::vector<int64_t> costs;
        int64_t spent = 0;
        while (pageTurns.size() < most && spent <= *budget) {
            const int64_t wanted =
                std::min<int64_t>(most - pageTurns.size(), runLength(*budget, spent, pageTurns.size(), 2 * segmentOverhead));
            const auto read = turns.turnsAt(start + pageTurns.size(), wanted);
            if (!read)
                return ToolError{unreadableStoreMessage};
            for (const MeetingSnapshot::Segment& s : *read) {
                costs.push_back(brisko::characterCount(s.text) + segmentOverhead);
                spent += costs.back();
            }
            pageTurns += *read;
            if (read->size() < wanted) // fewer at the end
                break;
        }
        const int64_t readEnd = start + int64_t(pageTurns.size());
        const int64_t end = pageEnd(start, readEnd, *budget, [&](int64_t i) { return costs[size_t(i - start)]; });
        QJsonArray segments;
        for (int64_t i = start; i < end; ++i)
            segments.append(segmentObject(pageTurns[qsizetype(i - start)]));
        page.insert(QLatin1String("segments"), segments);

        std::vector<const MeetingSnapshot::Attachment*> timed;
        std::vector<double> times;
        for (const MeetingSnapshot::Attachment& a : m.attachments)
            if (a.at) {
                timed.push_back(&a);
                times.push_back(*a.at);
            }
        const auto anchors = anchorRows(times, starts);
        QJsonArray markers;
        const auto addRow = [&](int row) {
            const auto it = anchors.find(row);
            if (it == anchors.end())
                return;
            for (const int item : it->second) {
                const MeetingSnapshot::Attachment& a = *timed[size_t(item)];
                markers.append(QJsonObject{
                    {"attachmentId", brisko::uuidText(a.id)},
                    {"name", a.name},
                    {"at", roundedTo(*a.at, 1)},
                    {"afterSegmentStart",
                     row < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(roundedTo(starts[size_t(row)], 1))},
                });
            }
        };
        if (start == 0)
            addRow(-1);
        for (int64_t row = start; row < end; ++row)
            addRow(int(row));
        if (!markers.isEmpty())
            page.insert(QLatin1String("attachments"), markers);
        if (end < count)
            page.insert(QLatin1String("nextCursor"), TranscriptPager::cursor(form, end));
        return page;
    }

    // Markdown: the document's blocks are laid out from the turns without their texts, and the page's
    // blocks written from its own turns, read a run at a time until the page is full.
    const std::optional<QList<MeetingSnapshot::Segment>> outline = turns.outline(true);
    if (!outline)
        return ToolError{unreadableStoreMessage};
    const std::vector<std::size_t> firsts = MeetingSnapshot::markdownStarts(*outline);
    QList<MergedSegment> shown; // each turn as the document shows it, without its text
    std::vector<double> starts;
    shown.reserve(qsizetype(firsts.size()));
    starts.reserve(firsts.size());
    for (const std::size_t first : firsts) {
        const MeetingSnapshot::Segment& s = (*outline)[qsizetype(first)];
        shown.append(MergedSegment{s.start, s.end, s.speaker, {}, s.track, std::nullopt, {}});
        starts.push_back(s.start);
    }
    const MarkdownExporter::Metadata metadata = m.markdownMetadata();
    const MarkdownExporter::Blocks blocks(metadata.attachments, starts);
    const int64_t count = blocks.size();
    const auto cursor = transcriptCursor(arguments, form, count);
    if (const auto* failure = std::get_if<ToolError>(&cursor))
        return *failure;
    const int64_t start = std::get<int64_t>(cursor);
    const QString header =
        start == 0 ? MarkdownExporter::head(metadata, MeetingSnapshot::displaySpeakers(shown, userName, true),
                                            userName, true, timeZone)
                   : QString();
    const int64_t pageBudget = std::max<int64_t>(1, start == 0 ? *budget - brisko::characterCount(header) : *budget);

    // The document's turns from `firstRow` on, as far as they are read.
    QList<MergedSegment> rows;
    qsizetype firstRow = -1;
    const auto readRows = [&](qsizetype from, int64_t wanted) {
        const qsizetype last = qsizetype(std::min<int64_t>(from + wanted, qsizetype(firsts.size())));
        const int64_t begin = int64_t(firsts[size_t(from)]);
        const int64_t stop = last < qsizetype(firsts.size()) ? int64_t(firsts[size_t(last)]) : outline->size();
        const auto read = turns.turnsAt(begin, stop - begin);
        if (!read)
            return false;
        const QList<MergedSegment> joined = MeetingSnapshot::markdownTurns(*read, userName);
        // Other turns than the order said: the file changed in between.
        if (joined.size() != last - from)
            return false;
        if (firstRow < 0)
            firstRow = from;
        rows += joined;
        return true;
    };
    QStringList texts; // the page's blocks from `start` on, as far as they are written
    std::vector<int64_t> costs;
    int64_t spent = 0;
    while (start + texts.size() < count && spent <= pageBudget) {
        const int64_t i = start + texts.size();
        const std::optional<qsizetype> row = blocks.turn(i);
        if (row && (firstRow < 0 || *row >= firstRow + rows.size())
            && !readRows(*row, runLength(pageBudget, spent, texts.size(), blockGuess)))
            return ToolError{unreadableStoreMessage};
        texts.append(blocks.text(i, row ? &rows[*row - firstRow] : nullptr));
        costs.push_back(brisko::characterCount(texts.last()) + paragraphOverhead);
        spent += costs.back();
    }
    const int64_t end =
        pageEnd(start, start + texts.size(), pageBudget, [&](int64_t i) { return costs[size_t(i - start)]; });
    QString text = texts.mid(0, qsizetype(end - start)).join(QStringLiteral("\n\n"));
    if (start == 0)
        text = header + text + (text.isEmpty() ? QString() : QStringLiteral("\n"));
    else
        text += QLatin1Char('\n');
    page.insert(QLatin1String("markdown"), text);
    if (end < count)
        page.insert(QLatin1String("nextCursor"), TranscriptPager::cursor(form, end));
    return page;
}
