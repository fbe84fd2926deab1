#include "platform/text/unicode_text.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <algorithm>

namespace platform::text {

QString fromIcu(const icu::UnicodeString& s)
{
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

icu::UnicodeString icuAlias(QStringView text)
{
    return icu::UnicodeString(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

QStringView trimmedHorizontally(QStringView text, Blanks blanks)
{
    return trimmedWhere(text, [blanks](QChar c) {
        if (c == u'\t')
            return true;
        return blanks == Blanks::spaceAndTab ? c == u' ' : u_charType(c.unicode()) == U_SPACE_SEPARATOR;
    });
}

int wordCount(QStringView text)
{
    // Every white-space character lies in the Basic Multilingual Plane, so UTF-16 units suffice.
    int words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool space = u_isUWhiteSpace(c.unicode());
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words;
}

namespace {

icu::UnicodeString withoutMarks(const icu::UnicodeString& s)
{
    UErrorCode status = U_ZERO_ERROR;
    static const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    static const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (!nfd || !nfc)
        return s;
    status = U_ZERO_ERROR;
    const icu::UnicodeString decomposed = nfd->normalize(s, status);
    if (U_FAILURE(status))
        return s;
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK)
            bare.append(c);
        i += U16_LENGTH(c);
    }
    status = U_ZERO_ERROR;
    const icu::UnicodeString composed = nfc->normalize(bare, status);
    return U_SUCCESS(status) ? composed : bare;
}

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

} // namespace

QString foldedMarks(QStringView text)
{
    if (isAscii(text))
        return text.toString();
    return fromIcu(withoutMarks(icuAlias(text)));
}

QString foldedCaseAndMarks(QStringView text)
{
    if (isAscii(text)) {
        // ASCII folds to its lower case letter by letter: no lookup of the Unicode tables (find folds
        // every turn of a meeting on every keystroke).
        QString folded(text.size(), Qt::Uninitialized);
        QChar* out = folded.data();
        for (const QChar c : text)
            *out++ = c.unicode() >= u'A' && c.unicode() <= u'Z' ? QChar(c.unicode() + (u'a' - u'A')) : c;
        return folded;
    }
    icu::UnicodeString s(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    s.foldCase(U_FOLD_CASE_DEFAULT);
    return fromIcu(withoutMarks(s));
}

bool isControlOrBreak(UChar32 c)
{
    switch (u_charType(c)) {
    case U_CONTROL_CHAR: // Cc, which holds tab, line feed, carriage return, U+0085
    case U_FORMAT_CHAR:  // Cf, which holds the bidirectional embeddings and isolates
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
        return true;
    default:
        return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    }
}

QString controlsAsSpaces(QStringView text)
{
    // Most texts hold nothing to strip: hand back a copy of the text itself.
    qsizetype first = 0;
    for (; first < text.size(); ++first) {
        const QChar c = text[first];
        if (c.unicode() < 0x80) { // the controls among ASCII are C0 and DEL
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                break;
            continue;
        }
        if (c.isSurrogate() || isControlOrBreak(UChar32(c.unicode())))
            break;
    }
    if (first == text.size())
        return text.toString();

    QString out;
    out.reserve(text.size());
    out.append(text.first(first));
    for (qsizetype i = first; i < text.size();) {
        const QChar c = text[i];
        char32_t cp = c.unicode();
        qsizetype width = 1;
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(c, text[i + 1]);
            width = 2;
        }
        if (isControlOrBreak(UChar32(cp)))
            out.append(QLatin1Char(' '));
        else
            out.append(text.sliced(i, width));
        i += width;
    }
    return out;
}

} // namespace platform::text
