#pragma once
// The dictionary page's search: its lines compared the way every search of the app compares texts.

#include "nalto/dictionary/glossary_matcher.h"
#include "nalto/search/search_highlight.h"

namespace GlossaryMatcher {

// The lines whose term or heard forms hold `matching`, ignoring case and diacritics, in their order.
inline QStringList lines(const QStringList& lines, QStringView matching)
{
    return linesMatching(lines, matching, SearchHighlight::fold);
}

} // namespace GlossaryMatcher
