#include "brisko/core/server_date.h"

#include <QTimeZone>

namespace brisko {

namespace {

// Reads `count` ASCII digits at `at`, moving past them; -1 when any of them is not one.
int digits(QStringView text, qsizetype& at, int count)
{
    if (at + count > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[at + i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    at += count;
    return value;
}

bool expect(QStringView text, qsizetype& at, char16_t c)
{
    if (at >= text.size() || text[at] != QChar(c))
        return false;
    ++at;
    return true;
}

} // namespace

std::optional<QDateTime> parseServerDate(QStringView text)
{
    qsizetype at = 0;
    const int year = digits(text, at, 4);
    if (year < 0 || !expect(text, at, u'-'))
        return std::nullopt;
    const int month = digits(text, at, 2);
    if (month < 0 || !expect(text, at, u'-'))
        return std::nullopt;
    const int day = digits(text, at, 2);
    if (day < 0 || !expect(text, at, u'T'))
        return std::nullopt;
    const int hour = digits(text, at, 2);
    if (hour < 0 || !expect(text, at, u':'))
        return std::nullopt;
    const int minute = digits(text, at, 2);
    if (minute < 0 || !expect(text, at, u':'))
        return std::nullopt;
    const int second = digits(text, at, 2);
    if (second < 0)
        return std::nullopt;

    int millisecond = 0;
    if (at < text.size() && text[at] == u'.') {
        ++at;
        int count = 0;
        while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
            if (count < 3)
                millisecond = millisecond * 10 + (text[at].unicode() - u'0');
            ++count;
            ++at;
        }
        if (count == 0)
            return std::nullopt;
        for (int i = count; i < 3; ++i)
            millisecond *= 10;
    }

    int offsetSeconds = 0;
    if (expect(text, at, u'Z')) {
        // UTC
    } else if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        const int sign = text[at] == u'+' ? 1 : -1;
        ++at;
        const int offsetHours = digits(text, at, 2);
        if (offsetHours < 0 || offsetHours > 23 || !expect(text, at, u':'))
            return std::nullopt;
        const int offsetMinutes = digits(text, at, 2);
        if (offsetMinutes < 0 || offsetMinutes > 59)
            return std::nullopt;
        offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
    } else {
        return std::nullopt;
    }
    if (at != text.size())
        return std::nullopt;

    const QDate date(year, month, day);
    // QTime takes no leap second; a 60 is refused like any other second out of range.
    const QTime time(hour, minute, second, millisecond);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime local(date, time, QTimeZone(offsetSeconds));
    if (!local.isValid())
        return std::nullopt;
    return local.toUTC();
}

} // namespace brisko
