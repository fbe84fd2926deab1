#include "nalto/ui/dashboard/calendar_notes.h"

#include "platform/text/text_pattern.h"
#include "platform/text/unicode_text.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace nalto::ui {

namespace {

using platform::text::TextPattern;

constexpr qsizetype referenceWindow = 10; // characters after "&" that may hold the ";"

// White space as the line tidying means it: tabs and the space separators, never a line break.
bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isBlankOrLineBreak(QChar c)
{
    return isBlank(c) || (c >= u'\n' && c <= u'\r') || c == QChar(0x0085) || c == QChar(0x2028) ||
           c == QChar(0x2029);
}

// A number of the given base with at most one leading "+", that fits in 32 bits.
std::optional<quint32> unsignedNumber(QStringView digits, int base)
{
    if (digits.startsWith(u'+'))
        digits = digits.sliced(1);
    if (digits.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (QChar c : digits) {
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c.unicode() - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c.unicode() - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c.unicode() - u'A' + 10;
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * base + digit;
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return quint32(value);
}

bool isUnwantedControl(quint32 scalar)
{
    if (scalar == u'\t' || scalar == u'\n')
        return false;
    return scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F);
}

// Whether the character (grapheme cluster) starting at `at` is exactly the one code unit `c`.
bool characterIs(QStringView text, QTextBoundaryFinder& characters, qsizetype at, QChar c)
{
    if (text[at] != c)
        return false;
    characters.setPosition(at);
    return characters.toNextBoundary() == at + 1;
}

} // namespace

const QHash<QString, QString>& namedHTMLEntities()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("amp"), QStringLiteral("&")},          {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},           {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},         {QStringLiteral("nbsp"), QStringLiteral(" ")},
        {QStringLiteral("ndash"), QStringLiteral("\u2013")},   {QStringLiteral("mdash"), QStringLiteral("\u2014")},
        {QStringLiteral("hellip"), QStringLiteral("\u2026")},  {QStringLiteral("rsquo"), QStringLiteral("\u2019")},
        {QStringLiteral("lsquo"), QStringLiteral("\u2018")},   {QStringLiteral("rdquo"), QStringLiteral("\u201D")},
        {QStringLiteral("ldquo"), QStringLiteral("\u201C")},
    };
    return table;
}

std::optional<QString> decodeHTMLEntity(QStringView name)
{
    const auto& named = namedHTMLEntities();
    if (const auto found = named.constFind(name.toString().toLower()); found != named.constEnd())
        return *found;
    if (!name.startsWith(u'#'))
        return std::nullopt;
    const QStringView rest = name.sliced(1);
    if (rest.isEmpty())
        return std::nullopt;
    const bool hex = rest.startsWith(u'x') || rest.startsWith(u'X');
    const std::optional<quint32> value = hex ? unsignedNumber(rest.sliced(1), 16) : unsignedNumber(rest, 10);
    if (!value || *value >= 0x110000 || (*value >= 0xD800 && *value <= 0xDFFF))
        return std::nullopt;
    const char32_t scalar = isUnwantedControl(*value) ? U'\uFFFD' : char32_t(*value);
    return QString::fromUcs4(&scalar, 1);
}

QString decodeHTMLEntities(QStringView text)
{
    if (!text.contains(u'&'))
        return text.toString();
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text.data(), int(text.size()));
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0; // text before this is in `out`
    qsizetype at = 0;
    while (at < text.size()) {
        if (!characterIs(text, characters, at, u'&')) {
            ++at;
            continue;
        }
        // The first ";" among the next 10 characters ends the name.
        std::optional<qsizetype> semicolon;
        qsizetype position = at + 1;
        for (qsizetype seen = 0; seen < referenceWindow && position < text.size(); ++seen) {
            if (characterIs(text, characters, position, u';')) {
                semicolon = position;
                break;
            }
            characters.setPosition(position);
            position = characters.toNextBoundary();
        }
        const std::optional<QString> decoded =
            semicolon ? decodeHTMLEntity(text.sliced(at + 1, *semicolon - at - 1)) : std::nullopt;
        if (!decoded) {
            ++at;
            continue;
        }
        out += text.sliced(copied, at - copied);
        out += *decoded;
        at = *semicolon + 1;
        copied = at;
    }
    out += text.sliced(copied);
    return out;
}

QString normalizeLines(QStringView text)
{
    static const TextPattern blanks(u"[ \\t\\x{00A0}]+");
    QStringList kept;
    for (QStringView raw : text.split(u'\n')) {
        const QString folded = blanks.replaced(raw, u" ");
        const QStringView line = platform::text::trimmedWhere(folded, isBlank);
        // Blank lines at the start vanish, and a run of them becomes one.
        if (line.isEmpty() && (kept.isEmpty() || kept.last().isEmpty()))
            continue;
        kept << line.toString();
    }
    const QString joined = kept.join(u'\n');
    return platform::text::trimmedWhere(joined, isBlankOrLineBreak).toString();
}

QString htmlToPlainText(QStringView notes)
{
    constexpr auto caseless = TextPattern::ignoringCase;
    static const TextPattern knownTag(u"</?(p|div|br|span|a|ul|ol|li|b|i|u|strong|em|table|tbody|tr|td|th|html|"
                                      u"head|body|font|style|script|meta|img|hr|h[1-6])\\b[^>]*>",
                                      caseless);
    static const TextPattern hidden(u"(?s)<(style|script|head)\\b[^>]*>.*?</\\1>", caseless);
    static const TextPattern lineBreak(u"<br\\s*/?>", caseless);
    static const TextPattern blockEnd(u"</(p|div|li|h[1-6]|tr)>", caseless);
    static const TextPattern listItem(u"<li[^>]*>", caseless);
    static const TextPattern comment(u"<!--.*?-->");
    static const TextPattern anyTag(u"<[^>]+>");

    QString text = notes.toString();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (!knownTag.contains(text))
        return normalizeLines(text);
    text = hidden.replaced(text, u"");
    text.replace(u'\n', u' ');
    text = lineBreak.replaced(text, u"\n");
    text = blockEnd.replaced(text, u"\n");
    text = listItem.replaced(text, u"\u2022 ");
    text = comment.replaced(text, u"");
    text = anyTag.replaced(text, u"");
    return normalizeLines(decodeHTMLEntities(text));
}

} // namespace nalto::ui
