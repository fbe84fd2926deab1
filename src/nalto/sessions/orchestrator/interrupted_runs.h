#pragma once
// How often a meeting's processing was cut off: a run writes its mark into the meeting's folder when
// it starts and removes it when it ends, so a mark found at launch counts the runs the app was killed
// or crashed in. A meeting that keeps taking the app down with it is then not tried forever.
//
//   Sessions/{ID}/processing.runs    the number of runs started and not ended, as decimal text

#include <QString>

namespace InterruptedRuns {

inline constexpr const char* fileName = "processing.runs";

// The runs cut off so far; 0 without a mark, and for a mark that cannot be read.
int count(const QString& sessionFolder);
// A run starts: the count rises by one, written whole. Nothing when the folder is gone; a mark that
// cannot be written is logged and the run goes on without it.
void begin(const QString& sessionFolder);
// The run ended, however it ended: the mark goes.
void end(const QString& sessionFolder);

} // namespace InterruptedRuns
