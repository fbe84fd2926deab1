#pragma once
// Meeting windows show controls and presentation notices where participants' names usually are. The
// readers of who is speaking and the naming of speakers after a call leave such texts out, and pick
// the most name-like of a tile's texts. Pure functions, safe on any thread.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// True when the text, trimmed of white space and lower-cased, is a pin or presentation notice or a
// zoom control rather than a person's name, in English or Polish: it begins with "pinned for",
// "you are presenting", "you're presenting", "presenting", "przypięte", "prezentujesz" or
// "prezentacja", ends with "(presentation)", "(your presentation)", "(prezentacja)" or
// "(twoja prezentacja)", or is "zoom in" or "zoom out".
bool isNonParticipantLabel(QStringView text);

// True when the text, trimmed and lower-cased, says that a tile shows a presentation rather than a
// person: it ends with one of the presentation endings above, is "zoom in" or "zoom out", or
// begins with "you are presenting" or "you're presenting".
bool isPresentationNotice(QStringView text);

// The most name-like of a tile's texts (each trimmed), or none. Texts that are notices, control
// labels ("Mute", "More options", their Polish forms, …), empty, longer than 60 characters or
// 4 words, without a letter, with ":", with an action word ("mute", "turn", "włącz", …), beginning
// with a joining word ("and", "of", "z", …) when of several words, or with a possessive ("'s ")
// are passed over. The rest score by their words (split at spaces), all capitalised or not:
// 1 word 3 or −1, 2–3 words 6 or 2, 4 words 4 or 0. The highest wins; the earlier on a tie.
std::optional<QString> participantName(const QStringList& texts);
