#include "nalto/store/transcript_pager.h"

#include "base/raw_value.h"


namespace TranscriptPager {

namespace {

QChar letter(Format format)
{
    return format == Format::markdown ? QLatin1Char('m') : QLatin1Char('s');
}


} // namespace

QString rawValue(Format format)
{
    return format == Format::markdown ? QStringLiteral("markdown") : QStringLiteral("segments");
}

std::optional<Format> formatFromRaw(QStringView raw)
{
    return brisko::fromRawValue(raw, {Format::markdown, Format::segments}, rawValue);
}

QString cursor(Format format, int64_t offset)
{
    return QString(letter(format)) + QString::number(offset);
}

std::optional<int64_t> offset(QStringView cursor, Format format, int64_t count)
{
    if (cursor.size() < 2 || cursor.front() != letter(format))
        return std::nullopt;
    const QStringView digits = cursor.sliced(1);
    if (digits.front() == u'0')
        return std::nullopt;
    for (const QChar c : digits)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    bool ok = false;
    const qlonglong value = digits.toLongLong(&ok);
    if (!ok || value <= 0 || value >= count)
        return std::nullopt;
    return int64_t(value);
}


} // namespace TranscriptPager
