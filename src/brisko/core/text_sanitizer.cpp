#include "brisko/core/text_sanitizer.h"

#include <QStringList>
#include <QTextBoundaryFinder>
#include <unicode/uchar.h>

#include <algorithm>

namespace brisko {

namespace {

// Offsets (in UTF-16 code units) of every grapheme boundary, the start and the end included.
QList<qsizetype> graphemeBoundaries(QStringView text)
{
    QList<qsizetype> result{0};
    if (text.isEmpty())
        return result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    while (finder.toNextBoundary() != -1)
        result.append(finder.position());
    if (result.last() != text.size())
        result.append(text.size());
    return result;
}

bool isReplacedByASpace(char32_t c)
{
    switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
        return true;
    default:
        return false;
    }
}

} // namespace

qsizetype characterCount(QStringView text)
{
    // Two ASCII characters in a row are always two characters, but for CR LF, which is one: the ASCII
    // text before the first other character is counted without the segmenter. The last ASCII character
    // before it goes to the segmenter, as a combining mark after it joins it.
    const auto other = std::find_if(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x80; });
    qsizetype ascii = std::max<qsizetype>(other - text.begin() - (other == text.end() ? 0 : 1), 0);
    if (ascii > 0 && ascii < text.size() && text[ascii - 1] == u'\r' && text[ascii] == u'\n')
        --ascii; // the pair stays whole
    qsizetype count = ascii;
    for (qsizetype i = 1; i < ascii; ++i)
        count -= text[i - 1] == u'\r' && text[i] == u'\n' ? 1 : 0;
    if (ascii == text.size())
        return count;
    return count + graphemeBoundaries(text.sliced(ascii)).size() - 1;
}

QString firstCharacters(QStringView text, qsizetype n)
{
    const QList<qsizetype> b = graphemeBoundaries(text);
    if (n >= b.size() - 1)
        return text.toString();
    return text.first(b[std::max<qsizetype>(n, 0)]).toString();
}

QString lastCharacters(QStringView text, qsizetype n)
{
    const QList<qsizetype> b = graphemeBoundaries(text);
    const qsizetype count = b.size() - 1;
    if (n >= count)
        return text.toString();
    return text.sliced(b[count - std::max<qsizetype>(n, 0)]).toString();
}

namespace TextSanitizer {

QString clean(QStringView text, qsizetype maxLength)
{
    maxLength = std::max<qsizetype>(maxLength, 1);
    QString joined;
    joined.reserve(text.size());
    bool pendingSpace = false;
    for (char32_t c : text.toUcs4()) {
        if (isReplacedByASpace(c) || u_isUWhiteSpace(static_cast<UChar32>(c))) {
            pendingSpace = !joined.isEmpty();
            continue;
        }
        if (pendingSpace)
            joined.append(u' ');
        pendingSpace = false;
        joined.append(QString::fromUcs4(&c, 1));
    }
    if (maxLength == noLimit || characterCount(joined) <= maxLength)
        return joined;
    return firstCharacters(joined, maxLength - 1) + QChar(0x2026);
}

QString host(QStringView text, qsizetype maxLength)
{
    maxLength = std::max<qsizetype>(maxLength, 1);
    const QString c = clean(text, noLimit);
    if (characterCount(c) <= maxLength)
        return c;
    const QStringList labels = c.split(u'.', Qt::KeepEmptyParts);
    qsizetype running = 1; // the ellipsis
    qsizetype kept = 0;
    for (qsizetype i = labels.size() - 1; i >= 0; --i) {
        const qsizetype added = characterCount(labels[i]) + (kept > 0 ? 1 : 0);
        if (running + added > maxLength)
            break;
        running += added;
        ++kept;
    }
    if (kept > 0)
        return QChar(0x2026) + labels.sliced(labels.size() - kept).join(u'.');
    return QChar(0x2026) + lastCharacters(c, maxLength - 1);
}

bool isLoopback(QStringView hostName)
{
    const QString h = hostName.toString().toLower();
    if (h == u"localhost" || h == u"::1" || h == u"[::1]")
        return true;
    const QStringList parts = h.split(u'.', Qt::KeepEmptyParts);
    if (parts.size() != 4 || parts[0] != u"127")
        return false;
    return std::all_of(parts.begin(), parts.end(), [](const QString& part) {
        return !part.isEmpty()
               && std::all_of(part.begin(), part.end(), [](QChar ch) { return ch >= u'0' && ch <= u'9'; });
    });
}

} // namespace TextSanitizer

} // namespace brisko
