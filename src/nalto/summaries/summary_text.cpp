#include "nalto/summaries/summary_text.h"

#include "nalto/dictionary/glossary_matcher.h"
#include "nalto/summaries/summary_pattern.h"
#include "platform/text/unicode_text.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <string_view>

namespace {

using platform::text::Blanks;
using platform::text::trimmedHorizontally;

// A bullet that only says there is nothing. One whose check runs out of time is dropped, as any line
// of model text that cannot be read.
bool saysNone(QStringView bullet)
{
    static const SummaryPattern pattern(u"(?:[-*\\s]*|.{0,40}?[:\\-–]\\s*)(?:none|brak|nie ma|n\\/a)\\.?",
                                     SummaryPattern::ignoringCase);
    try {
        return pattern.whole(bullet).has_value();
    } catch (const PatternTimedOut&) {
        return true;
    }
}

// ---- inline Markdown -------------------------------------------------------------------------

bool isAsciiPunctuation(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x21 && u <= 0x2f) || (u >= 0x3a && u <= 0x40) || (u >= 0x5b && u <= 0x60) || (u >= 0x7b && u <= 0x7e);
}

bool isPunctuation(QChar c)
{
    return isAsciiPunctuation(c) || c.isPunct() || c.isSymbol();
}

bool isWhite(QChar c)
{
    return c.isSpace();
}

// One piece of the line: literal text with the styles it ends up with, or a run of emphasis
// delimiters still waiting for a partner.
struct Piece {
    QString text;
    unsigned styles = 0;
    bool delimiter = false;
    QChar marker;
    int count = 0;
    bool canOpen = false;
    bool canClose = false;
    bool bracket = false; // "[" of a possible link
    bool dropped = false;
};

Piece literalPiece(const QString& text, unsigned styles = 0)
{
    Piece piece;
    piece.text = text;
    piece.styles = styles;
    return piece;
}

class InlineParser {
public:
    explicit InlineParser(QStringView line) : m_line(line) {}

    StyledText parse()
    {
        qsizetype i = 0;
        QString literal;
        auto flush = [&] {
            if (!literal.isEmpty()) {
                m_pieces.push_back(literalPiece(literal));
                literal.clear();
            }
        };
        const qsizetype n = m_line.size();
        while (i < n) {
            const QChar c = m_line[i];
            if (c == u'\\' && i + 1 < n && isAsciiPunctuation(m_line[i + 1])) {
                literal += m_line[i + 1];
                i += 2;
            } else if (c == u'`') {
                qsizetype run = i;
                while (run < n && m_line[run] == u'`')
                    ++run;
                const qsizetype ticks = run - i;
                const qsizetype close = findClosingTicks(run, ticks);
                if (close < 0) {
                    literal += m_line.sliced(i, ticks);
                    i = run;
                    continue;
                }
                flush();
                QString code = m_line.sliced(run, close - run).toString();
                if (code.size() >= 2 && code.front() == u' ' && code.back() == u' ' && code.trimmed().size() > 0)
                    code = code.sliced(1, code.size() - 2);
                m_pieces.push_back(literalPiece(code, StyledText::Code));
                i = close + ticks;
            } else if (c == u'*' || c == u'_') {
                flush();
                qsizetype run = i;
                while (run < n && m_line[run] == c)
                    ++run;
                pushDelimiter(c, i, run);
                i = run;
            } else if (c == u'<') {
                const qsizetype end = autolinkEnd(i);
                if (end < 0) {
                    literal += c;
                    ++i;
                    continue;
                }
                literal += m_line.sliced(i + 1, end - i - 1);
                i = end + 1;
            } else if (c == u'[') {
                flush();
                Piece bracket = literalPiece(QStringLiteral("["));
                bracket.bracket = true;
                m_pieces.push_back(bracket);
                ++i;
            } else if (c == u']') {
                flush();
                i = closeBracket(i);
            } else {
                literal += c;
                ++i;
            }
        }
        flush();
        processEmphasis(0);
        return build();
    }

private:
    qsizetype findClosingTicks(qsizetype from, qsizetype ticks) const
    {
        qsizetype i = from;
        while (i < m_line.size()) {
            if (m_line[i] != u'`') {
                ++i;
                continue;
            }
            qsizetype run = i;
            while (run < m_line.size() && m_line[run] == u'`')
                ++run;
            if (run - i == ticks)
                return i;
            i = run;
        }
        return -1;
    }

    qsizetype autolinkEnd(qsizetype open) const
    {
        // <scheme:rest> with a scheme of 2 to 32 letters, digits, "+", "." or "-", and no space or "<".
        qsizetype i = open + 1;
        qsizetype schemeEnd = i;
        while (schemeEnd < m_line.size() && (m_line[schemeEnd].isLetterOrNumber() || m_line[schemeEnd] == u'+'
                                             || m_line[schemeEnd] == u'.' || m_line[schemeEnd] == u'-')
               && m_line[schemeEnd].unicode() < 0x80)
            ++schemeEnd;
        if (schemeEnd - i < 2 || schemeEnd - i > 32 || !m_line[i].isLetter() || schemeEnd >= m_line.size()
            || m_line[schemeEnd] != u':')
            return -1;
        for (qsizetype j = schemeEnd + 1; j < m_line.size(); ++j) {
            const QChar c = m_line[j];
            if (c == u'>')
                return j;
            if (c == u'<' || c.isSpace() || c.unicode() < 0x20)
                return -1;
        }
        return -1;
    }

    void pushDelimiter(QChar marker, qsizetype start, qsizetype end)
    {
        const QChar before = start > 0 ? m_line[start - 1] : QChar(u' ');
        const QChar after = end < m_line.size() ? m_line[end] : QChar(u' ');
        const bool leftFlanking = !isWhite(after) && (!isPunctuation(after) || isWhite(before) || isPunctuation(before));
        const bool rightFlanking = !isWhite(before) && (!isPunctuation(before) || isWhite(after) || isPunctuation(after));
        Piece piece = literalPiece(m_line.sliced(start, end - start).toString());
        piece.delimiter = true;
        piece.marker = marker;
        piece.count = int(end - start);
        if (marker == u'*') {
            piece.canOpen = leftFlanking;
            piece.canClose = rightFlanking;
        } else {
            piece.canOpen = leftFlanking && (!rightFlanking || isPunctuation(before));
            piece.canClose = rightFlanking && (!leftFlanking || isPunctuation(after));
        }
        m_pieces.push_back(piece);
    }

    // At "]": a link when "(destination "title")" follows and an open "[" waits; the brackets and
    // the destination vanish, the link text stays.
    qsizetype closeBracket(qsizetype at)
    {
        qsizetype opener = -1;
        for (qsizetype k = qsizetype(m_pieces.size()) - 1; k >= 0; --k)
            if (m_pieces[k].bracket && !m_pieces[k].dropped) {
                opener = k;
                break;
            }
        const qsizetype end = opener >= 0 ? linkTail(at + 1) : -1;
        if (end < 0) {
            if (opener >= 0)
                m_pieces[opener].bracket = false; // stays a literal "["
            m_pieces.push_back(literalPiece(QStringLiteral("]")));
            return at + 1;
        }
        processEmphasis(opener + 1);
        m_pieces[opener].dropped = true;
        m_pieces[opener].bracket = false;
        // Links do not nest: earlier open brackets become literal text.
        for (qsizetype k = 0; k < opener; ++k)
            m_pieces[k].bracket = false;
        return end;
    }

    // The "(destination "title")" after a "]", or -1.
    qsizetype linkTail(qsizetype i) const
    {
        const qsizetype n = m_line.size();
        if (i >= n || m_line[i] != u'(')
            return -1;
        ++i;
        auto skipSpace = [&] {
            while (i < n && isWhite(m_line[i]))
                ++i;
        };
        skipSpace();
        if (i < n && m_line[i] == u'<') {
            ++i;
            while (i < n && m_line[i] != u'>') {
                if (m_line[i] == u'<')
                    return -1;
                i += (m_line[i] == u'\\' && i + 1 < n) ? 2 : 1;
            }
            if (i >= n)
                return -1;
            ++i;
        } else {
            int depth = 0;
            while (i < n && !isWhite(m_line[i]) && m_line[i].unicode() >= 0x20) {
                const QChar c = m_line[i];
                if (c == u'\\' && i + 1 < n) {
                    i += 2;
                    continue;
                }
                if (c == u'(')
                    ++depth;
                if (c == u')') {
                    if (depth == 0)
                        break;
                    --depth;
                }
                ++i;
            }
            if (depth != 0)
                return -1;
        }
        skipSpace();
        if (i < n && (m_line[i] == u'"' || m_line[i] == u'\'' || m_line[i] == u'(')) {
            const QChar close = m_line[i] == u'(' ? QChar(u')') : m_line[i];
            ++i;
            while (i < n && m_line[i] != close)
                i += (m_line[i] == u'\\' && i + 1 < n) ? 2 : 1;
            if (i >= n)
                return -1;
            ++i;
            skipSpace();
        }
        if (i >= n || m_line[i] != u')')
            return -1;
        return i + 1;
    }

    // Pairs emphasis delimiters from `bottom` on, the way CommonMark does.
    void processEmphasis(qsizetype bottom)
    {
        for (qsizetype c = bottom; c < qsizetype(m_pieces.size()); ++c) {
            Piece& closer = m_pieces[c];
            if (!closer.delimiter || !closer.canClose || closer.count == 0)
                continue;
            bool matched = false;
            for (qsizetype o = c - 1; o >= bottom; --o) {
                Piece& opener = m_pieces[o];
                if (!opener.delimiter || !opener.canOpen || opener.count == 0 || opener.marker != closer.marker)
                    continue;
                const bool either = opener.canClose || closer.canOpen;
                if (either && (opener.text.size() + closer.text.size()) % 3 == 0
                    && !(opener.text.size() % 3 == 0 && closer.text.size() % 3 == 0))
                    continue;
                const int use = (opener.count >= 2 && closer.count >= 2) ? 2 : 1;
                for (qsizetype k = o + 1; k < c; ++k) {
                    m_pieces[k].styles |= use == 2 ? StyledText::Strong : StyledText::Emphasis;
                    // Delimiters between the pair can no longer pair: they stay as text.
                    if (m_pieces[k].delimiter)
                        m_pieces[k].canOpen = m_pieces[k].canClose = false;
                }
                opener.count -= use;
                closer.count -= use;
                matched = true;
                if (closer.count > 0)
                    --c; // look at the same closer again
                break;
            }
            if (!matched && !closer.canOpen)
                closer.canClose = false;
        }
    }

    StyledText build() const
    {
        StyledText out;
        for (const Piece& piece : m_pieces) {
            if (piece.dropped)
                continue;
            QString text = piece.text;
            if (piece.delimiter)
                text = QString(piece.count, piece.marker);
            if (text.isEmpty())
                continue;
            const qsizetype start = out.text.size();
            out.text += text;
            if (piece.styles == 0)
                continue;
            if (!out.runs.empty() && out.runs.back().end == start && out.runs.back().styles == piece.styles)
                out.runs.back().end = out.text.size();
            else
                out.runs.push_back({start, out.text.size(), piece.styles});
        }
        return out;
    }

    QStringView m_line;
    std::vector<Piece> m_pieces;
};

} // namespace

namespace SummaryText {

std::vector<Section> sections(QStringView markdown)
{
    std::vector<Section> result;
    for (QStringView piece : markdown.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringView line = trimmedHorizontally(piece, Blanks::spaceSeparators);
        if (line.startsWith(u"## ")) {
            result.push_back(Section{trimmedHorizontally(line.sliced(3), Blanks::spaceSeparators).toString(), {}, {}});
            continue;
        }
        if (result.empty())
            result.push_back(Section{});
        if (line.startsWith(u"- ") || line.startsWith(u"* ")) {
            const QStringView bullet = trimmedHorizontally(line.sliced(2), Blanks::spaceSeparators);
            if (!bullet.isEmpty() && !saysNone(bullet))
                result.back().bullets.append(bullet.toString());
            continue;
        }
        result.back().paragraphs.append(line.toString());
    }
    return result;
}

StyledText attributed(QStringView line)
{
    return InlineParser(line).parse();
}

QString naming(const QString& text, const QMap<QString, QStringList>& tokens, const QMap<QString, QString>& speakerNames,
               const QString& userName, const std::optional<QString>& unknownSpeaker)
{
    QSet<QString> joined;
    QString named = replacingSpeakerTokens(text, [&](const QString& token) {
        return nameForToken(token, userName, tokens, speakerNames, unknownSpeaker.value_or(token), joined);
    });
    // Models often set names in bold or italics ("**@S1** and **@S2** will…"): a name repeated in the
    // same emphasis is a repeat too, and reads as one once the line is rendered.
    static const QString emphases[] = {QStringLiteral("**"), QStringLiteral("__"), QStringLiteral("*"), QStringLiteral("_")};
    for (const QString& name : joined) {
        named = collapsingRepeatedName(name, named);
        for (const QString& mark : emphases)
            if (named.contains(mark + name + mark))
                named = collapsingRepeatedName(mark + name + mark, named);
    }
    return named;
}

} // namespace SummaryText

namespace SummaryText {

namespace {

using platform::text::icuAlias;

// Without a time limit: the pattern cannot backtrack more than the length of one token, and every
// reader of tokens must see all of them.
const icu::RegexPattern* tokenPattern()
{
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parse{};
        std::unique_ptr<icu::RegexPattern> p(
            icu::RegexPattern::compile(icu::UnicodeString(speakerTokenPattern), parse, status));
        return U_SUCCESS(status) ? std::move(p) : nullptr;
    }();
    return pattern.get();
}

// Every character but letters, digits and spaces as a \x{…} escape, so any name is matched as
// plain text.
QString regexLiteral(const QString& text)
{
    QString out;
    for (const char32_t c : text.toUcs4()) {
        const QString ch = QString::fromUcs4(&c, 1);
        if (c == U' ' || ch.front().isLetterOrNumber())
            out += ch;
        else
            out += QStringLiteral("\\x{%1}").arg(static_cast<uint>(c), 0, 16);
    }
    return out;
}

} // namespace

std::vector<TokenMatch> speakerTokens(const QString& text)
{
    std::vector<TokenMatch> matches;
    const icu::RegexPattern* pattern = tokenPattern();
    if (!pattern || !text.contains(u'@'))
        return matches;
    const icu::UnicodeString input = icuAlias(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status))
        return matches;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        matches.push_back({start, end - start, text.mid(start, end - start)});
    }
    return matches;
}

QString replacingSpeakerTokens(const QString& text, const std::function<QString(const QString& token)>& replacement)
{
    const auto matches = speakerTokens(text);
    if (matches.empty())
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (const TokenMatch& m : matches) {
        out += QStringView(text).mid(from, m.position - from);
        out += replacement(m.token);
        from = m.position + m.length;
    }
    out += QStringView(text).mid(from);
    return out;
}

QString nameForToken(const QString& token, const QString& me, const QMap<QString, QStringList>& tokens,
                     const QMap<QString, QString>& speakerNames, const QString& unknownSpeaker, QSet<QString>& joined)
{
    if (token == u"@ME")
        return me;
    const auto it = tokens.constFind(token);
    if (it == tokens.constEnd() || it->isEmpty())
        return unknownSpeaker;
    QStringList names;
    for (const QString& label : *it) {
        const QString name = speakerNames.value(label, label);
        if (!names.contains(name))
            names << name;
    }
    const QString text = names.join(QStringLiteral(" / "));
    joined.insert(text);
    return text;
}

namespace {

// Whether the code point is a letter or a number (general category L or N).
bool isLetterOrNumber(char32_t c)
{
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

// Whether a whole word may end just before `at`: no letter or number ends there.
bool wordStartsAt(QStringView text, qsizetype at)
{
    if (at == 0)
        return true;
    char32_t c = text[at - 1].unicode();
    if (QChar::isLowSurrogate(c) && at >= 2 && text[at - 2].isHighSurrogate())
        c = QChar::surrogateToUcs4(text[at - 2], text[at - 1]);
    return !isLetterOrNumber(c);
}

// Whether a whole word may end at `at`: no letter or number starts there.
bool wordEndsAt(QStringView text, qsizetype at)
{
    if (at == text.size())
        return true;
    char32_t c = text[at].unicode();
    if (QChar::isHighSurrogate(c) && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        c = QChar::surrogateToUcs4(text[at], text[at + 1]);
    return !isLetterOrNumber(c);
}

bool hasUnpairedSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return true;
    }
    return false;
}

// Where "<name><separator> <name>" ends when it stands at `at` (where the name stands); -1 otherwise.
qsizetype repeatEnd(QStringView text, qsizetype at, QStringView name)
{
    // "and" in each language a summary is written in (Polish has two), the ampersand and a serial
    // comma: after a merge gives two speakers one name, a summary in any of them lists the person once.
    static constexpr std::u16string_view separators[] = {u", ",   u", and ", u" and ", u" & ",  u" und ", u" y ",
                                                         u" e ",  u" et ",   u" og ",  u" i ",  u" oraz "};
    const QStringView rest = text.sliced(at + name.size());
    for (const std::u16string_view separator : separators) {
        const QStringView joint(separator.data(), static_cast<qsizetype>(separator.size()));
        if (!rest.startsWith(joint) || !rest.sliced(joint.size()).startsWith(name))
            continue;
        const qsizetype end = at + name.size() + joint.size() + name.size();
        return wordEndsAt(text, end) ? end : -1;
    }
    return -1;
}

} // namespace

// Called for every action item the Today page shows, so it scans the text itself: a pattern made per
// name costs far more than the text it looks at.
QString collapsingRepeatedName(const QString& name, const QString& text)
{
    // A name with a broken character has no whole-word form to look for.
    if (name.isEmpty() || hasUnpairedSurrogate(name))
        return text;

    QString current = text;
    for (;;) {
        // One pass from left to right, each repeat replaced and the search going on after it.
        QString next;
        qsizetype from = 0;
        qsizetype search = 0;
        bool changed = false;
        for (qsizetype at = current.indexOf(name, search); at >= 0; at = current.indexOf(name, search)) {
            const qsizetype end = wordStartsAt(current, at) ? repeatEnd(current, at, name) : -1;
            if (end < 0) {
                search = at + 1;
                continue;
            }
            next += QStringView(current).sliced(from, at - from);
            next += name;
            from = search = end;
            changed = true;
        }
        if (!changed)
            return current;
        next += QStringView(current).sliced(from);
        current = next;
    }
}

namespace {

const QString thinkOpen = QStringLiteral("<think>");
const QString thinkClose = QStringLiteral("</think>");

bool isTitleBlank(QChar c)
{
    switch (c.unicode()) {
    case u' ': case u'\t': case u'"': case u'\'': case u'\u201C': case u'\u201D': case u'\u201E': case u'*': case u'`':
        return true;
    default:
        return false;
    }
}

QStringView trimmedTitle(QStringView text)
{
    return platform::text::trimmedWhere(text, isTitleBlank);
}

// The text with its first user-perceived character in upper case (which may give more characters).
QString withCapitalFirst(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || text.isEmpty())
        return text;
    const icu::UnicodeString input = icuAlias(text);
    characters->setText(input);
    characters->first();
    const int32_t firstEnd = characters->next();
    icu::UnicodeString first(input, 0, firstEnd);
    first.toUpper(icu::Locale::getRoot());
    return platform::text::fromIcu(first) + text.sliced(firstEnd);
}

// Display texts come from user input and names; each is matched as plain text.
const std::unique_ptr<icu::Collator>& tokenOrder()
{
    static const std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale::getDefault(), status));
        if (U_FAILURE(status))
            return std::unique_ptr<icu::Collator>();
        c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        return c;
    }();
    return collator;
}

} // namespace

QString message(OutputError error)
{
    switch (error) {
    case OutputError::unexpectedFormat:
        break;
    }
    return QStringLiteral("The model's reply wasn't a summary. Try Regenerate.");
}

QString withoutThinking(QStringView text)
{
    QString out;
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = text.indexOf(thinkOpen, from);
        const qsizetype close = open < 0 ? -1 : text.indexOf(thinkClose, open + thinkOpen.size());
        if (close < 0)
            break;
        out += text.sliced(from, open - from);
        from = close + thinkClose.size();
    }
    return out + text.sliced(from).toString();
}

brisko::Result<QString, OutputError> summary(QStringView reply, const std::vector<Commitments::Item>& checked)
{
    const QString text = withoutThinking(reply);
    const qsizetype overview = text.indexOf(QStringLiteral("## Overview"));
    if (overview < 0)
        return brisko::fail(OutputError::unexpectedFormat);
    return Commitments::rewriteActionItems(text.sliced(overview).trimmed(), checked);
}

std::optional<QString> title(QStringView reply)
{
    static const SummaryPattern prefixes(u"^(?:#+\\s*|\\*\\*|title\\s*:\\s*|tytuł\\s*:\\s*)+", SummaryPattern::ignoringCase);
    const QString text = withoutThinking(reply);
    QString line;
    for (QStringView piece : QStringView(text).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringView trimmed = trimmedHorizontally(piece, Blanks::spaceAndTab);
        if (!trimmed.isEmpty()) {
            line = trimmed.toString();
            break;
        }
    }
    if (line.isEmpty())
        return std::nullopt;
    try {
        if (const auto m = prefixes.find(line))
            line.remove(0, m->end);
    } catch (const PatternTimedOut&) {
        return std::nullopt;
    }
    QString cleaned = trimmedTitle(line).toString();
    while (cleaned.endsWith(u'.'))
        cleaned.chop(1);
    cleaned = trimmedTitle(cleaned).toString();
    if (cleaned.isEmpty() || GlossaryMatcher::characterCount(cleaned) > 80 || cleaned.contains(u'@')
        || cleaned.split(u' ', Qt::SkipEmptyParts).size() > 10)
        return std::nullopt;
    return withCapitalFirst(cleaned);
}

QString tokenizing(const QString& text, const QMap<QString, QStringList>& tokens,
                   const QMap<QString, QString>& speakerNames, const QString& userName)
{
    QStringList ordered = tokens.keys();
    if (const auto& collator = tokenOrder())
        std::stable_sort(ordered.begin(), ordered.end(), [&](const QString& a, const QString& b) {
            UErrorCode status = U_ZERO_ERROR;
            return collator->compare(icuAlias(a), icuAlias(b), status) == UCOL_LESS;
        });
    QMap<QString, QString> tokenOfName;
    for (const QString& token : std::as_const(ordered)) {
        QSet<QString> joined;
        const QString name = nameForToken(token, userName, tokens, speakerNames, token, joined);
        if (!tokenOfName.contains(name))
            tokenOfName.insert(name, token);
    }
    tokenOfName.insert(QStringLiteral("Me"), QStringLiteral("@ME"));
    tokenOfName.insert(userName, QStringLiteral("@ME"));

    QStringList names = tokenOfName.keys();
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return GlossaryMatcher::characterCount(a) > GlossaryMatcher::characterCount(b);
    });
    QString out = text;
    for (const QString& name : std::as_const(names)) {
        if (name.isEmpty())
            continue;
        const SummaryPattern pattern(QStringLiteral("(?<![\\p{L}\\p{N}@])") + regexLiteral(name)
                                  + QStringLiteral("(?![\\p{L}\\p{N}])"));
        try {
            const auto matches = pattern.findAll(out);
            if (matches.empty())
                continue;
            QString next;
            qsizetype from = 0;
            for (const auto& m : matches) {
                next += QStringView(out).sliced(from, m.start - from);
                next += tokenOfName.value(name);
                from = m.end;
            }
            out = next + out.sliced(from);
        } catch (const PatternTimedOut&) {
            // Left as written, like a name no pattern can be made for.
        }
    }
    return out;
}

} // namespace SummaryText
