#pragma once
// Calendar notes as the dashboard shows them: notes that may hold HTML turned into plain text, and
// white space tidied. Pure, Qt Core.

#include <QString>
#include <QStringView>

namespace nalto::dashboard {

// The notes as plain text. "\r\n" becomes "\n". Notes without any of the common HTML tags are only
// tidied; otherwise style, script and head elements go with their content, line feeds become spaces,
// <br> and the ends of paragraphs, divisions, list items, headings and table rows become line feeds,
// a list item starts with "• ", comments and all other tags go, character references are decoded
// (the usual named ones and numeric ones; an "&" that starts none stays), and the text is tidied.
QString notesPlainText(QStringView notes);

// Each line's runs of spaces, tabs and no-break spaces as one space and the line trimmed; no empty
// lines at the start and never two in a row; the whole trimmed of white space and line ends.
QString tidyNotesText(QStringView text);

} // namespace nalto::dashboard
