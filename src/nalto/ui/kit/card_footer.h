#pragma once
// The quiet last line of the summary and On screen cards: who wrote the content and when it last
// changed ("Written at …", "Written by Claude at …", "Edited at …"), built from the meeting's edit
// history and the card's two timestamps. Pure; dates in the locale's abbreviated date and short time.

#include "nalto/store/transcript_revision.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

#include <unicode/locid.h>
#include <unicode/timezone.h>

class MeetingSession;

namespace nalto::ui::CardFooter {

// One change of a card's content.
struct Change {
    QDateTime at;
    RevisionAuthor author;
    bool operator==(const Change&) const = default;
};

// The meeting's revisions of `field` (summary or onScreen), in stored order. Rewrites of whole
// sections by the pipeline are other kinds and never count.
std::vector<Change> changes(TranscriptRevision::Kind field, const MeetingSession& meeting);

// The footer line; empty when neither date is there. `verb` is "Written" for the summary.
QString line(const std::optional<QDateTime>& created, const QString& verb, const std::optional<QDateTime>& edited,
             const std::vector<Change>& changes, const icu::Locale& locale = icu::Locale::getDefault());

// The AI app's name trimmed and cut to its first 40 user-perceived characters; "an AI app" without one.
QString clientLabel(const std::optional<QString>& clientName);

// "Mar 4, 2026, 3:05 PM" in en_US: the locale's abbreviated date and short time, in local time.
QString formatDate(const QDateTime& moment, const icu::Locale& locale);

} // namespace nalto::ui::CardFooter
