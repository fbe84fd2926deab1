#pragma once
// What ties a summary to the transcript it was written from.

#include "nalto/store/merged_segment.h"

#include <QMap>
#include <QString>
#include <vector>

namespace nalto::summaries::SummaryPrompt {

// SHA-256 over every turn in order, as 64 lowercase hex digits. A turn's record is its speaker key
// ("@ME" on the microphone track; otherwise the index of its display name in order of first
// appearance, "|" and its own label), U+001F, its text, U+001E. Times do not count; a new name of
// a speaker's own leaves it unchanged, an edited text or two labels given one name change it.
QString fingerprint(const std::vector<MergedSegment>& segments, const QMap<QString, QString>& speakerNames);

} // namespace nalto::summaries::SummaryPrompt
