#pragma once
// The snippet of a search hit: a short window of a text around the first match of a query, for the
// meeting list and for AI apps. It belongs with the transcript's pages (hence the namespace) but
// matches as every search does, so it lives with search. Pure function, safe on any thread.

#include <QString>
#include <QStringView>

#include <optional>

namespace TranscriptPager {

// A window of at most `maxLength` user-perceived characters around the first match of `query`
// (matched regardless of case and diacritics), with "…" on each side where text was cut; the whole
// text when it is no longer than the window; nothing when the query does not occur.
std::optional<QString> snippet(QStringView text, QStringView query, int maxLength);

} // namespace TranscriptPager
