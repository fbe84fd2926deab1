#include "nalto/ui/kit/count_texts.h"

#include "platform/text/unicode_text.h"

#include <unicode/numberformatter.h>

namespace nalto::ui {

namespace {

QString localInteger(int value, const icu::Locale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text =
        icu::number::NumberFormatter::withLocale(locale).formatInt(value, status).toString(status);
    if (U_FAILURE(status))
        return QString::number(value);
    return platform::text::fromIcu(text);
}

} // namespace

std::optional<QString> processingCountText(int count)
{
    if (count <= 0)
        return std::nullopt;
    if (count == 1)
        return QStringLiteral("Finishing 1 transcript");
    return QStringLiteral("Finishing %1 transcripts").arg(count);
}

QString matchCountLabel(int count, int total, bool filtering, const icu::Locale& locale)
{
    if (!filtering)
        return localInteger(total, locale);
    return count == 0 ? QStringLiteral("No matches") : localInteger(count, locale) + QStringLiteral(" matching");
}

QString dictionaryCountText(int total, int matching, bool searching, const icu::Locale& locale)
{
    if (searching)
        return matchCountLabel(matching, total, true, locale);
    return localInteger(total, locale) + (total == 1 ? QStringLiteral(" term") : QStringLiteral(" terms"));
}

} // namespace nalto::ui
