#include "nalto/search/transcript_snippet.h"

#include "nalto/search/search_highlight.h"

#include <algorithm>
#include <vector>

namespace TranscriptPager {

namespace {

// Index of the character that starts at `offset`, or the one that holds it.
qsizetype characterAt(const std::vector<qsizetype>& bounds, qsizetype offset)
{
    const auto after = std::upper_bound(bounds.begin(), bounds.end(), offset);
    return std::max<qsizetype>(0, (after - bounds.begin()) - 1);
}

} // namespace

std::optional<QString> snippet(QStringView text, QStringView query, int maxLength)
{
    const auto matches = SearchHighlight::ranges(query, text, 1);
    if (matches.empty())
        return std::nullopt;

    const std::vector<qsizetype> bounds = SearchHighlight::characterBoundaries(text);
    const qsizetype count = qsizetype(bounds.size()) - 1;
    if (count <= maxLength)
        return text.toString();

    const qsizetype matchStart = characterAt(bounds, matches.front().start);
    const qsizetype matchEnd = characterAt(bounds, matches.front().end - 1) + 1;
    const qsizetype matchLength = matchEnd - matchStart;

    // C++ division truncates toward zero, so a match longer than the window moves the start into it.
    qsizetype start = std::max<qsizetype>(0, matchStart - (qsizetype(maxLength) - matchLength) / 2);
    qsizetype end = std::min<qsizetype>(start + maxLength, count);
    if (end == count)
        start = std::max<qsizetype>(0, count - maxLength);

    QString window = text.sliced(bounds[size_t(start)], bounds[size_t(end)] - bounds[size_t(start)]).toString();
    if (start > 0)
        window.prepend(QChar(0x2026));
    if (end < count)
        window.append(QChar(0x2026));
    return window;
}

} // namespace TranscriptPager
