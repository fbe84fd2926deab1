#pragma once
// Qt strings and ICU strings are both UTF-16: the crossings between them without re-encoding, and the
// text helpers several areas share over them (trimming at the ends of a line, case and diacritic
// folding). Pure functions, safe on any thread.

#include <QString>
#include <QStringView>

#include <unicode/umachine.h>
#include <unicode/unistr.h>

namespace platform::text {

// A copy of an ICU string as a QString; positions are the same UTF-16 offsets.
QString fromIcu(const icu::UnicodeString& s);

// A read-only ICU view of `text` with no copy; positions are the text's UTF-16 offsets. The text must
// outlive the view and everything that holds it (an iterator or matcher given the view).
icu::UnicodeString icuAlias(QStringView text);

// Which characters trimmedHorizontally() takes off the ends of a text.
enum class Blanks {
    spaceAndTab,     // U+0020 and tab only
    spaceSeparators, // tab and every space separator (Zs): no-break, en, em, ideographic and the like
};

// The text without the blanks at its start and end; line breaks stay.
QStringView trimmedHorizontally(QStringView text, Blanks blanks);

// The text without the UTF-16 units that `strip` names at its start and end.
template <typename Predicate>
QStringView trimmedWhere(QStringView text, Predicate strip)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && strip(text[begin]))
        ++begin;
    while (end > begin && strip(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

// The number of words of a text: its pieces between white-space characters (the Unicode White_Space
// property: spaces of every width, tabs, line and paragraph breaks), empty pieces not counted.
int wordCount(QStringView text);

// Canonical decomposition without the non-spacing marks, composed again, with no locale and no change
// of case: "Zoë-Ann" becomes "Zoe-Ann". Letters without a decomposition (ł, ø, …) stay as they are.
QString foldedMarks(QStringView text);

// Full case folding with no locale, then foldedMarks(): canonical decomposition without the non-spacing marks,
// composed again: "Crème BRÛLÉE" becomes "creme brulee". Case folding comes first, so a mark that
// folds to a letter is kept as that letter (the Greek iota subscript of "ᾳ" becomes "ι", as its
// capital "ΑΙ" does). Letters without a decomposition (ł, ø, …) stay as they are.
QString foldedCaseAndMarks(QStringView text);

// Control and format scalars (Cc, Cf), line and paragraph separators, and the bidirectional
// embeddings and isolates: what must never reach a document or a file name as it is.
bool isControlOrBreak(UChar32 c);

// Every scalar isControlOrBreak() names becomes one space; the result has as many scalars as the input.
QString controlsAsSpaces(QStringView text);

} // namespace platform::text
