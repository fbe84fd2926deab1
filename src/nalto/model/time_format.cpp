#include "nalto/model/time_format.h"

#include "platform/text/unicode_text.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

UDate toUDate(const QDateTime& t)
{
    return static_cast<UDate>(t.toMSecsSinceEpoch());
}

// Start of the moment's day in the calendar's zone, or nothing when ICU refuses.
std::unique_ptr<icu::Calendar> dayOf(const icu::Calendar& calendar, UDate when)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> c(calendar.clone());
    c->setTime(when, status);
    c->set(UCAL_HOUR_OF_DAY, 0);
    c->set(UCAL_MINUTE, 0);
    c->set(UCAL_SECOND, 0);
    c->set(UCAL_MILLISECOND, 0);
    c->getTime(status);
    if (U_FAILURE(status))
        return nullptr;
    return c;
}

QString formatWith(icu::DateFormat& format, const icu::Calendar& calendar, UDate when)
{
    format.setCalendar(calendar);
    icu::UnicodeString out;
    format.format(when, out);
    return platform::text::fromIcu(out);
}

} // namespace

QString formatClock(double seconds)
{
    const auto rounded = static_cast<long long>(std::floor(seconds));
    const long long count = rounded < 0 ? 0 : rounded;
    // Written digit by digit: every turn of every transcript written out has one.
    QString out;
    out.reserve(12);
    const auto twoDigits = [&out](long long value) {
        out += QChar(char16_t(u'0' + value / 10));
        out += QChar(char16_t(u'0' + value % 10));
    };
    if (rounded >= 3600) {
        out += QString::number(count / 3600);
        out += u':';
    }
    twoDigits(rounded >= 3600 ? (count % 3600) / 60 : count / 60);
    out += u':';
    twoDigits(count % 60);
    return out;
}

QString formatDuration(double seconds)
{
    const auto rounded = static_cast<long long>(std::round(seconds)); // halves away from zero
    const long long count = rounded < 1 ? 0 : rounded;
    if (rounded >= 3600) {
        const long long hours = count / 3600;
        const long long remainder = count % 3600;
        if (remainder < 60)
            return QStringLiteral("%1 h").arg(hours);
        return QStringLiteral("%1 h %2 min").arg(hours).arg(remainder / 60);
    }
    if (count < 60)
        return QStringLiteral("%1 s").arg(count);
    return QStringLiteral("%1 min").arg(count / 60);
}

QString formatDayAndTime(const QDateTime& moment, const QDateTime& now, const icu::Calendar& calendar,
                         const icu::Locale& locale)
{
    const UDate when = toUDate(moment);
    std::unique_ptr<icu::DateFormat> timeFormat(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    const QString time = timeFormat ? formatWith(*timeFormat, calendar, when) : QString();

    std::optional<int32_t> days;
    auto momentDay = dayOf(calendar, when);
    auto nowDay = dayOf(calendar, toUDate(now));
    if (momentDay && nowDay) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t difference = momentDay->fieldDifference(nowDay->getTime(status), UCAL_DATE, status);
        if (U_SUCCESS(status))
            days = difference;
    }

    if (days == 0)
        return QStringLiteral("Today ") + time;
    if (days == 1)
        return QStringLiteral("Yesterday ") + time;
    UErrorCode status = U_ZERO_ERROR;
    if (days && *days >= 2 && *days <= 6) {
        icu::SimpleDateFormat weekday(icu::UnicodeString(u"EEEE"), locale, status);
        if (U_SUCCESS(status))
            return formatWith(weekday, calendar, when) + u' ' + time;
    }

    std::unique_ptr<icu::Calendar> nowCal(calendar.clone());
    std::unique_ptr<icu::Calendar> momentCal(calendar.clone());
    nowCal->setTime(toUDate(now), status);
    momentCal->setTime(when, status);
    const bool sameYear = nowCal->get(UCAL_EXTENDED_YEAR, status) == momentCal->get(UCAL_EXTENDED_YEAR, status);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator)
        return time;
    const icu::UnicodeString pattern =
        generator->getBestPattern(icu::UnicodeString(sameYear ? u"dMMM" : u"yMMMd"), status);
    icu::SimpleDateFormat dateFormat(pattern, locale, status);
    if (U_FAILURE(status))
        return time;
    return formatWith(dateFormat, calendar, when) + QStringLiteral(", ") + time;
}

QString formatAbbreviatedDate(const QDateTime& moment, const icu::Locale& locale)
{
    // Making the pattern is costly (the locale's data is loaded): one format per thread and locale.
    struct Cached {
        std::string locale;
        std::unique_ptr<icu::SimpleDateFormat> format;
    };
    thread_local Cached cached;
    if (!cached.format || cached.locale != locale.getName()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(locale, status));
        if (U_FAILURE(status) || !generator)
            return moment.date().toString(Qt::ISODate);
        const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"yMMMd"), status);
        auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
        if (U_FAILURE(status))
            return moment.date().toString(Qt::ISODate);
        cached = {locale.getName(), std::move(format)};
    }
    icu::UnicodeString out;
    cached.format->format(toUDate(moment), out);
    return platform::text::fromIcu(out);
}

QString formatAbbreviatedDateTime(const QDateTime& moment, const icu::Locale& locale)
{
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, locale));
    if (!format)
        return moment.toLocalTime().toString(Qt::ISODate);
    icu::UnicodeString text;
    format->format(toUDate(moment), text);
    return platform::text::fromIcu(text);
}
