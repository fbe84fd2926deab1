#pragma once
// Outside text (AI app names and titles, relay hosts, notices) made safe to show on one line, and
// the character counting the MCP code shares: lengths are user-perceived characters (grapheme
// clusters), never bytes or UTF-16 code units.

#include <QString>
#include <QStringView>
#include <limits>

namespace brisko {

// Number of user-perceived characters in the text.
qsizetype characterCount(QStringView text);
// The first n user-perceived characters (all of them when there are fewer).
QString firstCharacters(QStringView text, qsizetype n);
// The last n user-perceived characters (all of them when there are fewer).
QString lastCharacters(QStringView text, qsizetype n);

namespace TextSanitizer {

constexpr qsizetype defaultMaxLength = 60;
constexpr qsizetype noLimit = std::numeric_limits<qsizetype>::max();

// Control, format and line/paragraph separator characters become spaces, white space runs collapse
// to one space, the ends are trimmed, and a text over maxLength (at least 1) is cut to
// maxLength - 1 characters followed by "…".
QString clean(QStringView text, qsizetype maxLength = defaultMaxLength);

// A host name cleaned and, when too long, shortened from the left at label boundaries.
QString host(QStringView text, qsizetype maxLength);

// "localhost", "::1", "[::1]" and dotted quads 127.x.y.z (digits only, not range-checked).
bool isLoopback(QStringView host);

} // namespace TextSanitizer

} // namespace brisko
