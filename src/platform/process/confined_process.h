#pragma once
// Runs a helper program over untrusted input: no shell (an argument vector), a fresh private working
// folder holding the input as a 0600 file, limits on CPU time, memory, file size and open files, an
// empty environment but PATH and HOME, a wall-clock limit after which the whole process group is
// killed, and a cap on the output kept.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

struct ConfinedRun {
    QString program;           // an absolute path
    QStringList arguments;     // "{input}" in an argument is replaced by the input file's path
    QByteArray input;          // written to the private folder as the input file
    QString inputName = QStringLiteral("input");
    int timeoutMs = 20'000;
    int cpuSeconds = 20;
    qint64 memoryBytes = 1'024LL * 1'024 * 1'024;
    qint64 outputLimit = 64LL * 1'024 * 1'024;
};

struct ConfinedResult {
    enum class Outcome { Finished, TimedOut, Failed, OutputTooLarge };
    Outcome outcome = Outcome::Failed;
    int exitCode = -1;
    QByteArray output; // standard output; standard error is dropped
};

ConfinedResult runConfined(const ConfinedRun& run);

} // namespace platform
