#pragma once
// The dashboard's meeting list in sections: Today, Yesterday, Earlier this week, Last week, then one
// per month; while a date filter is set, one per day. Sections, headings and the time text of each
// row, computed with the user's calendar (first weekday included), time zone and locale. Pure.

#include <QDateTime>
#include <QSet>
#include <QString>
#include <vector>

#include <unicode/calendar.h>
#include <unicode/locid.h>

namespace MeetingGroups {

enum class Kind { today, yesterday, thisWeek, lastWeek, month, day };

struct ID {
    Kind kind = Kind::today;
    QDateTime start; // the first instant the section covers
    bool operator==(const ID&) const = default;
};
std::size_t qHash(const ID& id, std::size_t seed = 0);

template <typename Item>
struct Group {
    ID id;
    std::vector<Item> items; // in the order given
};

// The recency section of a start time. A start in the future counts as today.
ID id(const QDateTime& start, const QDateTime& now, const icu::Calendar& calendar);

// The same sections for many start times against one moment: the bounds of today, yesterday and
// the two weeks are worked out once, and the last month found is kept for the starts that follow
// in it. Holds the calendar by reference.
class Recency {
public:
    Recency(const QDateTime& now, const icu::Calendar& calendar);
    ID of(const QDateTime& start);

private:
    const icu::Calendar& m_calendar;
    QDateTime m_today, m_yesterday, m_week, m_lastWeek;
    QDateTime m_month, m_nextMonth; // the last month section found; null before the first
};
// The day section of a start time.
ID dayID(const QDateTime& start, const icu::Calendar& calendar);

// Sections in the order their first item appears; items keep the given order.
template <typename Item, typename StartOf>
std::vector<Group<Item>> groupBy(const std::vector<Item>& items, StartOf startOf, auto sectionOf)
{
    std::vector<Group<Item>> groups;
    for (const Item& item : items) {
        const ID section = sectionOf(startOf(item));
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group<Item>& g) { return g.id == section; });
        if (it == groups.end()) {
            groups.push_back(Group<Item>{section, {}});
            it = groups.end() - 1;
        }
        it->items.push_back(item);
    }
    return groups;
}

template <typename Item, typename StartOf>
std::vector<Group<Item>> groups(const std::vector<Item>& items, StartOf startOf, const QDateTime& now,
                                const icu::Calendar& calendar)
{
    return groupBy(items, startOf, [&](const QDateTime& start) { return id(start, now, calendar); });
}

template <typename Item, typename StartOf>
std::vector<Group<Item>> groupsByDay(const std::vector<Item>& items, StartOf startOf, const icu::Calendar& calendar)
{
    return groupBy(items, startOf, [&](const QDateTime& start) { return dayID(start, calendar); });
}

// "Today", "Yesterday", "Earlier this week", "Last week", "Earlier in March", "February",
// "March 2024", or for a day section "Tuesday, March 4" (with the year when not now's).
QString title(const ID& section, const QDateTime& now, const icu::Calendar& calendar, const icu::Locale& locale);

// The row's time: "2:05 PM" in Today, Yesterday and day sections; "Tue 4, 2:05 PM" in the week
// sections; "4 Mar, 2:05 PM" in month sections (field order and punctuation from the locale).
QString timeLabel(const QDateTime& start, Kind kind, const icu::Calendar& calendar, const icu::Locale& locale);

// The sections open by default: those of `keeping` still in the list, plus the list's first.
QSet<ID> openByDefault(const std::vector<ID>& sections, const QSet<ID>& keeping);

} // namespace MeetingGroups
