#pragma once
// Count lines other dashboard views show: the meetings still being finished, the sidebar's count of
// the meetings it lists, and the dictionary's count under its table. Pure, Qt Core and ICU.

#include <QString>

#include <optional>

#include <unicode/locid.h>

namespace nalto::ui {

// None for 0; "Finishing 1 transcript"; "Finishing 12 transcripts" (plain decimal digits).
std::optional<QString> processingCountText(int count);

// While filtering: "No matches" for none, else "<count> matching"; otherwise "<total>". Numbers are
// integers in `locale`, with its grouping ("1,234", "1.234").
QString matchCountLabel(int count, int total, bool filtering, const icu::Locale& locale = icu::Locale::getDefault());

// While searching: "No matches" for none, else "<matching> matching"; otherwise "1 term" or
// "<total> terms". Numbers are integers in `locale`, with its grouping ("1,234", "1.234").
QString dictionaryCountText(int total, int matching, bool searching,
                            const icu::Locale& locale = icu::Locale::getDefault());

} // namespace nalto::ui
