#pragma once
// Reminders of the calls in the user's calendar that have a join link: about a minute before a call
// starts a notice offers to join it; ten minutes after its start the Join window closes and the
// notice goes away. Notices of events that were deleted, moved, declined, cancelled or lost their
// link go as soon as the change is seen, and every occurrence is reminded once, also across restarts
// (the occurrences reminded are kept under "callRemindersPosted", occurrence key → end of its Join
// window in seconds since 1970).
//
// One loop runs at a time: each pass reads the events of the rest of the day (off the main thread;
// the pass goes on when they come, unless a new loop began meanwhile), withdraws stale
// notices, posts the due reminders in order of start and sleeps on the boot clock until the next
// moment something can change (at least a second). With nothing ahead the loop ends; a calendar
// change, a new day, the app becoming active and the computer waking start it again. Main thread only.

#include "nalto/calendar/calendar_event.h"
#include "nalto/system/app_settings.h"

#include <QDateTime>
#include <QLatin1StringView>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class CalendarService;

namespace platform {
class UserDefaults;
namespace clock {
class Clock;
class Timer;
} // namespace clock
namespace notifications {
class NotificationCenter;
struct Notice;
} // namespace notifications
namespace power {
class WakeWatch;
} // namespace power
} // namespace platform

class CallReminders : public QObject {
    Q_OBJECT
public:
    static constexpr QLatin1StringView postedKey = AppSettings::Key::callRemindersPosted;
    static constexpr QLatin1StringView category{"call-reminder"};
    static constexpr QLatin1StringView joinAction{"join-call"};
    static constexpr QLatin1StringView noticePrefix{"call-reminder-"};
    static constexpr qint64 leadSeconds = 60;       // due from start − 60 s
    static constexpr qint64 joinWindowSeconds = 600; // a notice holds until start + 600 s
    static constexpr qint64 lookBackSeconds = 600;  // the events read begin 600 s before now
    static constexpr qint64 shortestSleepMs = 1000;

    // Opens a link with the user's default application.
    using LinkOpener = std::function<bool(const QUrl&)>;

    CallReminders(CalendarService& calendar, platform::UserDefaults& defaults,
                  platform::notifications::NotificationCenter& notices, platform::clock::Clock& clock,
                  LinkOpener openLink = {}, QObject* parent = nullptr);
    ~CallReminders() override;

    // Listens for the calendar's changes, the day's end, the app becoming active and, through `wake`
    // when given, the computer waking; then learns the notices still on screen and starts the loop.
    // Called once.
    void startObserving(platform::power::WakeWatch* wake);
    // Ends the running loop, if any, and starts a new one (on the event loop, not within this call).
    void restart();

    // A click on a notice or its Join button: inside the Join window an http(s) link opens; the
    // notice goes away in every case.
    void handleClick(const std::optional<QString>& url, std::optional<double> joinUntil, const QString& identifier);

    // The reminder's title at `now`: "<title> starts in 1 minute" before the start, then "<title> has started".
    static QString reminderTitle(const CalendarEvent& event, const QDateTime& now);
    // The reminder's body: the service the join link leads to, by its host.
    static QString reminderBody(const CalendarEvent& event);

    // Whether an event gets a reminder at all: a join link, and a call on the day of `now` in `zone`.
    static bool isEligible(const CalendarEvent& event, const QDateTime& now, const QTimeZone& zone);
    // The eligible events not yet reminded with start − 60 s ≤ now < start + 600 s, by start
    // (equal starts in the calendar's order).
    static std::vector<CalendarEvent> dueReminders(const std::vector<CalendarEvent>& events, const QDateTime& now,
                                                   const QSet<QString>& reminded, const QTimeZone& zone);
    // The notices to withdraw: those whose window has ended, and those of no eligible event whose
    // window is still open.
    static QSet<QString> staleNoticeIDs(const std::map<QString, QDateTime>& delivered,
                                        const std::vector<CalendarEvent>& events, const QDateTime& now,
                                        const QTimeZone& zone);
    // The earliest start − 60 s after now over the eligible events.
    static std::optional<QDateTime> nextReminderMoment(const std::vector<CalendarEvent>& events,
                                                       const QDateTime& now, const QTimeZone& zone);

    static QString noticeID(const CalendarEvent& event);

    // What the loop keeps (for tests and diagnostics).
    const std::map<QString, QDateTime>& reminded() const { return m_reminded; }
    const std::map<QString, QDateTime>& delivered() const { return m_delivered; }

private:
    struct Pass;

    bool cancelled(quint64 loop) const { return loop != m_loop; }
    void runPass(quint64 loop);
    // The rest of a pass, with its events read.
    void remind(quint64 loop, std::shared_ptr<Pass> pass);
    void postDue(quint64 loop, std::shared_ptr<Pass> pass, size_t index);
    void sleepUntilNext(quint64 loop, const std::shared_ptr<Pass>& pass);
    void post(const CalendarEvent& event, std::function<void()> done);
    void syncDelivered();
    void removeNotices(const QSet<QString>& identifiers);
    void pruneReminded(const QDateTime& now);
    void savePosted();
    void loadPosted();
    void armMidnight();
    void answer(const platform::notifications::Notice& notice, const QString& action);

    CalendarService& m_calendar;
    platform::UserDefaults& m_defaults;
    platform::notifications::NotificationCenter& m_notices;
    platform::clock::Clock& m_clock;
    LinkOpener m_openLink;
    std::unique_ptr<platform::clock::Timer> m_sleep;
    std::unique_ptr<platform::clock::Timer> m_midnight;
    quint64 m_loop = 0;         // the running loop; a new number cancels the one before
    quint64 m_sleepingLoop = 0; // the loop whose sleep m_sleep times
    std::map<QString, QDateTime> m_reminded;  // occurrence key → end of its Join window
    std::map<QString, QDateTime> m_delivered; // notice identifier → end of its Join window
};
