#pragma once
// Fixing a few words of one turn from a selection in its text, without its editor: reword them in that
// turn, or fix them and add the corrected form to the dictionary (with the words as heard when the
// dictionary's sound-alike matching would not catch them by itself). The text operations here are
// pure: they trim a selection, derive the dictionary line of a fix and put a replacement in place.
// Positions count UTF-16 units of the turn's text, as QString does.

#include "nalto/ui/meeting/transcript/transcript_layout.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace nalto::ui {

namespace WordFix {

enum class Mode {
    reword,     // the selected words of this turn are replaced
    dictionary, // replaced, the dictionary line added, and optionally the other turns it repairs fixed
};

// A stretch of a text in UTF-16 units; `notFound` as the location means no selection at all.
struct Range {
    static constexpr qsizetype notFound = -1;
    qsizetype location = notFound;
    qsizetype length = 0;
    qsizetype end() const { return location + length; }
    friend bool operator==(const Range&, const Range&) = default;
};

// The range narrowed to leave out white space and line breaks at both ends (a range running past
// the text is cut at its end first); none when nothing is left or the location is not in the text.
// Half of a surrogate pair is never white space and stops the narrowing.
std::optional<Range> trimmedRange(Range range, QStringView text);

// The dictionary line a dictionary fix adds, and whether it names the selected words as a heard form.
struct DictionaryLine {
    QString line;
    bool namesHeard = false;
    friend bool operator==(const DictionaryLine&, const DictionaryLine&) = default;
};
// None when the replacement leaves no term (nothing but "=", "|", ",", ";" and blanks).
std::optional<DictionaryLine> dictionaryLine(QStringView selected, QStringView replacement);

// The text with the range replaced by the replacement trimmed of white space and line breaks; the
// text unchanged when the range runs past its end.
QString replacingRange(Range range, QStringView replacement, QStringView text);

} // namespace WordFix

// The word fix being asked for: the turn, the trimmed range of the selection in its text, the words
// there and the mode.
struct PendingWordFix {
    TurnId segment;
    WordFix::Range range;
    QString selected;
    WordFix::Mode mode = WordFix::Mode::reword;
    friend bool operator==(const PendingWordFix&, const PendingWordFix&) = default;
};

} // namespace nalto::ui
