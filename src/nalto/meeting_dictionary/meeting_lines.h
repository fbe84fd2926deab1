#pragma once
// The dictionary lines in force for one meeting. The recording side builds them when it sets up the
// meeting's transcription pipeline, and the live preview for the meeting under way, from the user's
// dictionary and the meeting's attendees and participants; both pass them on to
// GlossaryMatcher::repair as they are, so the matcher knows which lines name the meeting's people.

#include "nalto/dictionary/glossary_matcher.h"

#include <QStringList>

namespace GlossaryMatcher {

// The user's lines first (unparsable ones passed through), then the meeting's people as bare terms:
// participants cleaned of Zoom's status words (names still holding a comma dropped), attendees
// cleaned as the calendar does, both merged as one list of people with the attendees' spelling,
// each with its first-word hint. Each term once, ignoring case; the user's line for a name wins.
Lines lines(const QStringList& userTerms, const QStringList& attendees, const QStringList& participants);

} // namespace GlossaryMatcher
