#pragma once
// The On screen text of a meeting: one fact per line, "- [mm:ss] ⚠ fact", with the time and the
// warning mark optional. Parsing, the canonical form, the check every proposed replacement passes
// (from the user's editor or an AI app), and dropping the lines of a removed attachment. Pure
// functions, safe on any thread.

#include "base/result.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace OnScreenText {

struct Line {
    std::optional<double> offset; // seconds into the recording of the file behind the fact
    bool isWarning = false;       // the file and what was said in the call disagree
    QString text;

    bool operator==(const Line&) const = default;
};

// Why a proposed text was refused; `line` counts the non-blank lines of the input from 1.
struct InputError {
    enum class Kind { notALine, tooLong, pastTheEnd, tooMany };
    Kind kind = Kind::notALine;
    int line = 0;

    QString description() const;
    bool operator==(const InputError&) const = default;
};

// Limits of a proposed text: lines, characters per formatted line, and how far past the meeting's
// end a time may lie.
constexpr int maxLines = 40;
constexpr int maxLineCharacters = 400;
constexpr double endTolerance = 60;

std::optional<Line> parseLine(QStringView line);
// Every line that parses, in order; headings, blank lines and free text are skipped.
QList<Line> lines(QStringView text);
// "m:ss" or "h:mm:ss" as seconds; nothing for anything else.
std::optional<double> clockSeconds(QStringView clock);
// The canonical text: "- [clock] ⚠ text" per line, joined with "\n", no final line break.
QString format(const QList<Line>& lines);
// The canonical form of a proposed text, or the first problem found. `duration` is the meeting's
// length in seconds (the largest finite number when it has no end).
brisko::Result<QString, InputError> validated(QStringView text, double duration);
// The text without the lines stamped with the removed attachment's clock time, unless a remaining
// attachment shares that time (then unchanged). Times compare at whole seconds.
QString removingLines(double removed, const QList<double>& keeping, QStringView text);

// One file in the dump of what a run read: its label (the clock text of its offset), its name and
// what was read from it, if anything.
struct Reading {
    QString label;
    QString fileName;
    std::optional<QString> text;
};

// "## [label] name" and the reading (or "(no reading)") per file, blocks joined with a blank line.
QString readingsDocument(const QList<Reading>& readings);

// A file's recognised text without the lines that show Nalto itself: its recording commands
// ("Pause Transcribing", ...) anywhere in a line, or its name alone or followed by a separator. The
// other lines stay as they were, empty ones included.
QString withoutOwnLines(QStringView text);

} // namespace OnScreenText
