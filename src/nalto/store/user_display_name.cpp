#include "nalto/store/user_display_name.h"

#include <unicode/uchar.h>

namespace {

// A code point starting at `i` (or ending just before `end`), read across a surrogate pair.
char32_t codePointAt(QStringView text, qsizetype i)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[i + 1]);
    return c.unicode();
}

char32_t codePointBefore(QStringView text, qsizetype end)
{
    const QChar c = text[end - 1];
    if (c.isLowSurrogate() && end >= 2 && text[end - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[end - 2], c);
    return c.unicode();
}

} // namespace

QString trimmingWhitespaceAndNewlines(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end) {
        const char32_t cp = codePointAt(text, begin);
        if (!u_isUWhiteSpace(UChar32(cp)))
            break;
        begin += cp > 0xFFFF ? 2 : 1;
    }
    while (end > begin) {
        const char32_t cp = codePointBefore(text, end);
        if (!u_isUWhiteSpace(UChar32(cp)))
            break;
        end -= cp > 0xFFFF ? 2 : 1;
    }
    return text.sliced(begin, end - begin).toString();
}

QString userDisplayName(QStringView name)
{
    const QString trimmed = trimmingWhitespaceAndNewlines(name);
    return trimmed.isEmpty() ? QStringLiteral("Me") : trimmed;
}
