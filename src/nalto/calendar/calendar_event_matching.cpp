// Which calendar event a recording belongs to, and which events of a day are calls.

#include "nalto/calendar/calendar_event.h"

#include <cmath>

namespace {

constexpr double longestEvent = 14400;     // events longer than 4 hours are never meetings to match
constexpr double shortEvent = 5400;        // the rule of the short event: at most 90 minutes
constexpr double platformWeight = 600;     // the same platform gains, another one loses, this much
constexpr double provisionalLead = 600;    // an event may start this long after the recording

double seconds(const QDateTime& from, const QDateTime& to)
{
    return static_cast<double>(to.toMSecsSinceEpoch() - from.toMSecsSinceEpoch()) / 1000.0;
}

double length(const CalendarEvent& event)
{
    return seconds(event.start, event.end);
}

bool matchableLength(const CalendarEvent& event)
{
    const double len = length(event);
    return len > 0 && len <= longestEvent;
}

// +600 for the recording's own platform, -600 for another one, 0 when the event names none.
double platformTerm(const CalendarEvent& event, Platform recording)
{
    const auto platform = event.platform();
    if (!platform)
        return 0;
    return *platform == recording ? platformWeight : -platformWeight;
}

bool samePlatform(const CalendarEvent& event, Platform recording)
{
    const auto platform = event.platform();
    return platform && *platform == recording;
}

struct Best {
    const CalendarEvent* event = nullptr;
    double score = 0;

    void offer(const CalendarEvent& candidate, double candidateScore)
    {
        if (!event || candidateScore > score) {
            event = &candidate;
            score = candidateScore;
        }
    }
    std::optional<CalendarEvent> result() const { return event ? std::optional(*event) : std::nullopt; }
};

} // namespace

std::optional<CalendarEvent> CalendarEvent::bestMatch(const QDateTime& start, const QDateTime& end, Platform platform,
                                                      const std::vector<CalendarEvent>& events)
{
    const double recording = seconds(start, end);
    if (!(recording > 0))
        return std::nullopt;
    Best best;
    for (const CalendarEvent& event : events) {
        if (!matchableLength(event) || event.cancelled)
            continue;
        const double eventLength = length(event);
        const double overlap = seconds(std::max(start, event.start), std::min(end, event.end));
        if (!(overlap > 0))
            continue;
        const bool quarters = overlap / recording >= 0.25 && overlap / eventLength >= 0.25;
        const bool shortOne = eventLength <= shortEvent && overlap / recording >= 0.9
                              && (!event.attendees.isEmpty() || samePlatform(event, platform));
        if (!quarters && !shortOne)
            continue;
        double score = overlap + platformTerm(event, platform);
        if (event.attendees.isEmpty() && platform != Platform::Unknown)
            score -= platformWeight;
        best.offer(event, score);
    }
    return best.result();
}

std::optional<CalendarEvent> CalendarEvent::provisionalMatch(const QDateTime& startedAt, Platform platform,
                                                             const std::vector<CalendarEvent>& events)
{
    Best best;
    for (const CalendarEvent& event : events) {
        if (!matchableLength(event) || event.declinedByUser || event.cancelled)
            continue;
        if (event.attendees.isEmpty() && !samePlatform(event, platform))
            continue;
        const double startsAfter = seconds(startedAt, event.start);
        if (startsAfter > provisionalLead || !(seconds(startedAt, event.end) > 0))
            continue;
        best.offer(event, platformTerm(event, platform) - std::abs(startsAfter));
    }
    return best.result();
}

bool CalendarEvent::isCall(const QDateTime& day, const QTimeZone& zone) const
{
    return start.toTimeZone(zone).date() == day.toTimeZone(zone).date() && !declinedByUser && !cancelled
           && (!attendees.isEmpty() || platform().has_value()) && length(*this) <= longestEvent;
}

std::optional<CalendarEvent> CalendarEvent::nextCall(const std::vector<CalendarEvent>& events, const QDateTime& now,
                                                    const QTimeZone& zone)
{
    const CalendarEvent* next = nullptr;
    for (const CalendarEvent& event : events) {
        if (event.joinWindowEnd() > now && event.isCall(now, zone) && (!next || event.start < next->start))
            next = &event;
    }
    return next ? std::optional<CalendarEvent>(*next) : std::nullopt;
}

QDateTime CalendarEvent::joinWindowEnd() const
{
    return joinURL() ? start.addSecs(joinWindowSeconds) : start;
}

std::optional<QDateTime> CalendarEvent::nextJoinChange(const QDateTime& now) const
{
    std::optional<QDateTime> change;
    const auto offer = [&](const QDateTime& moment) {
        if (moment > now && (!change || moment < *change))
            change = moment;
    };
    if (joinURL())
        offer(start.addSecs(-joinWindowSeconds));
    offer(joinWindowEnd());
    return change;
}

CalendarEvent::CandidateKey CalendarEvent::candidateKey(const QDateTime& recordingStart, const QDateTime& recordingEnd) const
{
    return {overlap(recordingStart, recordingEnd), std::abs(start.toMSecsSinceEpoch() - recordingStart.toMSecsSinceEpoch())};
}

bool CalendarEvent::isBetterCandidate(const CalendarEvent& a, const CalendarEvent& b, const QDateTime& start,
                                      const QDateTime& end)
{
    return a.candidateKey(start, end).betterThan(b.candidateKey(start, end));
}
