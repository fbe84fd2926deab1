#pragma once
// --correct-test <transcript file> [--prompt "line, line"]: repairs the turns of a Markdown
// transcript ("**[time] Speaker:** text" lines) with the dictionary lines given and writes the
// repaired transcript, its turns timed by their order, to "correct-test.md".

#include "nalto/model/merged_segment.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace TapSelfTest {

std::optional<int> correctTestIfRequested(const QStringList& arguments);

// The turn lines of a transcript, in order: the n-th starts at n seconds and lasts one; "Me" alone
// is the microphone. Lines break at every line-break character; other lines are skipped.
std::vector<MergedSegment> correctionTurns(const QString& text);
// The dictionary lines of the argument after the first "--prompt": cut at commas, trimmed of spaces
// and tabs, empty ones dropped.
QStringList correctionLines(const QStringList& laterArguments);
// The report: the comment with the time taken and the changed count, then the repaired turns.
QString correctTestReport(const std::vector<MergedSegment>& turns, const std::vector<MergedSegment>& repaired,
                          qint64 seconds);
// The whole test: the report text, or a one-line "Failed: " report for a file that can't be read.
QString runCorrectTest(const QString& path, const QStringList& lines);

} // namespace TapSelfTest
