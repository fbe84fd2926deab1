#include "nalto/dictionary/dictionary_suggestions.h"

#include "platform/text/unicode_text.h"

#include <QJsonArray>
#include <QSet>

#include <unicode/uchar.h>

#include <algorithm>

namespace DictionarySuggestions {
namespace {

constexpr int maxTerms = 50;
constexpr int maxTermLength = 100;

brisko::Failure<RequestError> refuse(const QString& message)
{
    return brisko::fail(RequestError{message});
}

bool isWordPunctuation(QChar c)
{
    static const QString punctuation = QStringLiteral(".,;:!?\"'()[]{}\u2026\u201E\u201D\u201C");
    return punctuation.contains(c);
}

bool isAcceptable(const QStringList& words, QStringView term)
{
    return heardForm(words, term).has_value();
}

std::vector<Entry>::iterator findTerm(std::vector<Entry>& entries, const QString& term)
{
    const QString key = term.toLower();
    return std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.term.toLower() == key; });
}

QStringList linesOf(const std::vector<Entry>& entries)
{
    QStringList out;
    for (const Entry& entry : entries)
        out.append(entry.line());
    return out;
}

QJsonArray array(const QStringList& list)
{
    return QJsonArray::fromStringList(list);
}

} // namespace

QJsonObject AddReport::toJson() const
{
    return QJsonObject{{QStringLiteral("added"), array(added)},
                       {QStringLiteral("extended"), array(extended)},
                       {QStringLiteral("alreadyListed"), array(alreadyListed)},
                       {QStringLiteral("total"), total}};
}

QJsonObject RemoveReport::toJson() const
{
    return QJsonObject{{QStringLiteral("removed"), array(removed)},
                       {QStringLiteral("notListed"), array(notListed)},
                       {QStringLiteral("total"), total}};
}

brisko::Result<std::vector<Entry>, RequestError> requestedEntries(const QJsonObject& arguments)
{
    const QJsonValue terms = arguments.value(QStringLiteral("terms"));
    if (!terms.isArray() || terms.toArray().isEmpty() || terms.toArray().size() > maxTerms)
        return refuse(QStringLiteral("`terms` is required: a list of 1 to %1 names or terms.").arg(maxTerms));
    std::vector<Entry> out;
    for (const QJsonValue& item : terms.toArray()) {
        if (!item.isString())
            return refuse(QStringLiteral("Every item in `terms` must be a string."));
        const QString text = item.toString();
        const QStringView trimmed = platform::text::trimmedHorizontally(text, platform::text::Blanks::spaceAndTab);
        const qsizetype length = GlossaryMatcher::characterCount(trimmed);
        if (length < 1 || length > maxTermLength)
            return refuse(QStringLiteral("Every term must be 1 to %1 characters.").arg(maxTermLength));
        if (std::any_of(trimmed.begin(), trimmed.end(),
                        [](QChar c) { return c == u',' || c == u';' || GlossaryMatcher::isLineBreak(c); }))
            return refuse(QStringLiteral("A term can't contain commas, semicolons or line breaks; send each name or "
                                         "term as its own item."));
        auto entry = Entry::fromLine(trimmed);
        if (!entry)
            return refuse(QStringLiteral("Write a term with the forms it is heard as as `Term = heard | heard`, "
                                         "with the term before a single `=`."));
        for (const QString& alias : entry->aliases) {
            if (!isAcceptable(words(alias), entry->term))
                return refuse(QStringLiteral("A heard form must sound like its term, be at most four words and not "
                                             "only common words, since Nalto rewrites it everywhere. Leave out "
                                             "forms that don't."));
        }
        if (const auto earlier = findTerm(out, entry->term); earlier != out.end())
            *earlier = Entry(earlier->term, earlier->aliases + entry->aliases);
        else
            out.push_back(std::move(*entry));
    }
    return out;
}

brisko::Result<Change<AddReport>, RequestError> addTerms(const QJsonObject& arguments, const QStringList& lines)
{
    const auto requested = requestedEntries(arguments);
    if (!requested)
        return brisko::fail(requested.error());
    std::vector<Entry> current = entries(lines);
    Change<AddReport> change;
    for (const Entry& entry : *requested) {
        const auto held = findTerm(current, entry.term);
        if (held == current.end()) {
            current.push_back(entry);
            change.report.added.append(entry.line());
            continue;
        }
        const Entry merged(held->term, held->aliases + entry.aliases);
        if (merged == *held) {
            change.report.alreadyListed.append(merged.line());
        } else {
            *held = merged;
            change.report.extended.append(merged.line());
        }
    }
    change.lines = linesOf(current);
    change.report.total = int(change.lines.size());
    return change;
}

brisko::Result<Change<RemoveReport>, RequestError> removeTerms(const QJsonObject& arguments, const QStringList& lines)
{
    const auto requested = requestedEntries(arguments);
    if (!requested)
        return brisko::fail(requested.error());
    std::vector<Entry> current = entries(lines);
    Change<RemoveReport> change;
    for (const Entry& entry : *requested) {
        const auto held = findTerm(current, entry.term);
        if (held == current.end()) {
            change.report.notListed.append(entry.line());
            continue;
        }
        if (entry.aliases.isEmpty()) {
            change.report.removed.append(held->line());
            current.erase(held);
            continue;
        }
        QSet<QString> asked;
        for (const QString& alias : entry.aliases)
            asked.insert(alias.toLower());
        QStringList kept;
        QStringList removed;
        for (const QString& alias : held->aliases)
            (asked.contains(alias.toLower()) ? removed : kept).append(alias);
        if (removed.isEmpty()) {
            change.report.notListed.append(entry.line());
            continue;
        }
        change.report.removed.append(Entry(held->term, removed).line());
        *held = Entry(held->term, kept);
    }
    change.lines = linesOf(current);
    change.report.total = int(change.lines.size());
    return change;
}

std::vector<Entry> entries(const QStringList& lines)
{
    std::vector<Entry> out;
    for (const QString& line : lines) {
        if (auto entry = Entry::fromLine(line))
            out.push_back(std::move(*entry));
    }
    return out;
}

QStringList words(QStringView text)
{
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !text[i].isSpace() && !GlossaryMatcher::isLineBreak(text[i]))
            continue;
        QStringView piece = text.sliced(start, i - start);
        while (!piece.isEmpty() && isWordPunctuation(piece.front()))
            piece = piece.sliced(1);
        while (!piece.isEmpty() && isWordPunctuation(piece.back()))
            piece.chop(1);
        if (!piece.isEmpty())
            out.append(piece.toString());
        start = i + 1;
    }
    return out;
}

std::optional<QString> heardForm(const QStringList& words, QStringView term)
{
    if (words.isEmpty() || words.size() > 4)
        return std::nullopt;
    if (std::all_of(words.begin(), words.end(), [](const QString& w) { return GlossaryMatcher::isCommonWord(w.toLower()); }))
        return std::nullopt;
    const QString joined = words.join(u' ');
    const QString heard = GlossaryMatcher::letters(joined);
    const QString wanted = GlossaryMatcher::letters(term);
    if (heard == wanted || GlossaryMatcher::similarity(heard, wanted) < 0.3)
        return std::nullopt;
    return joined;
}

std::vector<Hunk> diff(const QStringList& before, const QStringList& after)
{
    const std::size_t m = std::size_t(before.size());
    const std::size_t n = std::size_t(after.size());
    QStringList a;
    QStringList b;
    for (const QString& w : before)
        a.append(w.toLower());
    for (const QString& w : after)
        b.append(w.toLower());
    std::vector<std::vector<int>> common(m + 1, std::vector<int>(n + 1, 0));
    for (std::size_t i = m; i-- > 0;)
        for (std::size_t j = n; j-- > 0;)
            common[i][j] = a[qsizetype(i)] == b[qsizetype(j)] ? common[i + 1][j + 1] + 1
                                                              : std::max(common[i + 1][j], common[i][j + 1]);
    std::vector<Hunk> out;
    Hunk open;
    const auto close = [&] {
        if (!open.removed.isEmpty() || !open.inserted.isEmpty())
            out.push_back(std::move(open));
        open = Hunk{};
    };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < m || j < n) {
        if (i < m && j < n && a[qsizetype(i)] == b[qsizetype(j)]) {
            close();
            ++i;
            ++j;
        } else if (i < m && (j >= n || common[i + 1][j] > common[i][j + 1])) {
            open.removed.append(before[qsizetype(i++)]);
        } else {
            open.inserted.append(after[qsizetype(j++)]);
        }
    }
    close();
    return out;
}

bool isTermLike(QStringView word)
{
    const QList<uint> scalars = word.toUcs4();
    const auto count = [&](uint32_t mask) {
        return std::count_if(scalars.begin(), scalars.end(), [&](uint c) { return (U_GET_GC_MASK(UChar32(c)) & mask) != 0; });
    };
    const auto letters = count(U_GC_L_MASK);
    if (letters < 3)
        return false;
    if (count(U_GC_N_MASK) > 0)
        return true;
    const qsizetype characters = GlossaryMatcher::characterCount(word);
    if (characters > 2 && (word.sliced(1, word.size() - 2).contains(u'.') || word.sliced(1, word.size() - 2).contains(u'-')))
        return true;
    if (scalars.isEmpty() || !u_isupper(UChar32(scalars.front())))
        return false;
    const bool allUpper = std::all_of(scalars.begin() + 1, scalars.end(), [](uint c) {
        return u_isupper(UChar32(c)) || (U_GET_GC_MASK(UChar32(c)) & U_GC_M_MASK) != 0;
    });
    return !allUpper || letters > 3;
}

QStringList suggestions(QStringView before, QStringView after, const QStringList& dictionary)
{
    const QStringList old = words(before);
    QSet<QString> oldLower;
    for (const QString& w : old)
        oldLower.insert(w.toLower());
    const std::vector<Entry> known = entries(dictionary);
    QStringList out;
    QSet<QString> offered;
    for (const Hunk& hunk : diff(old, words(after))) {
        for (const QString& word : hunk.inserted) {
            if (!isTermLike(word) || oldLower.contains(word.toLower()))
                continue;
            const QString lower = word.toLower();
            const bool isHeardForm = std::any_of(known.begin(), known.end(), [&](const Entry& e) {
                return std::any_of(e.aliases.begin(), e.aliases.end(), [&](const QString& a) { return a.toLower() == lower; });
            });
            if (isHeardForm)
                continue;
            const auto entry = std::find_if(known.begin(), known.end(), [&](const Entry& e) { return e.term.toLower() == lower; });
            std::optional<QString> heard = hunk.inserted.size() == 1 ? heardForm(hunk.removed, word) : std::nullopt;
            if (heard) {
                const QString line = entry != known.end() ? entry->line() : word;
                const QString tried = QStringLiteral("so ") + *heard;
                if (GlossaryMatcher::repair(tried, QStringList{line}).text != tried)
                    heard.reset();
            }
            QString suggestion;
            if (entry == known.end()) {
                suggestion = Entry(word, heard ? QStringList{*heard} : QStringList{}).line();
            } else {
                if (!heard)
                    continue;
                const bool has = std::any_of(entry->aliases.begin(), entry->aliases.end(),
                                             [&](const QString& a) { return a.toLower() == heard->toLower(); });
                if (has)
                    continue;
                suggestion = Entry(entry->term, {*heard}).line();
            }
            if (offered.contains(suggestion.toLower()))
                continue;
            offered.insert(suggestion.toLower());
            out.append(suggestion);
        }
    }
    return out;
}

std::map<int, QString> repairedLines(const QStringList& texts, const QString& line)
{
    const std::vector<QString> all(texts.begin(), texts.end());
    const std::vector<GlossaryMatcher::Repaired> repaired = GlossaryMatcher::repair(all, QStringList{line});
    std::map<int, QString> out;
    for (std::size_t i = 0; i < repaired.size(); ++i) {
        if (repaired[i].text != all[i])
            out.emplace(int(i), repaired[i].text);
    }
    return out;
}

} // namespace DictionarySuggestions
