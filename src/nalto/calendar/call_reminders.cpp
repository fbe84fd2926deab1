#include "nalto/calendar/call_reminders.h"

#include "base/log.h"
#include "nalto/calendar/calendar_service.h"
#include "nalto/system/app_settings.h"
#include "platform/clock/clock.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "platform/power/wake_watch.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QVariantMap>

#include <algorithm>

namespace {

using platform::notifications::Notice;

QDateTime joinUntilOf(const CalendarEvent& event)
{
    return event.start.addSecs(CallReminders::joinWindowSeconds);
}

QDateTime leadOf(const CalendarEvent& event)
{
    return event.start.addSecs(-CallReminders::leadSeconds);
}

double epochSeconds(const QDateTime& moment)
{
    return static_cast<double>(moment.toMSecsSinceEpoch()) / 1000.0;
}

QDateTime fromEpochSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(seconds * 1000.0)), Qt::UTC);
}

bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// The end of the calendar day that holds `now` in `zone`; now when the zone cannot say.
QDateTime dayEnd(const QDateTime& now, const QTimeZone& zone)
{
    const QDateTime end(now.toTimeZone(zone).date().addDays(1), QTime(0, 0), zone);
    return end.isValid() ? end : now;
}

bool settingsAllow(const platform::UserDefaults& defaults)
{
    return AppSettings::calendarMatching(defaults) && AppSettings::callReminders(defaults);
}

} // namespace

CallReminders::CallReminders(CalendarService& calendar, platform::UserDefaults& defaults,
                             platform::notifications::NotificationCenter& notices, platform::clock::Clock& clock,
                             LinkOpener openLink, QObject* parent)
    : QObject(parent)
    , m_calendar(calendar)
    , m_defaults(defaults)
    , m_notices(notices)
    , m_clock(clock)
    , m_openLink(openLink ? std::move(openLink) : LinkOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); }))
    , m_sleep(clock.makeTimer())
{
    connect(m_sleep.get(), &platform::clock::Timer::timeout, this, [this] { runPass(m_sleepingLoop); });
    connect(&m_notices, &platform::notifications::NotificationCenter::responded, this, &CallReminders::answer);
    loadPosted();
}

CallReminders::~CallReminders() = default;

void CallReminders::startObserving(platform::power::WakeWatch* wake)
{
    connect(&m_calendar, &CalendarService::changed, this, &CallReminders::restart);
    m_midnight = m_clock.makeTimer();
    connect(m_midnight.get(), &platform::clock::Timer::timeout, this, [this] {
        armMidnight();
        restart();
    });
    armMidnight();
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                restart();
        });
    if (wake)
        connect(wake, &platform::power::WakeWatch::woke, this, [this] {
            armMidnight();
            restart();
        });
    QMetaObject::invokeMethod(
        this,
        [this] {
            syncDelivered();
            restart();
        },
        Qt::QueuedConnection);
}

void CallReminders::restart()
{
    const quint64 loop = ++m_loop;
    m_sleep->stop();
    QMetaObject::invokeMethod(this, [this, loop] { runPass(loop); }, Qt::QueuedConnection);
}

// --- The loop

struct CallReminders::Pass {
    QDateTime now;
    QTimeZone zone;
    std::vector<CalendarEvent> events;
    std::vector<CalendarEvent> due;
};

void CallReminders::runPass(quint64 loop)
{
    if (cancelled(loop))
        return;
    auto pass = std::make_shared<Pass>();
    pass->now = m_clock.now();
    if (!settingsAllow(m_defaults) || m_calendar.access() != CalendarAccess::fullAccess) {
        QSet<QString> all;
        for (const auto& [id, until] : m_delivered)
            all.insert(id);
        removeNotices(all);
        return;
    }
    // The user's zone is looked up afresh: a change of zone while the app runs is followed.
    pass->zone = platform::clock::hostTimeZone();
    const QDateTime end = std::max(pass->now, dayEnd(pass->now, pass->zone));
    // The read runs off the main thread; a restart meanwhile makes this loop's answer void.
    m_calendar.events(pass->now.addSecs(-lookBackSeconds), end, this,
                      [this, loop, pass](std::vector<CalendarEvent> events) {
                          if (cancelled(loop))
                              return;
                          pass->events = std::move(events);
                          remind(loop, pass);
                      });
}

void CallReminders::remind(quint64 loop, std::shared_ptr<Pass> pass)
{
    removeNotices(staleNoticeIDs(m_delivered, pass->events, pass->now, pass->zone));
    pruneReminded(pass->now);
    QSet<QString> remindedKeys;
    for (const auto& [key, until] : m_reminded)
        remindedKeys.insert(key);
    pass->due = dueReminders(pass->events, pass->now, remindedKeys, pass->zone);
    postDue(loop, std::move(pass), 0);
}

void CallReminders::postDue(quint64 loop, std::shared_ptr<Pass> pass, size_t index)
{
    if (index == pass->due.size()) {
        sleepUntilNext(loop, pass);
        return;
    }
    if (cancelled(loop))
        return;
    const CalendarEvent& event = pass->due[index];
    const QDateTime joinUntil = joinUntilOf(event);
    // Both maps before the post: an occurrence is never reminded twice, even when its notice fails.
    m_reminded[event.occurrenceID()] = joinUntil;
    m_delivered[noticeID(event)] = joinUntil;
    savePosted();
    post(event, [this, guard = QPointer<CallReminders>(this), loop, pass, index] {
        if (guard)
            postDue(loop, pass, index + 1);
    });
}

void CallReminders::sleepUntilNext(quint64 loop, const std::shared_ptr<Pass>& pass)
{
    std::optional<QDateTime> next = nextReminderMoment(pass->events, pass->now, pass->zone);
    for (const auto& [id, until] : m_delivered)
        if (until > pass->now && (!next || until < *next))
            next = until;
    if (!next || cancelled(loop))
        return; // nothing ahead: the loop ends until the next restart
    const qint64 wait = std::max(m_clock.now().msecsTo(*next), shortestSleepMs);
    m_sleepingLoop = loop;
    m_sleep->start(std::chrono::milliseconds(wait));
}

// --- Notices

void CallReminders::post(const CalendarEvent& event, std::function<void()> done)
{
    const QString id = noticeID(event);
    const QDateTime joinUntil = joinUntilOf(event);
    const std::optional<QUrl> link = event.joinURL();
    if (!link) {
        m_delivered.erase(id);
        done();
        return;
    }
    // The notification server asks no permission: a post goes straight on.
    for (const Notice& shown : m_notices.delivered())
        if (shown.identifier == id) {
            done();
            return;
        }
    const QDateTime now = m_clock.now();
    if (!settingsAllow(m_defaults) || now >= joinUntil || !m_delivered.contains(id)) {
        m_delivered.erase(id);
        done();
        return;
    }
    Notice notice;
    notice.identifier = id;
    notice.category = category;
    notice.title = reminderTitle(event, now);
    notice.body = reminderBody(event);
    notice.actions = {{QStringLiteral("default"), QString()}, {joinAction, QStringLiteral("Join")}};
    notice.userInfo = {{QStringLiteral("url"), link->toString(QUrl::FullyEncoded)},
                       {QStringLiteral("joinUntil"), epochSeconds(joinUntil)}};
    m_notices.add(notice, [this, guard = QPointer<CallReminders>(this), id, done = std::move(done)](
                              std::optional<QString> error) {
        if (!guard)
            return;
        if (error) {
            m_delivered.erase(id);
            qCCritical(Log::calendar(), "Call reminder failed: %s", qUtf8Printable(*error));
        } else if (!m_delivered.contains(id)) {
            // Withdrawn while the server was adding it.
            m_notices.remove({id});
        }
        done();
    });
}

void CallReminders::handleClick(const std::optional<QString>& url, std::optional<double> joinUntil,
                                const QString& identifier)
{
    m_notices.remove({identifier});
    if (url && joinUntil && *joinUntil > epochSeconds(m_clock.now())
        && (url->startsWith(QLatin1StringView("https://")) || url->startsWith(QLatin1StringView("http://")))) {
        const QUrl link(*url, QUrl::StrictMode);
        if (link.isValid()) {
            m_openLink(link);
            return;
        }
    }
    qCInfo(Log::calendar(), "Ignored a call reminder clicked after its Join window");
}

void CallReminders::answer(const Notice& notice, const QString& action)
{
    if (notice.category != category || (action != joinAction && action != u"default"))
        return;
    const QVariant url = notice.userInfo.value(QStringLiteral("url"));
    const QVariant until = notice.userInfo.value(QStringLiteral("joinUntil"));
    handleClick(url.typeId() == QMetaType::QString ? std::optional<QString>(url.toString()) : std::nullopt,
                isNumber(until) ? std::optional<double>(until.toDouble()) : std::nullopt, notice.identifier);
}

QString CallReminders::reminderTitle(const CalendarEvent& event, const QDateTime& now)
{
    return event.title + (now < event.start ? QStringLiteral(" starts in 1 minute") : QStringLiteral(" has started"));
}

QString CallReminders::reminderBody(const CalendarEvent& event)
{
    switch (event.joinPlatform().value_or(Platform::Unknown)) {
    case Platform::Zoom:
        return QStringLiteral("Click to join on Zoom.");
    case Platform::Meet:
        return QStringLiteral("Click to join on Google Meet.");
    case Platform::SlackHuddle:
        return QStringLiteral("Click to join the Slack huddle.");
    case Platform::Unknown:
        break;
    }
    return QStringLiteral("Click to join the call.");
}

// --- Pure rules

QString CallReminders::noticeID(const CalendarEvent& event)
{
    return noticePrefix + event.occurrenceID();
}

bool CallReminders::isEligible(const CalendarEvent& event, const QDateTime& now, const QTimeZone& zone)
{
    return event.joinURL().has_value() && event.isCall(now, zone);
}

std::vector<CalendarEvent> CallReminders::dueReminders(const std::vector<CalendarEvent>& events,
                                                       const QDateTime& now, const QSet<QString>& reminded,
                                                       const QTimeZone& zone)
{
    std::vector<CalendarEvent> due;
    for (const CalendarEvent& event : events)
        if (isEligible(event, now, zone) && !reminded.contains(event.occurrenceID()) && leadOf(event) <= now
            && now < joinUntilOf(event))
            due.push_back(event);
    std::stable_sort(due.begin(), due.end(),
                     [](const CalendarEvent& a, const CalendarEvent& b) { return a.start < b.start; });
    return due;
}

QSet<QString> CallReminders::staleNoticeIDs(const std::map<QString, QDateTime>& delivered,
                                            const std::vector<CalendarEvent>& events, const QDateTime& now,
                                            const QTimeZone& zone)
{
    QSet<QString> open;
    for (const CalendarEvent& event : events)
        if (isEligible(event, now, zone) && now < joinUntilOf(event))
            open.insert(noticeID(event));
    QSet<QString> stale;
    for (const auto& [id, until] : delivered)
        if (until <= now || !open.contains(id))
            stale.insert(id);
    return stale;
}

std::optional<QDateTime> CallReminders::nextReminderMoment(const std::vector<CalendarEvent>& events,
                                                           const QDateTime& now, const QTimeZone& zone)
{
    std::optional<QDateTime> next;
    for (const CalendarEvent& event : events) {
        const QDateTime lead = leadOf(event);
        if (lead > now && isEligible(event, now, zone) && (!next || lead < *next))
            next = lead;
    }
    return next;
}

// --- Bookkeeping

void CallReminders::syncDelivered()
{
    for (const Notice& notice : m_notices.delivered()) {
        if (notice.category != category)
            continue;
        const QVariant until = notice.userInfo.value(QStringLiteral("joinUntil"));
        m_delivered[notice.identifier] =
            isNumber(until) ? fromEpochSeconds(until.toDouble()) : QDateTime::fromMSecsSinceEpoch(0, Qt::UTC).addYears(-2000);
    }
}

void CallReminders::removeNotices(const QSet<QString>& identifiers)
{
    if (identifiers.isEmpty())
        return;
    m_notices.remove(QStringList(identifiers.begin(), identifiers.end()));
    for (const QString& id : identifiers)
        m_delivered.erase(id);
}

void CallReminders::pruneReminded(const QDateTime& now)
{
    const size_t before = m_reminded.size();
    std::erase_if(m_reminded, [&](const auto& entry) { return entry.second <= now; });
    if (m_reminded.size() != before)
        savePosted();
}

void CallReminders::savePosted()
{
    QVariantMap posted;
    for (const auto& [key, until] : m_reminded)
        posted.insert(key, epochSeconds(until));
    m_defaults.set(postedKey, posted);
}

void CallReminders::loadPosted()
{
    const std::optional<QVariantMap> stored = AppSettings::callRemindersPosted(m_defaults);
    if (!stored)
        return;
    const QVariantMap& posted = *stored;
    std::map<QString, QDateTime> loaded;
    for (auto it = posted.begin(); it != posted.end(); ++it) {
        if (!isNumber(it.value()))
            return; // one value that is no number: the map starts empty
        loaded[it.key()] = fromEpochSeconds(it.value().toDouble());
    }
    const QDateTime now = m_clock.now();
    std::erase_if(loaded, [&](const auto& entry) { return entry.second <= now; });
    m_reminded = std::move(loaded);
}

void CallReminders::armMidnight()
{
    const QDateTime now = m_clock.now();
    const qint64 wait = std::max<qint64>(now.msecsTo(dayEnd(now, platform::clock::hostTimeZone())), shortestSleepMs);
    m_midnight->start(std::chrono::milliseconds(wait));
}
