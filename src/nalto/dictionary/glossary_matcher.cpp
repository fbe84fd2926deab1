#include "nalto/dictionary/glossary_matcher.h"

#include "platform/text/unicode_text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <memory>

namespace {

// A text as its user-perceived characters, each in composed form so that canonically equivalent
// characters compare equal.
std::vector<QString> characters(QStringView text)
{
    std::vector<QString> out;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) {
        for (const QChar c : text)
            out.emplace_back(c);
        return out;
    }
    const icu::UnicodeString alias = platform::text::icuAlias(text);
    breaks->setText(alias);
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) {
        UErrorCode ok = U_ZERO_ERROR;
        const icu::UnicodeString composed = nfc->normalize(alias.tempSubStringBetween(start, end), ok);
        out.emplace_back(U_SUCCESS(ok) ? platform::text::fromIcu(composed) : text.sliced(start, end - start).toString());
    }
    return out;
}

bool isLetterOrNumber(const QString& character)
{
    if (character.isEmpty())
        return false;
    const char32_t first = character.at(0).isHighSurrogate() && character.size() > 1
                               ? QChar::surrogateToUcs4(character.at(0), character.at(1))
                               : character.at(0).unicode();
    return (U_GET_GC_MASK(UChar32(first)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

std::vector<GlossaryMatcher::Span> occurrencesIn(const std::vector<QString>& needle, const std::vector<QString>& text)
{
    std::vector<GlossaryMatcher::Span> out;
    if (needle.empty() || needle.size() > text.size())
        return out;
    const size_t last = text.size() - needle.size();
    for (size_t at = 0; at <= last;) {
        const bool same = std::equal(needle.begin(), needle.end(), text.begin() + std::ptrdiff_t(at));
        const size_t end = at + needle.size();
        const bool wholeWord = same && (at == 0 || !isLetterOrNumber(text[at - 1]))
                               && (end == text.size() || !isLetterOrNumber(text[end]));
        if (wholeWord) {
            out.push_back({int(at), int(end)});
            at = end;
        } else {
            ++at;
        }
    }
    return out;
}

QString trimmedOfSpacesAndTabs(QStringView text)
{
    return platform::text::trimmedHorizontally(text, platform::text::Blanks::spaceAndTab).toString();
}

} // namespace

GlossaryMatcher::Entry::Entry(QString term, const QStringList& aliases) : term(std::move(term))
{
    QStringList seen{this->term.toLower()};
    for (const QString& alias : aliases) {
        const QString key = alias.toLower();
        if (alias.isEmpty() || seen.contains(key))
            continue;
        seen.append(key);
        this->aliases.append(alias);
    }
}

std::optional<GlossaryMatcher::Entry> GlossaryMatcher::Entry::fromLine(QStringView line)
{
    const QList<QStringView> pieces = line.split(u'=');
    if (pieces.size() > 2)
        return std::nullopt;
    QString term = trimmedOfSpacesAndTabs(pieces.front());
    if (term.isEmpty())
        return std::nullopt;
    QStringList aliases;
    if (pieces.size() == 2) {
        for (QStringView alias : pieces.back().split(u'|', Qt::SkipEmptyParts))
            aliases.append(trimmedOfSpacesAndTabs(alias));
    }
    return Entry(std::move(term), aliases);
}

QString GlossaryMatcher::Entry::line() const
{
    return aliases.isEmpty() ? term : term + QStringLiteral(" = ") + aliases.join(QStringLiteral(" | "));
}

std::vector<GlossaryMatcher::Span> GlossaryMatcher::occurrences(QStringView needle, QStringView text)
{
    return occurrencesIn(characters(needle), characters(text));
}

std::vector<GlossaryMatcher::Repair> GlossaryMatcher::rebase(const std::vector<Repair>& repairs, QStringView from,
                                                             QStringView to)
{
    if (repairs.empty() || from == to)
        return repairs;
    const std::vector<QString> before = characters(from);
    const std::vector<QString> after = characters(to);

    const size_t shorter = std::min(before.size(), after.size());
    size_t prefix = 0;
    while (prefix < shorter && before[prefix] == after[prefix])
        ++prefix;
    size_t suffix = 0;
    while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    const long delta = long(after.size()) - long(before.size());
    const long changedEnd = long(before.size() - suffix);

    std::vector<Repair> kept;
    for (const Repair& repair : repairs) {
        const std::vector<QString> term = characters(repair.term);
        const auto old = occurrencesIn(term, before);
        if (repair.occurrence < 0 || size_t(repair.occurrence) >= old.size())
            continue;
        long lo = old[size_t(repair.occurrence)].start;
        const long hi = old[size_t(repair.occurrence)].end;
        if (hi >= long(prefix)) {
            // Touching the edited stretch, even only at its edge, loses the repair.
            if (lo <= changedEnd)
                continue;
            lo += delta;
        }
        const auto now = occurrencesIn(term, after);
        const auto found = std::find_if(now.begin(), now.end(), [&](const Span& span) { return span.start == lo; });
        if (found == now.end())
            continue;
        Repair moved = repair;
        moved.occurrence = int(found - now.begin());
        kept.push_back(moved);
    }
    return kept;
}
