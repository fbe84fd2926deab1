#include "nalto/selftest/calendar_test.h"

#include "nalto/calendar/calendar_service.h"
#include "nalto/calendar/desktop_calendars.h"
#include "nalto/selftest/tap_self_test.h"

#include "platform/defaults/user_defaults.h"
#include "platform/text/unicode_text.h"

#include <QRegularExpression>

#include <unicode/datefmt.h>

#include <cmath>
#include <memory>

namespace TapSelfTest {

namespace {

// The time of day alone, in the user's locale's short style and the local zone.
QString shortTime(const QDateTime& moment)
{
    thread_local std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu::Locale::getDefault()));
    if (!format)
        return moment.toLocalTime().toString(QStringLiteral("HH:mm"));
    icu::UnicodeString out;
    format->format(static_cast<UDate>(moment.toMSecsSinceEpoch()), out);
    return platform::text::fromIcu(out);
}

// The numbers the report gives the states of access: 0 not asked, 2 denied, 3 granted.
int accessNumber(CalendarAccess access)
{
    switch (access) {
    case CalendarAccess::notDetermined:
        return 0;
    case CalendarAccess::denied:
        return 2;
    case CalendarAccess::fullAccess:
        return 3;
    }
    return 0;
}

// What the test holds while it waits for the calendars' answers.
struct CalendarRun {
    explicit CalendarRun(platform::UserDefaults& defaults) : defaults(defaults) {}

    platform::UserDefaults& defaults;
    DesktopCalendars calendars{defaults};
    // Nobody is asked here: without a grant given in the app, access is not granted.
    CalendarService service{calendars.store(), defaults, [](std::function<void(CalendarService::AccessReply)> answer) {
                                answer(brisko::fail(CalendarAccessError{
                                    QStringLiteral("A self-test doesn\u2019t ask for calendar access.")}));
                            }};
    QStringList report;
};

} // namespace

std::optional<QDateTime> isoMoment(const QString& text)
{
    // Qt's own reading also takes dates alone, fractions and times without a zone.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:?\\d{2})$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODate);
    if (!moment.isValid())
        return std::nullopt;
    return moment;
}

QDateTime CalendarTestInput::end() const
{
    return start.addMSecs(qint64(std::llround(minutes * 60000)));
}

QString calendarTestTitle(const CalendarTestInput& input)
{
    return QStringLiteral("Calendar self-test ") + reportTime() + QStringLiteral(" start=") + input.startText +
           QStringLiteral(" minutes=") + numberText(input.minutes) + QStringLiteral(" platform=") +
           rawValue(input.platform);
}

QStringList calendarTestLines(const CalendarTestInput& input, const QStringList& calendars,
                              const std::vector<CalendarEvent>& events)
{
    QStringList lines{QStringLiteral("Calendars: ") + calendars.join(QStringLiteral("; ")),
                      QStringLiteral("Candidates: %1").arg(events.size())};
    for (const CalendarEvent& event : events) {
        const std::optional<Platform> hint = event.platform();
        lines << QStringLiteral("  %1-%2 %3 [%4 attendees, hint: %5]")
                     .arg(shortTime(event.start), shortTime(event.end), event.title)
                     .arg(event.attendees.size())
                     .arg(hint ? rawValue(*hint) : QStringLiteral("-"));
    }
    const auto match = CalendarEvent::bestMatch(input.start, input.end(), input.platform, events);
    if (!match) {
        lines << QStringLiteral("Match: none");
        return lines;
    }
    lines << QStringLiteral("Match: ") + match->title
          << QStringLiteral("Attendees: ") + match->attendees.join(QStringLiteral(", "))
          << QStringLiteral("Glossary: ") + CalendarEvent::attendeeNameHints(match->attendees).join(QStringLiteral(", "));
    return lines;
}

std::optional<int> calendarTestIfRequested(const QStringList& arguments, platform::UserDefaults& defaults)
{
    const auto rest = argumentsAfter(arguments, QStringLiteral("--calendar-test"));
    if (!rest || rest->isEmpty())
        return std::nullopt;
    const auto start = isoMoment(rest->at(0));
    if (!start)
        return std::nullopt;
    CalendarTestInput input;
    input.startText = rest->at(0);
    input.start = *start;
    if (rest->size() > 1)
        input.minutes = strictNumber(rest->at(1)).value_or(60.0);
    if (rest->size() > 2)
        input.platform = platformFromRaw(rest->at(2)).value_or(Platform::Unknown);
    const QString reportPath = reportLocation(QStringLiteral("calendar-test.txt"));

    return runOnMainLoop([input, reportPath, &defaults](std::function<void(int)> done) -> std::shared_ptr<void> {
        auto run = std::make_shared<CalendarRun>(defaults);
        CalendarRun* r = run.get();
        r->report << calendarTestTitle(input);
        r->service.requestAccess([r, input, reportPath, done](bool granted) {
            if (!granted) {
                r->report << QStringLiteral("Access: denied (%1)").arg(accessNumber(r->service.access()));
                done(writeReport(r->report, reportPath, 0));
                return;
            }
            r->report << QStringLiteral("Access: granted");
            // A fresh process reads the desktop's calendars only once they are connected.
            r->calendars.whenDesktopSettled([r, input, reportPath, done] {
                r->service.calendarNames(&r->service, [r, input, reportPath, done](QStringList names) {
                    const QDateTime from = input.start.addSecs(-3600);
                    const QDateTime to = input.end().addSecs(3600);
                    r->service.events(from, to, &r->service,
                                      [r, input, reportPath, done, names](std::vector<CalendarEvent> events) {
                                          r->report << calendarTestLines(input, names, events);
                                          done(writeReport(r->report, reportPath, 0));
                                      });
                });
            });
        });
        return run;
    });
}

} // namespace TapSelfTest
