#include "nalto/calendar/calendar_service.h"

#include "base/log.h"
#include "platform/defaults/user_defaults.h"

#include <QPointer>
#include <QPromise>

#include <algorithm>

namespace {

constexpr QLatin1StringView granted{"granted"};
constexpr QLatin1StringView denied{"denied"};

bool codePointsBefore(const QString& a, const QString& b)
{
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

// A future answered through `ask`'s callback; when the callback goes unanswered (its receiver went
// first), the future finishes with an empty result all the same, so that whoever awaits it goes on.
template <typename T>
QFuture<T> promised(const std::function<void(std::function<void(T)>)>& ask)
{
    struct Promise {
        QPromise<T> promise;
        bool answered = false;
        ~Promise()
        {
            if (answered)
                return;
            promise.addResult(T());
            promise.finish();
        }
    };
    auto shared = std::make_shared<Promise>();
    shared->promise.start();
    QFuture<T> future = shared->promise.future();
    ask([shared](T value) {
        shared->promise.addResult(std::move(value));
        shared->promise.finish();
        shared->answered = true;
    });
    return future;
}

} // namespace

CalendarService::CalendarService(platform::calendar::CalendarStore& store, platform::UserDefaults& defaults,
                                 AccessQuestion question, QObject* parent)
    : QObject(parent), m_store(store), m_defaults(defaults), m_question(std::move(question))
{
    connect(&m_store, &platform::calendar::CalendarStore::changed, this, &CalendarService::changed);
}

CalendarAccess CalendarService::access() const
{
    const auto stored = AppSettings::calendarAccess(m_defaults);
    if (!stored)
        return CalendarAccess::notDetermined;
    return *stored == granted ? CalendarAccess::fullAccess : CalendarAccess::denied;
}

void CalendarService::requestAccess(std::function<void(bool)> done)
{
    switch (access()) {
    case CalendarAccess::fullAccess:
        return done(true);
    case CalendarAccess::denied:
        return done(false);
    case CalendarAccess::notDetermined:
        break;
    }
    ask(std::move(done));
}

void CalendarService::askForAccess(std::function<void(bool)> done)
{
    if (access() == CalendarAccess::fullAccess)
        return done(true);
    ask(std::move(done));
}

void CalendarService::ask(std::function<void(bool)> done)
{
    m_waiting.push_back(std::move(done));
    if (m_waiting.size() > 1)
        return;
    m_question([self = QPointer<CalendarService>(this)](const AccessReply& reply) {
        if (!self)
            return;
        if (reply.ok())
            self->m_defaults.set(accessKey, *reply ? QString(granted) : QString(denied));
        else
            qCCritical(Log::calendar(), "Calendar access request failed: %s",
                       qUtf8Printable(reply.error().description));
        const bool yes = reply.ok() && *reply;
        for (auto& waiting : std::exchange(self->m_waiting, {}))
            waiting(yes);
        if (self && reply.ok())
            emit self->accessChanged();
    });
}

void CalendarService::calendarNames(QObject* receiver, NamesAnswer answer)
{
    if (access() != CalendarAccess::fullAccess)
        return platform::calendar::answerLater(receiver, std::move(answer), QStringList());
    m_store.calendars(receiver, [answer = std::move(answer)](QList<platform::calendar::CalendarInfo> calendars) {
        QStringList names;
        for (const platform::calendar::CalendarInfo& calendar : calendars)
            names.append((calendar.title + QStringLiteral(" (") + calendar.source + u')').normalized(QString::NormalizationForm_C));
        std::sort(names.begin(), names.end(), codePointsBefore);
        answer(std::move(names));
    });
}

void CalendarService::events(const QDateTime& from, const QDateTime& to, QObject* receiver, EventsAnswer answer)
{
    if (access() != CalendarAccess::fullAccess)
        return platform::calendar::answerLater(receiver, std::move(answer), std::vector<CalendarEvent>());
    m_store.events(from, to, receiver, [answer = std::move(answer)](QList<platform::calendar::StoreEvent> stored) {
        std::vector<CalendarEvent> events;
        events.reserve(stored.size());
        for (const platform::calendar::StoreEvent& each : stored)
            if (auto event = CalendarEvent::from(each))
                events.push_back(std::move(*event));
        answer(std::move(events));
    });
}

void CalendarService::externalIdentifiers(const QStringList& identifiers, QObject* receiver,
                                          ExternalIdentifiersAnswer answer)
{
    if (access() != CalendarAccess::fullAccess || identifiers.isEmpty())
        return platform::calendar::answerLater(receiver, std::move(answer), QHash<QString, QString>());
    m_store.eventsWithIdentifiers(identifiers, receiver, [answer = std::move(answer)](QList<platform::calendar::StoreEvent> found) {
        QHash<QString, QString> external;
        for (const platform::calendar::StoreEvent& event : found)
            if (event.externalIdentifier && !event.externalIdentifier->isEmpty())
                external.insert(event.identifier, *event.externalIdentifier);
        answer(std::move(external));
    });
}

void CalendarService::eventsAround(const QDateTime& start, const QDateTime& end, QObject* receiver, EventsAnswer answer)
{
    events(start.addSecs(-aroundSeconds), end.addSecs(aroundSeconds), receiver,
           [start, end, answer = std::move(answer)](std::vector<CalendarEvent> around) {
               sortAround(around, start, end);
               answer(std::move(around));
           });
}

QFuture<QStringList> CalendarService::calendarNames()
{
    return promised<QStringList>([this](NamesAnswer answer) { calendarNames(this, std::move(answer)); });
}

QFuture<std::vector<CalendarEvent>> CalendarService::events(const QDateTime& from, const QDateTime& to)
{
    return promised<std::vector<CalendarEvent>>(
        [this, &from, &to](EventsAnswer answer) { events(from, to, this, std::move(answer)); });
}

QFuture<std::vector<CalendarEvent>> CalendarService::eventsAround(const QDateTime& start, const QDateTime& end)
{
    return promised<std::vector<CalendarEvent>>(
        [this, &start, &end](EventsAnswer answer) { eventsAround(start, end, this, std::move(answer)); });
}

void CalendarService::sortAround(std::vector<CalendarEvent>& events, const QDateTime& start, const QDateTime& end)
{
    // Each event's key once, then a stable sort of the keys: the order of isBetterCandidate.
    std::vector<std::pair<CalendarEvent::CandidateKey, size_t>> keyed;
    keyed.reserve(events.size());
    for (size_t i = 0; i < events.size(); ++i)
        keyed.emplace_back(events[i].candidateKey(start, end), i);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first.betterThan(b.first); });
    std::vector<CalendarEvent> sorted;
    sorted.reserve(events.size());
    for (const auto& [key, index] : keyed)
        sorted.push_back(std::move(events[index]));
    events = std::move(sorted);
}
