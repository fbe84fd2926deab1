#include "nalto/search/meeting_date_filter.h"

#include "platform/text/unicode_text.h"

#include <QHashFunctions>

#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>

#include <limits>
#include <memory>
#include <string>
#include <unordered_map>

namespace calendar_dates {

UDate toUDate(const QDateTime& moment)
{
    return static_cast<UDate>(moment.toMSecsSinceEpoch());
}

QDateTime fromUDate(UDate when)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(when), Qt::UTC);
}

QString format(const QDateTime& moment, const char16_t* skeleton, const icu::Calendar& calendar,
               const icu::Locale& locale)
{
    // Finding the best pattern loads the locale's whole pattern data, far more work than formatting
    // one date: each thread keeps one formatter per locale and skeleton.
    thread_local std::unordered_map<std::u16string, std::unique_ptr<icu::SimpleDateFormat>> formatters;
    std::u16string key(skeleton);
    key += u'|';
    for (const char* name = locale.getName(); *name != 0; ++name)
        key += char16_t(static_cast<unsigned char>(*name));
    auto found = formatters.find(key);
    if (found == formatters.end()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(locale, status));
        if (U_FAILURE(status))
            return {};
        const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
        auto formatter = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
        if (U_FAILURE(status))
            return {};
        found = formatters.emplace(std::move(key), std::move(formatter)).first;
    }
    icu::SimpleDateFormat& formatter = *found->second;
    formatter.setCalendar(calendar);
    icu::UnicodeString out;
    formatter.format(toUDate(moment), out);
    return platform::text::fromIcu(out);
}

} // namespace calendar_dates

namespace {

// A Gregorian calendar in the caller's time zone: the filter's numbers never follow another calendar.
std::unique_ptr<icu::GregorianCalendar> gregorian(const icu::Calendar& calendar)
{
    UErrorCode status = U_ZERO_ERROR;
    auto g = std::make_unique<icu::GregorianCalendar>(calendar.getTimeZone(), status);
    if (U_FAILURE(status))
        return nullptr;
    // Proleptic Gregorian, so old dates are not read in the Julian calendar.
    g->setGregorianChange(-std::numeric_limits<double>::max(), status);
    return g;
}

struct Numbers {
    std::int64_t year = 0, month = 0, day = 0;
};

std::optional<Numbers> numbersOf(const QDateTime& moment, const icu::Calendar& calendar)
{
    auto g = gregorian(calendar);
    if (!g)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    g->setTime(calendar_dates::toUDate(moment), status);
    Numbers n;
    n.year = g->get(UCAL_EXTENDED_YEAR, status);
    n.month = g->get(UCAL_MONTH, status) + 1;
    n.day = g->get(UCAL_DATE, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return n;
}

} // namespace

MeetingDateFilter MeetingDateFilter::dayOf(std::int64_t year, std::int64_t month, std::int64_t day)
{
    return {Kind::day, year, month, day};
}

MeetingDateFilter MeetingDateFilter::monthOf(std::int64_t year, std::int64_t month)
{
    return {Kind::month, year, month, 0};
}

bool MeetingDateFilter::matches(const QDateTime& moment, const icu::Calendar& calendar) const
{
    const auto n = numbersOf(moment, calendar);
    if (!n || n->year != year || n->month != month)
        return false;
    return kind == Kind::month || n->day == day;
}

std::optional<QDateTime> MeetingDateFilter::startDate(const icu::Calendar& calendar) const
{
    auto g = gregorian(calendar);
    if (!g || month < 1 || month > 12 || (kind == Kind::day && day < 1))
        return std::nullopt;
    g->clear();
    g->set(UCAL_EXTENDED_YEAR, int32_t(year));
    g->set(UCAL_MONTH, int32_t(month - 1));
    g->set(UCAL_DATE, kind == Kind::day ? int32_t(day) : 1);
    g->setLenient(false);
    UErrorCode status = U_ZERO_ERROR;
    const UDate when = g->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return calendar_dates::fromUDate(when);
}

QString MeetingDateFilter::label(const QDateTime& now, const icu::Calendar& calendar, const icu::Locale& locale) const
{
    const auto start = startDate(calendar);
    if (!start)
        return {};
    if (kind == Kind::month)
        return calendar_dates::format(*start, u"yMMMM", calendar, locale);
    // The year shows only when it is not now's, counted in the user's calendar.
    std::unique_ptr<icu::Calendar> a(calendar.clone()), b(calendar.clone());
    UErrorCode status = U_ZERO_ERROR;
    a->setTime(calendar_dates::toUDate(*start), status);
    b->setTime(calendar_dates::toUDate(now), status);
    const bool sameYear = a->get(UCAL_ERA, status) == b->get(UCAL_ERA, status)
                          && a->get(UCAL_YEAR, status) == b->get(UCAL_YEAR, status);
    return calendar_dates::format(*start, sameYear ? u"EEEEdMMMM" : u"yEEEEdMMMM", calendar, locale);
}

MeetingDateFilter MeetingDateFilter::monthContaining(const QDateTime& containing, const icu::Calendar& calendar)
{
    const Numbers n = numbersOf(containing, calendar).value_or(Numbers{});
    return monthOf(n.year, n.month);
}

MeetingDateFilter MeetingDateFilter::dayContaining(const QDateTime& containing, const icu::Calendar& calendar)
{
    const Numbers n = numbersOf(containing, calendar).value_or(Numbers{});
    return dayOf(n.year, n.month, n.day);
}

std::size_t qHash(const MeetingDateFilter& filter, std::size_t seed)
{
    return qHashMulti(seed, int(filter.kind), filter.year, filter.month, filter.day);
}
