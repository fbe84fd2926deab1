#pragma once
// The user as a speaker: the name every transcript, export and AI-app answer puts on the user's own
// turns. Kept apart from the snapshot so the index, summaries and views can use it without the store.

#include <QString>
#include <QStringView>

// The name trimmed of white space and line breaks at both ends, or "Me" when nothing is left.
QString userDisplayName(QStringView name);

// Trims Unicode white space and line breaks (the White_Space property: spaces of every width, tabs,
// line and paragraph separators, U+0085) from both ends.
QString trimmingWhitespaceAndNewlines(QStringView text);
