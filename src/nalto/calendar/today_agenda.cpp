#include "nalto/calendar/today_agenda.h"

#include "nalto/speakers/person_names.h"
#include "platform/text/unicode_text.h"

#include <QHash>
#include <QRegularExpression>

#include <unicode/translit.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace TodayAgenda {

namespace {

constexpr qint64 plausibleBeforeSeconds = 600; // a recording may end this long before its call's start
constexpr qint64 titleReachSeconds = 7'776'000; // 90 days

bool sameDay(const QDateTime& a, const QDateTime& b, const QTimeZone& zone)
{
    return a.toTimeZone(zone).date() == b.toTimeZone(zone).date();
}

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

State recordingState(const AgendaSession& session, const std::optional<QUuid>& recordingID)
{
    if (recordingID && *recordingID == session.id)
        return State::transcribing;
    switch (session.state) {
    case SessionState::recording:
    case SessionState::processing:
        return State::processing;
    case SessionState::done:
        return State::transcribed;
    case SessionState::failed:
        break;
    }
    return State::failed;
}

State callState(const CalendarEvent& call, const std::vector<AgendaSession>& sessions, const QDateTime& now,
                const std::optional<QUuid>& recordingID, const std::optional<CalendarEvent>& next)
{
    if (!sessions.empty()) {
        const auto any = [&](auto test) { return std::any_of(sessions.begin(), sessions.end(), test); };
        if (recordingID && any([&](const AgendaSession& s) { return s.id == *recordingID; }))
            return State::transcribing;
        if (any([](const AgendaSession& s) {
                return s.state == SessionState::recording || s.state == SessionState::processing;
            }))
            return State::processing;
        if (any([](const AgendaSession& s) { return s.state == SessionState::done; }))
            return State::transcribed;
        return State::failed;
    }
    if (call.cancelled)
        return State::cancelled;
    if (call.start <= now && now < call.end)
        return State::inProgress;
    if (next && *next == call)
        return State::next;
    if (call.end <= now)
        return State::missed;
    return State::later;
}

// The positions of the calls by their identifier, in call order.
using CallIndex = QHash<QString, std::vector<size_t>>;

// The call a recording belongs to, by position; none when it is a row of its own.
std::optional<size_t> attachedCall(const AgendaSession& session, const std::vector<CalendarEvent>& calls,
                                   const CallIndex& index, const QDateTime& now)
{
    if (!session.calendarEventID)
        return std::nullopt;
    const auto found = index.constFind(*session.calendarEventID);
    if (found == index.constEnd())
        return std::nullopt;
    const std::vector<size_t>& candidates = *found;
    if (session.calendarEventStart)
        for (size_t i : candidates)
            if (calls[i].start == *session.calendarEventStart)
                return i;
    const QDateTime ended = session.endedAt.value_or(now);
    std::optional<size_t> best;
    qint64 bestDistance = 0;
    for (size_t i : candidates) {
        const CalendarEvent& call = calls[i];
        if (!(call.start <= now && session.startedAt < call.end
              && ended > call.start.addSecs(-plausibleBeforeSeconds)))
            continue;
        const qint64 distance = std::abs(call.start.msecsTo(session.startedAt));
        if (!best || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// A cancelled event keeps its row, shown as cancelled, when it would be a call but for that.
bool isCancelledCall(const CalendarEvent& event, const QDateTime& now, const QTimeZone& zone)
{
    if (!event.cancelled)
        return false;
    CalendarEvent planned = event;
    planned.cancelled = false;
    return planned.isCall(now, zone);
}

QDateTime anchorOf(const AgendaSession& session)
{
    return session.calendarEventStart.value_or(session.startedAt);
}

// The latest anchor among `matches` (in candidate order); the first of equal anchors.
std::optional<AgendaSession> latest(const std::vector<const AgendaSession*>& matches)
{
    const AgendaSession* best = nullptr;
    for (const AgendaSession* session : matches)
        if (!best || anchorOf(*session) > anchorOf(*best))
            best = session;
    return best ? std::optional<AgendaSession>(*best) : std::nullopt;
}

QSet<QString> attendeeKeys(const QStringList& names)
{
    QSet<QString> keys;
    for (const QString& name : names) {
        const QString key = personNameKey(name);
        if (!key.isEmpty())
            keys.insert(key);
    }
    return keys;
}

// Full-width forms as their ASCII counterparts (and the ideographic space as a space), through ICU.
QString foldedWidth(QStringView text)
{
    const bool wide = std::any_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() == 0x3000 || (c.unicode() >= 0xFF01 && c.unicode() <= 0xFFEE);
    });
    if (!wide)
        return text.toString();
    thread_local std::unique_ptr<icu::Transliterator> halfwidth = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> made(
            icu::Transliterator::createInstance("Fullwidth-Halfwidth", UTRANS_FORWARD, status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    if (!halfwidth)
        return text.toString();
    icu::UnicodeString converted(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
    halfwidth->transliterate(converted);
    return platform::text::fromIcu(converted);
}

} // namespace

// --- Rows

QString Item::id() const
{
    return event ? event->occurrenceID() : uuidText(sessions.front().id);
}

QDateTime Item::start() const
{
    return event ? event->start : sessions.front().startedAt;
}

double Item::recordedDuration() const
{
    double seconds = 0;
    for (const AgendaSession& session : sessions)
        if (session.endedAt)
            seconds += static_cast<double>(session.startedAt.msecsTo(*session.endedAt)) / 1000.0;
    return seconds;
}

std::vector<Action> Item::actions() const
{
    std::vector<Action> result;
    const std::optional<QString> callTitle =
        event ? std::optional<QString>(event->title) : (sessions.empty() ? std::nullopt : sessions.front().calendarEventTitle);
    for (const AgendaSession& session : sessions) {
        const std::optional<QString> meeting =
            session.title.trimmed().isEmpty() ? callTitle : std::optional<QString>(session.title);
        for (qsizetype j = 0; j < session.actions.size(); ++j)
            result.push_back({uuidText(session.id) + u'-' + QString::number(j), session.actions[j], meeting, session.id});
    }
    return result;
}

std::vector<Item> build(const std::vector<CalendarEvent>& events, const std::vector<AgendaSession>& sessions,
                        const QDateTime& now, const std::optional<QUuid>& recordingID, const QTimeZone& zone)
{
    std::vector<CalendarEvent> calls;
    for (const CalendarEvent& event : events)
        if (event.isCall(now, zone) || isCancelledCall(event, now, zone))
            calls.push_back(event);
    std::stable_sort(calls.begin(), calls.end(),
                     [](const CalendarEvent& a, const CalendarEvent& b) { return a.start < b.start; });

    std::vector<AgendaSession> today;
    for (const AgendaSession& session : sessions)
        if (sameDay(session.startedAt, now, zone))
            today.push_back(session);
    std::stable_sort(today.begin(), today.end(),
                     [](const AgendaSession& a, const AgendaSession& b) { return a.startedAt < b.startedAt; });

    CallIndex index;
    for (size_t i = 0; i < calls.size(); ++i)
        index[calls[i].identifier].push_back(i);
    std::vector<std::vector<AgendaSession>> attached(calls.size());
    std::vector<AgendaSession> lone;
    for (const AgendaSession& session : today) {
        if (const std::optional<size_t> call = attachedCall(session, calls, index, now))
            attached[*call].push_back(session);
        else
            lone.push_back(session);
    }

    std::vector<CalendarEvent> coming;
    for (const CalendarEvent& call : calls)
        if (call.start > now)
            coming.push_back(call);
    const std::optional<CalendarEvent> next = CalendarEvent::nextCall(coming, now, zone);

    std::vector<Item> items;
    items.reserve(calls.size() + lone.size());
    for (size_t i = 0; i < calls.size(); ++i)
        items.push_back({calls[i], attached[i], callState(calls[i], attached[i], now, recordingID, next)});
    for (const AgendaSession& session : lone)
        items.push_back({std::nullopt, {session}, recordingState(session, recordingID)});
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.start() < b.start(); });
    return items;
}

// --- Action items and the join window

std::vector<Action> actions(const std::vector<Item>& items)
{
    std::vector<Action> result;
    for (const Item& item : items) {
        std::vector<Action> own = item.actions();
        result.insert(result.end(), own.begin(), own.end());
    }
    return result;
}

QStringList myActionItems(const QString& summary)
{
    static const QString heading = QStringLiteral("## Action items");
    const qsizetype found = summary.indexOf(heading);
    if (found < 0)
        return {};
    const qsizetype begin = found + heading.size();
    const qsizetype end = summary.indexOf(QStringLiteral("\n## "), begin);
    const QStringView section = QStringView(summary).sliced(begin, (end < 0 ? summary.size() : end) - begin);
    static const QRegularExpression line(QStringLiteral("^\\s*[-*]\\s+@ME\\s*:\\s*(.+)$"));
    QStringList items;
    for (QStringView text : section.split(u'\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = line.match(text);
        if (!match.hasMatch())
            continue;
        const QStringView task =
            platform::text::trimmedHorizontally(match.capturedView(1), platform::text::Blanks::spaceAndTab);
        if (!task.isEmpty())
            items << task.toString();
    }
    return items;
}

bool isJoinable(const CalendarEvent& event, const QDateTime& now)
{
    return !event.cancelled && event.joinURL().has_value()
           && now >= event.start.addSecs(-CalendarEvent::joinWindowSeconds)
           && now < event.start.addSecs(CalendarEvent::joinWindowSeconds);
}

// --- Earlier recordings

QString titleKey(QStringView title)
{
    const QString folded = platform::text::foldedCaseAndMarks(foldedWidth(title));
    QString key;
    key.reserve(folded.size());
    bool gap = false;
    for (QChar c : folded) {
        if (c.isSpace()) {
            gap = !key.isEmpty();
            continue;
        }
        if (gap)
            key += u' ';
        gap = false;
        key += c;
    }
    return key;
}

bool attendeesMatch(const QSet<QString>& a, const QSet<QString>& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (a.size() == 1 || b.size() == 1)
        return a == b;
    qsizetype common = 0;
    for (const QString& key : a)
        common += b.contains(key) ? 1 : 0;
    return common >= 2 && 2 * common >= std::min(a.size(), b.size());
}

std::optional<AgendaSession> lastTime(const CalendarEvent& event, const std::vector<AgendaSession>& candidates,
                                      const QSet<QString>& excludedIDs)
{
    std::vector<const AgendaSession*> earlier;
    for (const AgendaSession& session : candidates)
        if (anchorOf(session) < event.start && session.state != SessionState::failed)
            earlier.push_back(&session);

    if (event.externalIdentifier) {
        std::vector<const AgendaSession*> byExternal;
        for (const AgendaSession* session : earlier)
            if (session->calendarEventExternalID == event.externalIdentifier)
                byExternal.push_back(session);
        if (!byExternal.empty())
            return latest(byExternal);
    }
    std::vector<const AgendaSession*> byEvent;
    for (const AgendaSession* session : earlier)
        if (session->calendarEventID == event.identifier)
            byEvent.push_back(session);
    if (!byEvent.empty())
        return latest(byEvent);

    const QString eventTitle = titleKey(event.title);
    if (eventTitle.isEmpty())
        return std::nullopt;
    const QSet<QString> eventPeople = attendeeKeys(event.attendees);
    if (eventPeople.isEmpty())
        return std::nullopt;
    const QDateTime reach = event.start.addSecs(-titleReachSeconds);
    // A meeting's recordings repeat their title and people: fold each text once.
    QHash<QString, QString> titleKeys;
    QHash<QString, QString> personKeys;
    std::vector<const AgendaSession*> byTitle;
    for (const AgendaSession* session : earlier) {
        if (!session->calendarEventTitle || anchorOf(*session) < reach)
            continue;
        if (session->calendarEventID && *session->calendarEventID != event.identifier
            && excludedIDs.contains(*session->calendarEventID))
            continue;
        auto title = titleKeys.constFind(*session->calendarEventTitle);
        if (title == titleKeys.constEnd())
            title = titleKeys.insert(*session->calendarEventTitle, titleKey(*session->calendarEventTitle));
        if (*title != eventTitle)
            continue;
        // The attendee keys last: they are the dearest test.
        QSet<QString> people;
        for (const QString& name : session->attendees) {
            auto key = personKeys.constFind(name);
            if (key == personKeys.constEnd())
                key = personKeys.insert(name, personNameKey(name));
            if (!key->isEmpty())
                people.insert(*key);
        }
        if (attendeesMatch(eventPeople, people))
            byTitle.push_back(session);
    }
    return latest(byTitle);
}

} // namespace TodayAgenda
