#pragma once
// Calendar notes as the Today page shows them: notes that may hold HTML turned into plain text, and
// white space and blank lines tidied. Characters are user-perceived characters (grapheme clusters);
// the patterns are ICU's. Pure functions, safe on any thread.

#include <QHash>
#include <QString>
#include <QStringView>

#include <optional>

namespace nalto::ui {

// The notes as plain text. "\r\n" becomes "\n". Notes without any of the common HTML tags are only
// tidied, their character references left as written; otherwise style, script and head elements go
// with their content, line feeds become spaces, <br> and the ends of paragraphs, divisions, list items,
// headings and table rows become line feeds, a list item starts with "• ", comments and all other
// tags go, character references are decoded, and the text is tidied.
QString htmlToPlainText(QStringView text);

// Each line's runs of spaces, tabs and no-break spaces as one space and the line trimmed; no blank
// lines at the start and never two in a row; the whole trimmed of white space and line breaks.
QString normalizeLines(QStringView text);

// The text with every reference whose ";" lies within the 10 characters after its "&" decoded, in one
// pass: a replacement is never read again. An "&" that starts no decodable reference stays.
QString decodeHTMLEntities(QStringView text);

// The replacement of the reference named between "&" and ";": one of the named references
// (regardless of case) or a numeric one ("#65", "#x41"), none when it cannot be decoded. A numeric
// reference to NUL or to a control character other than tab and line feed gives U+FFFD: notes come
// from other people's invitations, and such characters must not reach the text shown.
std::optional<QString> decodeHTMLEntity(QStringView name);

// The named references, by lower-case name.
const QHash<QString, QString>& namedHTMLEntities();

} // namespace nalto::ui
