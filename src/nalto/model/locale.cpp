#include "nalto/model/locale.h"

#include <QLocale>

#include <algorithm>

namespace {

bool allOf(const QString& text, bool (*test)(QChar))
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), test);
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

Locale::Locale(const QString& identifier)
{
    QString bcp47 = identifier;
    const auto posixTail = std::find_if(bcp47.cbegin(), bcp47.cend(), [](QChar c) { return c == u'.' || c == u'@'; });
    bcp47.truncate(posixTail - bcp47.cbegin());
    bcp47.replace(u'_', u'-');
    m_identifier = bcp47;

    const QStringList subtags = bcp47.split(u'-');
    if (subtags.isEmpty() || !allOf(subtags.first(), isAsciiLetter))
        return;
    m_language = subtags.first().toLower();
    // After the language: extended language subtags (three letters) and a script (four letters) may
    // come before the region, which is two letters or three digits.
    for (qsizetype i = 1; i < subtags.size(); ++i) {
        const QString& subtag = subtags.at(i);
        if ((subtag.size() == 2 && allOf(subtag, isAsciiLetter)) || (subtag.size() == 3 && allOf(subtag, isAsciiDigit))) {
            m_region = subtag.toUpper();
            return;
        }
        if (!((subtag.size() == 3 || subtag.size() == 4) && allOf(subtag, isAsciiLetter)))
            return;
    }
}

Locale Locale::current()
{
    return Locale(QLocale::system().name());
}

QStringList Locale::preferredLanguages()
{
    return QLocale::system().uiLanguages();
}
