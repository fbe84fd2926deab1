#include "nalto/summaries/commitments.h"

#include "nalto/summaries/summary_pattern.h"
#include "platform/text/unicode_text.h"

#include <QHash>
#include <QSet>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Commitments {
namespace {

using platform::text::Blanks;
using platform::text::trimmedHorizontally;

QString withToken(const char16_t* before, const char16_t* after)
{
    return QString::fromUtf16(before) + QString::fromUtf16(speakerTokenPattern) + QString::fromUtf16(after);
}

// The patterns of the replies' forms, compiled once.
struct Patterns {
    SummaryPattern turnLine{u"^\\[(\\d{2,}:\\d{2})\\] [^:]+: "};
    SummaryPattern timeInPart{u"\\[?(\\d{2,}:\\d{2})\\]?"};
    SummaryPattern whatAndQuote{u"(.*?\\S)\\s*[\"“]([^\"“”]+)[\"”]"};
    SummaryPattern ownerToken{speakerTokenPattern};
    SummaryPattern notTasksLine{u"^\\s*(?:[-*]\\s*)+\\**not\\s+tasks?\\**\\s*:?\\s*(.*)$", SummaryPattern::ignoringCase};
    SummaryPattern bareNumbers{withToken(u"^(\\s*[-*]\\s*)(\\d+(?:\\s*,\\s*\\d+)*)\\.?\\s*\\|?\\s*(?=", u")")};
    SummaryPattern numberedLine{withToken(u"^\\s*[-*]\\s*\\[([\\d,\\s]+)\\]\\s*(?:", u")?\\s*[:|]?\\s*(.+)$")};
    SummaryPattern notTaskText{u"^\\W*not\\s+tasks?\\b", SummaryPattern::ignoringCase};
    SummaryPattern ownerLine{withToken(u"^\\s*[-*]\\s*(", u")\\s*:\\s*(.+)$")};
    SummaryPattern ownerMarker{withToken(u"\\s*(?:[;,]\\s*)?(?:\\band\\s+)?(", u")\\s*:\\s*")};
    SummaryPattern timeAlone{u"\\[?\\d{2,}:\\d{2}\\]?"};
};

const Patterns& patterns()
{
    static const Patterns compiled;
    return compiled;
}

bool isLetterOrNumber(char32_t c)
{
    return (U_GET_GC_MASK(UChar32(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool isSpace(QChar c)
{
    return c == u'\t' || u_charType(c.unicode()) == U_SPACE_SEPARATOR;
}

QStringView trimmedSpaces(QStringView text)
{
    return trimmedHorizontally(text, Blanks::spaceSeparators);
}

// Words as numbers, so that the distance compares integers: one table per check.
class WordIds {
public:
    std::vector<int> of(const QStringList& words)
    {
        std::vector<int> ids;
        ids.reserve(std::size_t(words.size()));
        for (const QString& w : words)
            ids.push_back(idOf(w));
        return ids;
    }

private:
    int idOf(const QString& word)
    {
        const auto it = m_ids.constFind(word);
        if (it != m_ids.constEnd())
            return *it;
        const int id = int(m_ids.size());
        m_ids.insert(word, id);
        return id;
    }
    QHash<QString, int> m_ids;
};

// The word distance; rows never shrink below their smallest value, so once a row's smallest value
// exceeds `cap` the answer does too, and the table stops there.
template <typename Word>
int distanceOf(const std::vector<Word>& quote, const std::vector<Word>& turn, int cap)
{
    const std::size_t n = turn.size();
    if (n == 0)
        return int(quote.size());
    std::vector<int> previous(n + 1, 0);
    std::vector<int> current(n + 1, 0);
    for (std::size_t i = 1; i <= quote.size(); ++i) {
        current[0] = int(i);
        int smallest = current[0];
        for (std::size_t j = 1; j <= n; ++j) {
            const int substitution = previous[j - 1] + (quote[i - 1] == turn[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
            smallest = std::min(smallest, current[j]);
        }
        std::swap(previous, current);
        if (smallest > cap)
            return smallest;
    }
    return *std::min_element(previous.begin(), previous.end());
}

struct IdTurn {
    QString time;
    double seconds = 0;
    std::vector<int> words;
};

std::optional<FoundTurn> bestOf(const std::vector<int>& quote, const std::optional<QString>& time,
                                const std::vector<IdTurn>& turns)
{
    if (quote.size() < 4)
        return std::nullopt;
    const int allowance = int(std::floor(0.3 * double(quote.size())));
    const std::optional<double> replySeconds = time ? std::optional<double>(seconds(*time)) : std::nullopt;
    std::optional<FoundTurn> best;
    double bestDifference = 0;
    for (std::size_t i = 0; i < turns.size(); ++i) {
        const int distance = distanceOf(quote, turns[i].words, allowance);
        if (distance > allowance)
            continue;
        const double difference = replySeconds ? std::abs(turns[i].seconds - *replySeconds) : 0;
        if (!best || distance < best->distance || (distance == best->distance && difference < bestDifference)) {
            best = FoundTurn{i, distance};
            bestDifference = difference;
        }
    }
    return best;
}

std::vector<IdTurn> idTurns(const std::vector<Turn>& turns, WordIds& ids)
{
    std::vector<IdTurn> out;
    out.reserve(turns.size());
    for (const Turn& t : turns)
        out.push_back({t.time, seconds(t.time), ids.of(t.words)});
    return out;
}

// One first-pass line: "- @S2 | what they will do | "the words they said it in" | [mm:ss]" and
// the near forms the model writes.
std::optional<Item> readLine(QStringView rawLine, const std::vector<IdTurn>& turns, WordIds& ids,
                             const std::vector<Item>& accepted)
{
    const QStringView line = trimmedSpaces(rawLine);
    std::vector<QString> parts;
    for (QStringView part : line.split(u'|', Qt::SkipEmptyParts))
        parts.push_back(trimmedSpaces(part).toString());
    if (parts.size() < 2 || !parts.front().startsWith(u'-'))
        return std::nullopt;
    const QString ownerText = trimmedSpaces(QStringView(parts.front()).sliced(1)).toString();
    parts.erase(parts.begin());

    std::optional<QString> replyTime;
    for (QString& part : parts) {
        if (const auto m = patterns().timeInPart.find(part)) {
            if (!replyTime)
                replyTime = m->groups[1];
            part = part.left(m->start) + part.mid(m->end);
        }
        const auto blankOrBracket = [](QChar c) {
            return isSpace(c) || c == u'(' || c == u')' || c == u'[' || c == u']';
        };
        if (platform::text::trimmedWhere(part, blankOrBracket).isEmpty())
            part.clear();
    }
    if (std::count_if(parts.begin(), parts.end(), [](const QString& p) { return !p.isEmpty(); }) == 1) {
        std::vector<QString> split;
        for (const QString& part : parts) {
            if (const auto m = patterns().whatAndQuote.whole(part)) {
                split.push_back(m->groups[1]);
                split.push_back(m->groups[2]);
            } else {
                split.push_back(part);
            }
        }
        parts = std::move(split);
    }
    const auto blankOrQuote = [](QChar c) {
        return isSpace(c) || c == u'"' || c == u'\u201C' || c == u'\u201D' || c == u'\'';
    };
    QStringList candidates;
    for (const QString& part : parts) {
        const QStringView candidate = platform::text::trimmedWhere(part, blankOrQuote);
        if (!candidate.isEmpty())
            candidates << candidate.toString();
    }

    // The quote is the candidate the transcript holds best; the task is what else the line says.
    std::optional<FoundTurn> found;
    QString quote;
    for (const QString& candidate : std::as_const(candidates)) {
        const auto turn = bestOf(ids.of(words(candidate)), replyTime, turns);
        if (turn && (!found || turn->distance < found->distance)) {
            found = turn;
            quote = candidate;
        }
    }
    if (!found)
        return std::nullopt;
    QString task = quote;
    for (const QString& candidate : std::as_const(candidates))
        if (candidate != quote) {
            task = candidate;
            break;
        }
    const QString owner = patterns().ownerToken.whole(ownerText) ? ownerText : QStringLiteral("@?");
    const QString& time = turns[found->index].time;
    const QStringList quoteWords = words(quote);
    for (const Item& item : accepted)
        if (item.owner == owner && item.time == time && words(item.quote) == quoteWords)
            return std::nullopt;
    return Item{owner, task, time, quote};
}

// The numbers of a "[1, 3]" list that name checked items, in written order, repeats included.
std::vector<int> citedNumbers(const QString& list, std::size_t checkedCount)
{
    std::vector<int> numbers;
    for (QStringView piece : QStringView(list).split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qlonglong n = trimmedSpaces(piece).toLongLong(&ok);
        if (ok && n >= 1 && n <= qlonglong(checkedCount))
            numbers.push_back(int(n));
    }
    return numbers;
}

// Every whole decimal number written in the text.
std::vector<qlonglong> numbersIn(QStringView text)
{
    std::vector<qlonglong> numbers;
    qsizetype i = 0;
    while (i < text.size()) {
        if (!text[i].isDigit()) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && text[end].isDigit())
            ++end;
        bool ok = false;
        const qlonglong n = text.sliced(i, end - i).toLongLong(&ok);
        if (ok)
            numbers.push_back(n);
        i = end;
    }
    return numbers;
}

struct Pending {
    QString owner;
    QString text;
    std::size_t position = 0;
};

} // namespace

QStringList words(QStringView text)
{
    QString folded;
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        folded = text.toString().toLower();
    } else {
        icu::UnicodeString lowered = platform::text::icuAlias(text);
        lowered.toLower(icu::Locale::getRoot());
        folded = platform::text::foldedMarks(platform::text::fromIcu(lowered));
    }
    QStringList out;
    QString word;
    for (const char32_t c : folded.toUcs4()) {
        if (isLetterOrNumber(c)) {
            word += QString::fromUcs4(&c, 1);
        } else if (!word.isEmpty()) {
            out << word;
            word.clear();
        }
    }
    if (!word.isEmpty())
        out << word;
    return out;
}

double seconds(QStringView time)
{
    std::vector<double> numbers;
    for (QStringView piece : time.split(u':')) {
        bool ok = !piece.isEmpty();
        for (qsizetype i = 0; ok && i < piece.size(); ++i)
            ok = (piece[i] >= u'0' && piece[i] <= u'9') || (i == 0 && piece.size() > 1 && (piece[i] == u'+' || piece[i] == u'-'));
        if (!ok)
            continue;
        // A number too long for a 64-bit integer is not a number.
        const qlonglong n = piece.toLongLong(&ok);
        if (ok)
            numbers.push_back(double(n));
    }
    return numbers.size() == 2 ? numbers[0] * 60 + numbers[1] : 0;
}

int wordDistance(const QStringList& quote, const QStringList& turn)
{
    const std::vector<QString> q(quote.begin(), quote.end());
    const std::vector<QString> t(turn.begin(), turn.end());
    return distanceOf(q, t, std::numeric_limits<int>::max());
}

std::vector<Turn> turns(QStringView transcript)
{
    std::vector<Turn> out;
    for (QStringView line : transcript.split(u'\n', Qt::SkipEmptyParts)) {
        try {
            if (const auto m = patterns().turnLine.find(line))
                out.push_back({m->groups[1], words(line.sliced(m->end))});
        } catch (const PatternTimedOut&) {
        }
    }
    return out;
}

std::optional<FoundTurn> bestTurn(QStringView quote, const std::optional<QString>& time, const std::vector<Turn>& turns)
{
    WordIds ids;
    const std::vector<IdTurn> numbered = idTurns(turns, ids);
    return bestOf(ids.of(words(quote)), time, numbered);
}

std::vector<Item> check(QStringView reply, QStringView transcript)
{
    WordIds ids;
    const std::vector<IdTurn> numbered = idTurns(turns(transcript), ids);
    std::vector<Item> items;
    for (QStringView line : reply.split(u'\n', Qt::SkipEmptyParts)) {
        try {
            if (auto item = readLine(line, numbered, ids, items))
                items.push_back(std::move(*item));
        } catch (const PatternTimedOut&) {
        }
    }
    return items;
}

std::vector<OwnedPiece> splitByOwners(QStringView text)
{
    std::vector<OwnedPiece> raw;
    qsizetype from = 0;
    QString owner;
    for (const auto& m : patterns().ownerMarker.findAll(text)) {
        raw.push_back({owner, text.sliced(from, m.start - from).toString()});
        owner = m.groups[1];
        from = m.end;
    }
    raw.push_back({owner, text.sliced(from).toString()});

    std::vector<OwnedPiece> out;
    for (OwnedPiece& piece : raw) {
        QString body = trimmedSpaces(piece.text).toString();
        if (body.contains(u'|')) {
            // The model repeated the first-pass form: keep its "what".
            QString what;
            for (QStringView part : QStringView(body).split(u'|', Qt::SkipEmptyParts)) {
                const QStringView p = trimmedSpaces(part);
                if (p.isEmpty() || p.startsWith(u'"') || p.startsWith(u'\u201C') || patterns().timeAlone.whole(p))
                    continue;
                what = p.toString();
                break;
            }
            body = what;
        }
        const QStringView trimmed = platform::text::trimmedWhere(body, [](QChar c) { return isSpace(c) || c == u';' || c == u','; });
        if (!trimmed.isEmpty())
            out.push_back({piece.owner, trimmed.toString()});
    }
    return out;
}

bool sharesWords(QStringView text, const Item& item)
{
    const QStringList lineWords = words(text);
    const QSet<QString> present(lineWords.begin(), lineWords.end());
    for (const QString* side : {&item.task, &item.quote}) {
        const QStringList itemWords = words(*side);
        if (itemWords.isEmpty())
            continue;
        const auto shared = std::count_if(itemWords.begin(), itemWords.end(),
                                          [&](const QString& w) { return present.contains(w); });
        if (shared * 3 >= itemWords.size() * 2)
            return true;
    }
    return false;
}

bool containsRun(const QStringList& words, const QStringList& run)
{
    if (run.isEmpty() || run.size() > words.size())
        return false;
    return std::search(words.begin(), words.end(), run.begin(), run.end()) != words.end();
}

QString rewriteActionItems(const QString& reply, const std::vector<Item>& checked)
{
    static const QString heading = QStringLiteral("## Action items");
    const qsizetype headingAt = reply.indexOf(heading);
    if (headingAt < 0)
        return reply;
    const qsizetype sectionStart = headingAt + heading.size();
    const qsizetype sectionEnd = [&] {
        const qsizetype next = reply.indexOf(QStringLiteral("\n## "), sectionStart);
        return next < 0 ? reply.size() : next;
    }();

    QStringList output;
    QSet<int> used;
    QSet<qlonglong> excluded;
    std::vector<Pending> pending;
    const auto ownerOf = [&](int number) { return checked[std::size_t(number - 1)].owner; };
    for (QStringView section = QStringView(reply).sliced(sectionStart, sectionEnd - sectionStart);
         QStringView original : section.split(u'\n', Qt::SkipEmptyParts)) {
        try {
            if (const auto m = patterns().notTasksLine.find(original)) {
                for (const qlonglong n : numbersIn(m->groups[1]))
                    excluded.insert(n);
                continue;
            }
            QString line = original.toString();
            if (const auto m = patterns().bareNumbers.find(line))
                line = m->groups[1] + u'[' + m->groups[2] + QStringLiteral("] ") + line.mid(m->end);
            if (const auto m = patterns().numberedLine.find(line)) {
                const std::vector<int> numbers = citedNumbers(m->groups[1], checked.size());
                if (numbers.empty())
                    continue;
                const QString& text = m->groups[2];
                if (patterns().notTaskText.contains(text)) {
                    for (const int n : numbers)
                        excluded.insert(n);
                    continue;
                }
                for (const int n : numbers)
                    used.insert(n);
                const std::vector<OwnedPiece> pieces = splitByOwners(text);
                for (std::size_t i = 0; i < pieces.size(); ++i) {
                    QString owner;
                    if (pieces.size() == numbers.size())
                        owner = ownerOf(numbers[i]);
                    else if (i > 0 && !pieces[i].owner.isEmpty())
                        owner = pieces[i].owner;
                    else
                        owner = ownerOf(numbers.front());
                    output << QStringLiteral("- ") + owner + QStringLiteral(": ") + pieces[i].text;
                }
                continue;
            }
            if (const auto m = patterns().ownerLine.find(line))
                pending.push_back({m->groups[1], trimmedSpaces(m->groups[2]).toString(), std::size_t(output.size())});
        } catch (const PatternTimedOut&) {
        }
    }

    // A line without numbers stands only for a checked item it matches that nothing cited yet.
    std::vector<std::pair<std::size_t, QString>> insertions;
    for (const Pending& line : pending) {
        for (std::size_t k = 0; k < checked.size(); ++k) {
            const int number = int(k + 1);
            if (used.contains(number) || excluded.contains(number) || checked[k].owner != line.owner
                || !sharesWords(line.text, checked[k]))
                continue;
            used.insert(number);
            insertions.emplace_back(line.position, QStringLiteral("- ") + line.owner + QStringLiteral(": ") + line.text);
            break;
        }
    }
    for (auto it = insertions.rbegin(); it != insertions.rend(); ++it)
        output.insert(qsizetype(it->first), it->second);

    // Checked items the reply left out come back, unless the task only repeats the quote.
    for (std::size_t k = 0; k < checked.size(); ++k) {
        const int number = int(k + 1);
        if (used.contains(number) || excluded.contains(number))
            continue;
        const QStringList taskWords = words(checked[k].task);
        const QStringList quoteWords = words(checked[k].quote);
        if ((taskWords.size() > 3 && containsRun(quoteWords, taskWords)) || containsRun(taskWords, quoteWords))
            continue;
        output << QStringLiteral("- ") + checked[k].owner + QStringLiteral(": ") + checked[k].task;
    }

    QString result = reply.left(headingAt) + heading + u'\n'
                     + (output.isEmpty() ? QStringLiteral("- None") : output.join(u'\n'));
    if (sectionEnd < reply.size()) {
        qsizetype rest = sectionEnd;
        while (rest < reply.size() && reply[rest] == u'\n')
            ++rest;
        result += u'\n' + reply.mid(rest);
    }
    return result;
}

} // namespace Commitments
