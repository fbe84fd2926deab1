#include "nalto/ui/kit/today_texts.h"

#include "nalto/model/time_format.h"
#include "nalto/search/meeting_date_filter.h"
#include "platform/text/unicode_text.h"

#include <QStringList>
#include <QUrl>

#include <map>
#include <memory>
#include <string>
#include <utility>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace nalto::ui {

namespace {

// Making an ICU formatter costs far more than using one, and every row writes times: one formatter per
// locale and pattern per thread, made on first use.
icu::DateFormat* cachedFormat(const icu::Locale& locale, const char16_t* skeleton)
{
    thread_local std::map<std::pair<std::string, std::u16string>, std::unique_ptr<icu::DateFormat>> formats;
    std::pair<std::string, std::u16string> key{locale.getName(), skeleton ? skeleton : u""};
    auto found = formats.find(key);
    if (found != formats.end())
        return found->second.get();
    std::unique_ptr<icu::DateFormat> format;
    if (!skeleton) {
        format.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    } else {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(locale, status));
        if (U_SUCCESS(status)) {
            const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
            auto made = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
            if (U_SUCCESS(status))
                format = std::move(made);
        }
    }
    return formats.emplace(std::move(key), std::move(format)).first->second.get();
}

QString formatted(icu::DateFormat* format, const QDateTime& moment)
{
    // The formatter keeps the zone it was made in; the user's zone may have changed since.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    format->setTimeZone(*zone);
    icu::UnicodeString text;
    format->format(calendar_dates::toUDate(moment), text);
    return platform::text::fromIcu(text);
}

} // namespace

QString timeOfDayText(const QDateTime& moment, const icu::Locale& locale)
{
    icu::DateFormat* format = cachedFormat(locale, nullptr);
    if (!format)
        return moment.toLocalTime().toString(QStringLiteral("HH:mm"));
    return formatted(format, moment);
}

QString dateText(const QDateTime& moment, const char16_t* skeleton, const icu::Locale& locale)
{
    icu::DateFormat* format = cachedFormat(locale, skeleton);
    if (!format)
        return moment.toLocalTime().toString(Qt::ISODate);
    return formatted(format, moment);
}

QString startsInText(const QDateTime& start, const QDateTime& now)
{
    // Whole minutes, rounded up, from the milliseconds between: 61 s is 2 minutes away.
    const qint64 ms = now.msecsTo(start);
    qint64 minutes = ms > 0 ? (ms + 59'999) / 60'000 : -((-ms) / 60'000);
    if (minutes < 2)
        return QStringLiteral("Starting now");
    QString text = QStringLiteral("In ");
    if (minutes > 59) {
        text += QString::number(minutes / 60) + QStringLiteral(" h ");
        minutes %= 60;
    }
    return text + QString::number(minutes) + QStringLiteral(" min");
}

QString joinParts(const std::vector<std::optional<QString>>& parts, const QString& separator)
{
    QStringList present;
    for (const auto& part : parts)
        if (part && !part->isEmpty())
            present << *part;
    return present.join(separator);
}

namespace {

using State = TodayAgenda::State;

bool isJoinableState(State state)
{
    return state == State::inProgress || state == State::next;
}

std::optional<QString> peopleText(qsizetype attendees)
{
    if (attendees == 0)
        return std::nullopt;
    // The user is one of the people on the call.
    return QString::number(attendees + 1) + QStringLiteral(" people");
}

} // namespace

QString itemTitle(const TodayAgenda::Item& item)
{
    const auto named = [](const QString& title) { return !title.trimmed().isEmpty(); };
    if (!item.sessions.empty() && named(item.sessions.front().title))
        return item.sessions.front().title;
    if (item.event && named(item.event->title))
        return item.event->title;
    if (!item.sessions.empty() && item.sessions.front().calendarEventTitle
        && named(*item.sessions.front().calendarEventTitle))
        return *item.sessions.front().calendarEventTitle;
    return QStringLiteral("Untitled call");
}

std::optional<QString> linkLabel(const TodayAgenda::Item& item)
{
    if (!item.event)
        return std::nullopt;
    const std::optional<QUrl> link = item.event->joinURL();
    if (!link)
        return std::nullopt;
    if (auto name = platformName(item.event->joinPlatform().value_or(Platform::Unknown)))
        return name;
    // Another service, or a host dressed as one: its own name, so the user sees where it leads; an
    // international name in its ASCII form, whose letters cannot pass for others.
    return link->host(QUrl::EncodeUnicode).toLower();
}

std::optional<QString> sessionPeopleText(const TodayAgenda::Item& item)
{
    if (item.sessions.empty())
        return std::nullopt;
    return peopleText(item.sessions.front().attendees.size());
}

QString statusText(const TodayAgenda::Item& item, const QDateTime& now)
{
    const std::optional<QString> people = item.event ? peopleText(item.event->attendees.size()) : std::nullopt;
    const std::optional<QString> link = linkLabel(item);
    switch (item.state) {
    case State::transcribing:
        return QStringLiteral("Transcribing");
    case State::processing:
        return QStringLiteral("Finishing transcript\u2026");
    case State::failed:
        return QStringLiteral("Transcription failed");
    case State::transcribed: {
        const std::optional<QString> recordings =
            item.sessions.size() >= 2 ? std::optional(QString::number(item.sessions.size()) + QStringLiteral(" recordings"))
                                      : std::nullopt;
        return joinParts({formatDuration(item.recordedDuration()), recordings, people ? people : sessionPeopleText(item)},
                         middleDot);
    }
    case State::inProgress:
        return joinParts({QStringLiteral("Now"), link, people}, middleDot);
    case State::next:
        return joinParts({startsInText(item.start(), now), link, people}, middleDot);
    case State::missed:
        return QStringLiteral("Not transcribed");
    case State::later:
        if (!link && !people)
            return QStringLiteral("No link");
        return joinParts({link, people}, middleDot);
    case State::cancelled:
        return QStringLiteral("Cancelled");
    }
    return {};
}

QString rowAccessibilityLabel(const TodayAgenda::Item& item, const QDateTime& now, const icu::Locale& locale)
{
    return joinParts({timeOfDayText(item.start(), locale), itemTitle(item), statusText(item, now)}, QStringLiteral(", "));
}

bool showsJoin(const TodayAgenda::Item& item, const QDateTime& now)
{
    // isJoinable asks for a join link too.
    return item.event && isJoinableState(item.state) && TodayAgenda::isJoinable(*item.event, now);
}

bool showsTranscribe(const TodayAgenda::Item& item, const QDateTime& now, bool autoRecordEnabled, bool recording)
{
    return showsJoin(item, now) && !autoRecordEnabled && !recording;
}

QString tallyText(const std::vector<TodayAgenda::Item>& items)
{
    qsizetype calls = 0;
    qsizetype transcribed = 0;
    double recorded = 0;
    for (const TodayAgenda::Item& item : items) {
        if (item.event && !item.event->cancelled)
            ++calls;
        // Only finished recordings count, and their time: a failed one, or one still recording or being
        // finished, is not transcribed.
        bool anyDone = false;
        for (const AgendaSession& session : item.sessions) {
            if (session.state != SessionState::done || !session.endedAt)
                continue;
            anyDone = true;
            recorded += double(session.startedAt.msecsTo(*session.endedAt)) / 1000.0;
        }
        if (anyDone)
            ++transcribed;
    }
    std::optional<QString> callsPart;
    if (calls == 1)
        callsPart = QStringLiteral("1 call");
    else if (calls > 1)
        callsPart = QString::number(calls) + QStringLiteral(" calls");
    std::optional<QString> transcribedPart;
    if (transcribed > 0)
        transcribedPart = QString::number(transcribed) + QStringLiteral(" transcribed");
    std::optional<QString> durationPart;
    if (recorded > 0)
        durationPart = formatDuration(recorded);
    return joinParts({callsPart, transcribedPart, durationPart}, middleDot);
}

QString actionMeetingText(const TodayAgenda::Action& action)
{
    return action.meeting.value_or(QStringLiteral("Untitled call"));
}

QString actionToolTip(const TodayAgenda::Action& action)
{
    return QStringLiteral("Open %1").arg(action.meeting.value_or(QStringLiteral("the meeting")));
}

QString actionAccessibilityLabel(const TodayAgenda::Action& action, bool showsMeeting)
{
    if (!showsMeeting)
        return action.text;
    return action.text + QStringLiteral(", from ") + action.meeting.value_or(QStringLiteral("an untitled call"));
}

} // namespace nalto::ui
