#pragma once
// Meeting windows show controls and presentation notices where participants' names usually are. The
// readers of who is speaking and the naming of speakers after a call leave such texts out. A pure
// function, safe on any thread.

#include <QStringView>

// True when the text, trimmed of white space and lower-cased, is a pin or presentation notice or a
// zoom control rather than a person's name, in English or Polish: it begins with "pinned for",
// "you are presenting", "you're presenting", "presenting", "przypięte", "prezentujesz" or
// "prezentacja", ends with "(presentation)", "(your presentation)", "(prezentacja)" or
// "(twoja prezentacja)", or is "zoom in" or "zoom out".
bool isNonParticipantLabel(QStringView text);
