#include "nalto/ui/meeting/transcript/word_fix.h"

#include "nalto/dictionary/dictionary_suggestions.h"
#include "nalto/dictionary/glossary_matcher.h"
#include "nalto/store/user_display_name.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace nalto::ui::WordFix {
namespace {

// White space and line breaks (the White_Space property); a surrogate half never is.
bool isBlank(QChar unit)
{
    return !unit.isSurrogate() && u_isUWhiteSpace(unit.unicode());
}

} // namespace

std::optional<Range> trimmedRange(Range range, QStringView text)
{
    const qsizetype length = text.size();
    if (range.location == Range::notFound || range.location < 0 || range.location >= length || range.length < 0)
        return std::nullopt;
    qsizetype start = range.location;
    qsizetype end = std::min(range.location + range.length, length);
    while (start < end && isBlank(text[start]))
        ++start;
    if (start >= end)
        return std::nullopt;
    while (start < end && isBlank(text[end - 1]))
        --end;
    if (start >= end)
        return std::nullopt;
    return Range{start, end - start};
}

std::optional<DictionaryLine> dictionaryLine(QStringView selected, QStringView replacement)
{
    const auto termOnly = GlossaryMatcher::Entry::fromFields(replacement, {});
    if (!termOnly)
        return std::nullopt;
    const QString bare = termOnly->line();
    const auto heard = DictionarySuggestions::heardForm(DictionarySuggestions::words(selected), termOnly->term);
    if (!heard)
        return DictionaryLine{bare, false};
    // Only when the sound-alike matching alone would not turn the words into the term is the heard
    // form worth a place in the dictionary.
    const QString probe = QStringLiteral("so ") + *heard;
    if (GlossaryMatcher::repair(probe, GlossaryMatcher::Lines(QStringList{bare})).text != probe)
        return DictionaryLine{bare, false};
    return DictionaryLine{GlossaryMatcher::Entry(termOnly->term, {*heard}).line(), true};
}

QString replacingRange(Range range, QStringView replacement, QStringView text)
{
    if (range.location < 0 || range.length < 0 || range.end() > text.size())
        return text.toString();
    QString out = text.toString();
    out.replace(range.location, range.length, trimmingWhitespaceAndNewlines(replacement));
    return out;
}

} // namespace nalto::ui::WordFix
