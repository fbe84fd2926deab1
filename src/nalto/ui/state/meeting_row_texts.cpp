#include "nalto/ui/state/meeting_row_texts.h"

#include "nalto/model/session_state.h"
#include "nalto/model/time_format.h"
#include "nalto/search/meeting_date_filter.h"
#include "nalto/search/meeting_people.h"
#include "nalto/store/meeting_attachment.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/transcript_segment.h"
#include "platform/text/unicode_text.h"

#include <QHash>

#include <algorithm>
#include <memory>

#include <unicode/datefmt.h>

namespace nalto::ui {

namespace {

const QString separator = QStringLiteral(" · ");

bool queued(const std::vector<QUuid>& queue, const QUuid& id)
{
    return std::find(queue.begin(), queue.end(), id) != queue.end();
}

// The hold on battery counts only while nothing records and a summary model is in use.
bool waitsForPower(const MeetingWork& work, const QSet<QUuid>& held, const QUuid& id)
{
    return !work.recording && work.summaryModelInUse && held.contains(id);
}

struct HeardSpeakers {
    QString stateRaw;
    qint64 storeChanges = 0;
    QStringList labels;
};

// One entry per finished meeting a row has shown; main thread only.
QHash<QUuid, HeardSpeakers>& remoteSpeakerCache()
{
    static QHash<QUuid, HeardSpeakers> cache;
    return cache;
}

QString fullDateShortTime(const QDateTime& moment, const icu::Calendar& calendar, const icu::Locale& locale)
{
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kFull, icu::DateFormat::kShort, locale));
    if (!format)
        return moment.toString(Qt::ISODate);
    format->setTimeZone(calendar.getTimeZone());
    icu::UnicodeString text;
    format->format(calendar_dates::toUDate(moment), text);
    return platform::text::fromIcu(text);
}

std::optional<QString> lengthPart(const MeetingSession& meeting)
{
    if (!meeting.endedAt())
        return std::nullopt;
    return formatDuration(meeting.duration().value_or(0));
}

} // namespace

RowStatus rowStatus(const MeetingSession& meeting, const MeetingWork& work)
{
    const QUuid id = meeting.id();
    switch (meeting.state()) {
    case SessionState::recording:
        return {RowIndicator::recording, std::nullopt, QStringLiteral("transcribing")};
    case SessionState::processing:
        return {RowIndicator::spinner, QStringLiteral("Finishing transcript"), QStringLiteral("finishing transcript")};
    case SessionState::failed:
        return {RowIndicator::failed, std::nullopt, QStringLiteral("failed")};
    case SessionState::done:
        break;
    }
    const bool summaryQueued = queued(work.summaryQueue, id);
    const bool summaryHeld = waitsForPower(work, work.summaryHeldOnBattery, id);
    const bool summaryFailed = meeting.summaryError().has_value();
    // The spoken state names only the summary's work; reading the files has no spoken part.
    std::optional<QString> spoken;
    if (work.summarizingID == id)
        spoken = QStringLiteral("writing the summary");
    else if (summaryQueued)
        spoken = summaryHeld ? QStringLiteral("summary waits for power") : QStringLiteral("summary waiting");
    else if (summaryFailed)
        spoken = QStringLiteral("summary failed");

    if (work.summarizingID == id)
        return {RowIndicator::spinner, QStringLiteral("Writing the summary"), spoken};
    if (work.readingID == id)
        return {RowIndicator::spinner, QStringLiteral("Reading the files for On screen"), spoken};
    if (summaryQueued)
        return {RowIndicator::hourglass,
                summaryHeld ? QStringLiteral("Summary waits until this computer is plugged in")
                            : QStringLiteral("Summary waiting its turn"),
                spoken};
    if (queued(work.onScreenQueue, id))
        return {RowIndicator::hourglass,
                waitsForPower(work, work.onScreenHeldOnBattery, id)
                    ? QStringLiteral("On screen waits until this computer is plugged in")
                    : QStringLiteral("On screen waiting its turn"),
                spoken};
    if (summaryFailed)
        return {RowIndicator::summaryFailed, QStringLiteral("The summary could not be written"), spoken};
    return {RowIndicator::none, std::nullopt, spoken};
}

QStringList remoteSpeakerLabels(const MeetingSession& meeting, qint64 storeChanges)
{
    if (meeting.state() != SessionState::done)
        return {};
    auto& cache = remoteSpeakerCache();
    const QString stateRaw = meeting.stateRaw();
    if (const auto it = cache.constFind(meeting.id());
        it != cache.constEnd() && it->stateRaw == stateRaw && it->storeChanges == storeChanges)
        return it->labels;
    QStringList labels;
    for (const auto& turn : meeting.segments())
        if (turn->trackRaw() != u"mic" && !labels.contains(turn->speaker()))
            labels << turn->speaker();
    std::sort(labels.begin(), labels.end());
    cache.insert(meeting.id(), HeardSpeakers{stateRaw, storeChanges, labels});
    return labels;
}

std::optional<QString> peopleLabel(const MeetingSession& meeting, const RowContext& context)
{
    return MeetingGroups::peopleLine(meeting.attendeeNames(), meeting.participantNames(),
                                             meeting.speakerNames(), context.userNames,
                                             remoteSpeakerLabels(meeting, context.storeChanges));
}

QString detailLine(const MeetingSession& meeting, MeetingGroups::Kind kind, const RowContext& context)
{
    QStringList parts{MeetingGroups::timeLabel(meeting.startedAt(), kind, context.calendar, context.locale)};
    if (const auto length = lengthPart(meeting))
        parts << *length;
    if (const auto people = peopleLabel(meeting, context))
        parts << *people;
    else if (const auto app = platformName(meeting.platform()))
        parts << *app;
    return parts.join(separator);
}

std::optional<LabeledText> searchLine(const MeetingSearch::Hit& hit)
{
    if (hit.transcript)
        return LabeledText{hit.transcript->speaker, hit.transcript->snippet};
    if (hit.summary)
        return LabeledText{QStringLiteral("Summary"), hit.summary->snippet};
    if (hit.onScreen)
        return LabeledText{QStringLiteral("On screen"), hit.onScreen->snippet};
    return std::nullopt;
}

std::optional<LabeledText> matchReason(const MeetingSession& meeting, const QString& query)
{
    if (query.isEmpty())
        return std::nullopt;
    if (MeetingSearch::matches(MeetingSearch::Details{meeting.title(), {}, {}, {}}, query))
        return std::nullopt;
    QStringList event;
    if (const auto title = meeting.calendarEventTitle())
        event << *title;
    QStringList speakers = meeting.speakerNames().values();
    std::sort(speakers.begin(), speakers.end());
    QStringList files;
    for (const auto& attachment : meeting.attachments())
        files << attachment->fileName();
    const auto found = MeetingSearch::matchedField({{QStringLiteral("Event"), event},
                                                            {QStringLiteral("Invited"), meeting.attendeeNames()},
                                                            {QStringLiteral("Speaker"), speakers},
                                                            {QStringLiteral("In the call"), meeting.participantNames()},
                                                            {QStringLiteral("File"), files}},
                                                           query);
    if (!found)
        return std::nullopt;
    return LabeledText{found->first, found->second};
}

QString helpText(const MeetingSession& meeting, const RowContext& context)
{
    QString text = platformName(meeting.platform()).value_or(QStringLiteral("Meeting"));
    const QStringList people = MeetingGroups::people(meeting.attendeeNames(), meeting.participantNames(),
                                                             meeting.speakerNames(), context.userNames);
    if (!people.isEmpty())
        text += QStringLiteral("\nWith ") + people.join(QStringLiteral(", "));
    return text;
}

QString accessibilityText(const MeetingSession& meeting, const std::optional<MeetingSearch::Hit>& hit,
                          const QString& query, const MeetingWork& work, const RowContext& context)
{
    QStringList parts{meeting.title(), fullDateShortTime(meeting.startedAt(), context.calendar, context.locale)};
    if (const auto length = lengthPart(meeting))
        parts << *length;
    parts << peopleLabel(meeting, context).value_or(
        platformName(meeting.platform()).value_or(QStringLiteral("Meeting")));
    if (!meeting.attachments().empty())
        parts << QStringLiteral("has attachments");
    if (!hit)
        if (const auto reason = matchReason(meeting, query))
            parts << QStringLiteral("found in %1: %2").arg(reason->label, reason->value);
    if (hit)
        if (const auto counts = hit->countsText())
            parts << *counts;
    if (const auto spoken = rowStatus(meeting, work).spoken)
        parts << *spoken;
    return parts.join(QStringLiteral(", "));
}

QString headerAccessibilityText(const QString& title, int count)
{
    return count == 1 ? title + QStringLiteral(", 1 meeting") : title + QStringLiteral(", %1 meetings").arg(count);
}

QString headerAccessibilityValue(std::optional<bool> expanded)
{
    if (!expanded)
        return {};
    return *expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed");
}

} // namespace nalto::ui
