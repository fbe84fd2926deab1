#include "nalto/dashboard/calendar_notes.h"

#include <QRegularExpression>
#include <QStringList>

namespace nalto::dashboard {

namespace {

using RE = QRegularExpression;
constexpr auto caseless = RE::CaseInsensitiveOption;

QString decodedReference(const QString& name)
{
    struct Named {
        const char* name;
        char16_t character;
    };
    static constexpr Named named[] = {
        {"amp", u'&'},        {"lt", u'<'},         {"gt", u'>'},         {"quot", u'"'},       {"apos", u'\''},
        {"nbsp", u' '},       {"ndash", u'\u2013'}, {"mdash", u'\u2014'}, {"hellip", u'\u2026'}, {"rsquo", u'\u2019'},
        {"lsquo", u'\u2018'}, {"rdquo", u'\u201D'}, {"ldquo", u'\u201C'},
    };
    if (name.startsWith(u'#')) {
        bool ok = false;
        const bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
        const uint code = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
        // A scalar value: not a surrogate, not beyond U+10FFFF.
        if (!ok || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return {};
        const char32_t scalar = code;
        return QString::fromUcs4(&scalar, 1);
    }
    for (const Named& entry : named)
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            return QString(QChar(entry.character));
    return {};
}

QString decodingReferences(const QString& text)
{
    // A reference ends with ";" within the ten characters after "&".
    static const RE reference(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9A-Fa-f]{1,6}|[A-Za-z]{2,6});"));
    QString out;
    qsizetype last = 0;
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        const QString decoded = decodedReference(match.captured(1));
        if (decoded.isEmpty())
            continue;
        out += QStringView(text).sliced(last, match.capturedStart() - last);
        out += decoded;
        last = match.capturedEnd();
    }
    out += QStringView(text).sliced(last);
    return out;
}

} // namespace

QString notesPlainText(QStringView notes)
{
    QString text = notes.toString();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    static const RE knownTag(
        QStringLiteral("</?(p|div|br|span|a|ul|ol|li|b|i|u|strong|em|table|tbody|tr|td|th|html|head|body|font|"
                       "style|script|meta|img|hr|h[1-6])\\b[^>]*>"),
        caseless);
    if (!text.contains(knownTag))
        return tidyNotesText(text);

    static const RE hidden(QStringLiteral("<(style|script|head)\\b[^>]*>.*?</\\1\\s*>"),
                           caseless | RE::DotMatchesEverythingOption);
    static const RE lineBreak(QStringLiteral("<br\\b[^>]*>"), caseless);
    static const RE blockEnd(QStringLiteral("</(p|div|li|h[1-6]|tr)\\s*>"), caseless);
    static const RE listItem(QStringLiteral("<li\\b[^>]*>"), caseless);
    static const RE comment(QStringLiteral("<!--.*?-->"), RE::DotMatchesEverythingOption);
    static const RE anyTag(QStringLiteral("<[^>]+>"));
    text.remove(hidden);
    text.replace(u'\n', u' ');
    text.replace(lineBreak, QStringLiteral("\n"));
    text.replace(blockEnd, QStringLiteral("\n"));
    text.replace(listItem, QStringLiteral("\u2022 "));
    text.remove(comment);
    text.remove(anyTag);
    return tidyNotesText(decodingReferences(text));
}

QString tidyNotesText(QStringView text)
{
    static const RE blanks(QStringLiteral("[ \\t\\x{00A0}]+"));
    QStringList lines;
    bool previousEmpty = true; // no empty line at the start
    for (QStringView raw : text.split(u'\n')) {
        QString line = raw.toString();
        line.replace(blanks, QStringLiteral(" "));
        line = line.trimmed();
        if (line.isEmpty() && previousEmpty)
            continue;
        previousEmpty = line.isEmpty();
        lines << line;
    }
    return lines.join(u'\n').trimmed();
}

} // namespace nalto::dashboard
