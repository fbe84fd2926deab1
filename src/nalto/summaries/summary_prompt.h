#pragma once
// What ties a summary to the transcript it was written from.

#include "nalto/model/merged_segment.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <vector>

namespace nalto::summaries::SummaryPrompt {

// The transcript as the summary model reads it: one line per joined turn, "[mm:ss] @S1: text", the
// header lines naming the known participants, the token map (token -> the speaker labels it stands
// for) stored with what the model writes, and the fingerprint of the turns.
struct Transcript {
    QString text;
    QStringList header;
    QMap<QString, QStringList> tokens;
    QString fingerprint;
};

// The user's turns are "@ME"; other speakers get "@S1", "@S2", … by display name in order of first
// appearance, so two labels given one name share a token.
Transcript transcript(const std::vector<MergedSegment>& segments, const QMap<QString, QString>& speakerNames,
                      const QString& userName);

// SHA-256 over every turn in order, as 64 lowercase hex digits. A turn's record is its speaker key
// ("@ME" on the microphone track; otherwise the index of its display name in order of first
// appearance, "|" and its own label), U+001F, its text, U+001E. Times do not count; a new name of
// a speaker's own leaves it unchanged, an edited text or two labels given one name change it.
QString fingerprint(const std::vector<MergedSegment>& segments, const QMap<QString, QString>& speakerNames);

} // namespace nalto::summaries::SummaryPrompt
