#include "nalto/onscreen/on_screen_reply.h"

#include "brisko/core/text_sanitizer.h"
#include "nalto/onscreen/on_screen_pattern.h"
#include "platform/text/unicode_text.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace OnScreenText {

namespace {

using platform::text::Blanks;
using platform::text::trimmedHorizontally;

// The code point at `i`, moving `i` past it; a lone surrogate stands for itself.
char32_t nextCodePoint(QStringView text, qsizetype& i)
{
    const QChar c = text[i++];
    if (c.isHighSurrogate() && i < text.size() && text[i].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[i++]);
    return c.unicode();
}

bool isNumberCharacter(char32_t c)
{
    return (U_GET_GC_MASK(UChar32(c)) & U_GC_N_MASK) != 0;
}

bool isLetter(char32_t c)
{
    return (U_GET_GC_MASK(UChar32(c)) & U_GC_L_MASK) != 0;
}

bool hasLetter(QStringView text)
{
    for (qsizetype i = 0; i < text.size();)
        if (isLetter(nextCodePoint(text, i)))
            return true;
    return false;
}

bool isTrimmedPunctuation(QChar c)
{
    switch (c.unicode()) {
    case u'.': case u',': case u';': case u':': case u'!': case u'?': case u'(': case u')': case u'[': case u']':
    case u'{': case u'}': case u'"': case u'\'': case u'\u201C': case u'\u201D': case u'\u2018': case u'\u2019':
    case u'`': case u'*': case u'\u00B7': case u'\u2026':
        return true;
    default:
        return false;
    }
}

QString cleanedItem(QStringView line)
{
    static const Pattern leadingMarks(u"^(?:\\[[\\d:]+\\]\\s*|[#\u26A0>]+\\s*)+");
    static const Pattern link(u"\\[([^\\]]*)\\]\\([^)]*\\)");
    QString item = platform::text::controlsAsSpaces(line.sliced(2));
    item.replace(QStringLiteral("\u26A0\uFE0F"), QStringLiteral("\u26A0"));
    item = link.replaced(leadingMarks.replaced(item, u""), u"$1");
    return trimmedHorizontally(item, Blanks::spaceSeparators).toString();
}

struct KeyWords {
    QSet<QString> numbers;
    QSet<QString> names;
};

// Each key word with whether it is a number (else a name).
template <typename Visit>
void visitKeyWords(QStringView text, Visit visit)
{
    const QStringList all = tokens(text);
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QString& token = all[i];
        const QString lowered = token.toLower();
        if (containsNumber(token)) {
            visit(lowered, true);
            continue;
        }
        if (i == 0 || brisko::characterCount(token) < 2)
            continue;
        qsizetype first = 0;
        if (u_charType(UChar32(nextCodePoint(token, first))) == U_UPPERCASE_LETTER && !commonWords().contains(lowered))
            visit(lowered, false);
    }
}

KeyWords keyWordSets(QStringView text)
{
    KeyWords sets;
    visitKeyWords(text, [&sets](const QString& word, bool isNumber) {
        (isNumber ? sets.numbers : sets.names).insert(word);
    });
    return sets;
}

struct Fact {
    QSet<QString> content;
    KeyWords keys;

    explicit Fact(QStringView text) : keys(keyWordSets(text))
    {
        const QStringList words = contentWords(text);
        content = QSet<QString>(words.begin(), words.end());
    }
};

bool overlaps(const Fact& c, const Fact& x)
{
    const qsizetype shared = QSet<QString>(c.content).intersect(x.content).size();
    return shared * 5 >= std::min(c.content.size(), x.content.size()) * 4;
}

bool isRepeat(const Fact& c, const Fact& x)
{
    if (c.content.isEmpty() || x.content.isEmpty())
        return false;
    if (c.keys.numbers == x.keys.numbers)
        return overlaps(c, x);
    const bool candidateSmaller = c.keys.numbers.size() <= x.keys.numbers.size();
    const QSet<QString>& smaller = candidateSmaller ? c.keys.numbers : x.keys.numbers;
    const QSet<QString>& larger = candidateSmaller ? x.keys.numbers : c.keys.numbers;
    if (!larger.contains(smaller))
        return false;
    if (smaller.size() < 2)
        return overlaps(c, x);
    return c.keys.names.intersects(x.keys.names) || overlaps(c, x);
}

} // namespace

const QSet<QString>& commonWords()
{
    static const QSet<QString> words{
        QStringLiteral("the"),     QStringLiteral("a"),        QStringLiteral("an"),      QStringLiteral("this"),
        QStringLiteral("that"),    QStringLiteral("these"),    QStringLiteral("those"),   QStringLiteral("it"),
        QStringLiteral("its"),     QStringLiteral("and"),      QStringLiteral("or"),      QStringLiteral("of"),
        QStringLiteral("in"),      QStringLiteral("on"),       QStringLiteral("for"),     QStringLiteral("with"),
        QStringLiteral("by"),      QStringLiteral("to"),       QStringLiteral("at"),      QStringLiteral("from"),
        QStringLiteral("as"),      QStringLiteral("is"),       QStringLiteral("are"),     QStringLiteral("has"),
        QStringLiteral("have"),    QStringLiteral("shows"),    QStringLiteral("lists"),   QStringLiteral("screen"),
        QStringLiteral("page"),    QStringLiteral("project"),  QStringLiteral("projects"), QStringLiteral("ticket"),
        QStringLiteral("document"), QStringLiteral("table"),   QStringLiteral("dashboard"), QStringLiteral("section"),
        QStringLiteral("list"),    QStringLiteral("i"),        QStringLiteral("we"),      QStringLiteral("you"),
    };
    return words;
}

QStringList addedFacts(QStringView reply)
{
    static const Pattern closedThinking(u"<think>[\\s\\S]*?<\\/think>");
    static const Pattern openThinking(u"<think>[\\s\\S]*");
    const QString text = openThinking.replaced(closedThinking.replaced(reply, u""), u"");

    QStringList facts;
    bool inList = false;
    for (const QStringView raw : QStringView(text).split(u'\n')) {
        const QStringView line = trimmedHorizontally(raw, Blanks::spaceSeparators);
        const QString upper = line.toString().toUpper();
        if (upper.startsWith(QStringLiteral("ADDED:"))) {
            inList = true;
            continue;
        }
        if (line.endsWith(u':') && line == upper && hasLetter(line)) {
            inList = false;
            continue;
        }
        if (!inList || line.isEmpty())
            continue;
        if (!line.startsWith(u"- ") && !line.startsWith(u"* ")) {
            if (!facts.isEmpty())
                break;
            continue;
        }
        const QString item = cleanedItem(line);
        if (isNone(item) || item.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() <= minimumFactWords)
            continue;
        facts << (brisko::characterCount(item) > maxFactCharacters
                      ? brisko::firstCharacters(item, maxFactCharacters - 1) + QStringLiteral("\u2026")
                      : item);
    }
    return facts.mid(0, maxRepliedFacts);
}

bool containsNumber(QStringView text)
{
    for (qsizetype i = 0; i < text.size();)
        if (isNumberCharacter(nextCodePoint(text, i)))
            return true;
    return false;
}

bool isNone(QStringView text)
{
    static const Pattern none(u"(?:none|nothing|n\\/a|brak)\\.?", Pattern::ignoringCase);
    return none.whole(text).has_value();
}

QStringList tokens(QStringView text)
{
    QStringList out;
    qsizetype start = -1;
    const auto close = [&](qsizetype end) {
        if (start < 0)
            return;
        const QStringView piece = platform::text::trimmedWhere(text.sliced(start, end - start), isTrimmedPunctuation);
        if (!piece.isEmpty())
            out << piece.toString();
        start = -1;
    };
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype at = i;
        if (u_isUWhiteSpace(UChar32(nextCodePoint(text, i))))
            close(at);
        else if (start < 0)
            start = at;
    }
    close(text.size());
    return out;
}

QStringList keyWords(QStringView text)
{
    QStringList out;
    visitKeyWords(text, [&out](const QString& word, bool) { out << word; });
    return out;
}

QStringList contentWords(QStringView text)
{
    const QString lowered = text.toString().toLower();
    QStringList out;
    QString piece;
    bool onlyNumbers = true;
    const auto close = [&] {
        if (!piece.isEmpty() && (onlyNumbers || brisko::characterCount(piece) > 2))
            out << piece;
        piece.clear();
        onlyNumbers = true;
    };
    for (qsizetype i = 0; i < lowered.size();) {
        const char32_t c = nextCodePoint(lowered, i);
        if (!isLetter(c) && !isNumberCharacter(c)) {
            close();
            continue;
        }
        onlyNumbers = onlyNumbers && isNumberCharacter(c);
        piece += QString::fromUcs4(&c, 1);
    }
    close();
    return out;
}

QSet<QString> placeholderPhrases(QStringView screen)
{
    static const Pattern placeholder(u"\\b(\\p{L}+?)s?\\s*[:|]?\\s*(add (?:a |an )?\\1s?)\\b");
    QSet<QString> phrases;
    for (const Pattern::Match& match : placeholder.findAll(screen.toString().toLower()))
        phrases.insert(match.groups[2]);
    return phrases;
}

QStringList newFacts(const QStringList& candidates, const QStringList& notedBefore)
{
    std::vector<Fact> earlier;
    earlier.reserve(std::size_t(notedBefore.size() + candidates.size()));
    for (const QString& noted : notedBefore)
        earlier.emplace_back(noted);
    QStringList kept;
    for (const QString& candidate : candidates) {
        Fact fact(candidate);
        if (std::any_of(earlier.begin(), earlier.end(), [&fact](const Fact& x) { return isRepeat(fact, x); }))
            continue;
        kept << candidate;
        earlier.push_back(std::move(fact));
    }
    return kept;
}

} // namespace OnScreenText
