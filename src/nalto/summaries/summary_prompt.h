#pragma once
// What the summary model reads: the transcript with speaker tokens, what ties a summary to the
// transcript it was written from, the system instructions and the three prompts of a run. Pure
// functions; the prompts reach the model exactly as built here.

#include "nalto/model/merged_segment.h"
#include "nalto/model/transcription_locale.h"
#include "nalto/summaries/commitments.h"
#include "nalto/summaries/local_model.h"
#include "nalto/summaries/summary_run.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace SummaryPrompt {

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

// The system instructions: the fixed text, then, when there are header lines, who the tokens are.
QString instructions(const QStringList& header);

// The language the prompts ask for: the meeting's chosen one, or the detected one when it asked for
// "auto"; with none detected it stays "auto", which reads as English.
TranscriptionLocale promptLocale(TranscriptionLocale chosen, const std::optional<TranscriptionLocale>& detected);
// The language's English name as the prompts write it ("German", "Norwegian Bokmål"; "English" for
// "en-US" and "auto").
QString languageNameInPrompts(TranscriptionLocale locale);

// The first prompt: the meeting's title and transcript, and the request for its commitments.
QString commitments(const QString& title, const QString& transcript, TranscriptionLocale language);

// The second prompt: the checked commitments, numbered from 1 ("- None" when there are none), and the
// summary layout with the family's lines for key points and decisions.
QString summary(TranscriptionLocale language, const std::vector<Commitments::Item>& checked, LocalModel::Family family);

// The second prompt as the runner asks for it between its turns: the first reply is checked against
// the transcript, the checked list goes into the box, and the prompt is built from it.
std::function<QString(const QString& firstReply)> followUp(const QString& transcript,
                                                            std::shared_ptr<SummaryRun::CheckedBox> box,
                                                            TranscriptionLocale language, LocalModel::Family family);

// The third prompt, for meetings that still have their automatic title.
QString title(TranscriptionLocale language);

} // namespace SummaryPrompt
