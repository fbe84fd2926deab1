#include "nalto/dashboard/today_texts.h"

#include "nalto/search/meeting_date_filter.h"
#include "platform/text/unicode_text.h"

#include <QStringList>

#include <memory>

#include <unicode/datefmt.h>

namespace nalto::dashboard {

QString timeOfDayText(const QDateTime& moment, const icu::Locale& locale)
{
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    if (!format)
        return moment.toLocalTime().toString(QStringLiteral("HH:mm"));
    icu::UnicodeString text;
    format->format(search::calendar_dates::toUDate(moment), text);
    return platform::text::fromIcu(text);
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

} // namespace nalto::dashboard
