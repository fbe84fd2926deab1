#pragma once
// Runs the built program as a developer starts a self-test, and reads what it leaves.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

#include <sys/stat.h>

#include <iostream>

#include "nalto/selftest/tap_self_test.h"

#include "test_env.h"

#include <gtest/gtest.h>

namespace selftesttest {

struct NaltoRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

inline NaltoRun runNalto(const QStringList& arguments, const QProcessEnvironment& environment =
                                                          QProcessEnvironment::systemEnvironment())
{
    QProcess nalto;
    nalto.setProgram(QStringLiteral(NALTO_BINARY));
    nalto.setArguments(arguments);
    nalto.setProcessEnvironment(environment);
    nalto.start();
    NaltoRun run;
    // The wait runs this thread's loop, so that the servers a test started here keep answering.
    if (!QTest::qWaitFor([&] { return nalto.state() == QProcess::NotRunning; }, 120000)) {
        nalto.kill();
        nalto.waitForFinished();
    }
    run.status = nalto.exitStatus() == QProcess::NormalExit ? nalto.exitCode() : -1;
    run.out = nalto.readAllStandardOutput();
    run.err = nalto.readAllStandardError();
    // A child that crashed or was killed leaves its last words (a sanitizer's report among them) in
    // the test's output, where a failed run can be read afterwards.
    if (run.status < 0)
        std::cerr << "nalto " << arguments.join(u' ').toStdString() << " ended abnormally; its error output:\n"
                  << run.err.toStdString() << std::endl;
    return run;
}

// A file of `bytes` named `name` in a fresh folder; its path.
inline QString scratchFile(const QString& name, const QByteArray& bytes)
{
    const QString path = testsupport::freshDir() + u'/' + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The lines of the report `name` in the data root, without the last line feed (which must be there).
inline QStringList reportLines(const QString& name)
{
    const QString text = QString::fromUtf8(fileBytes(TapSelfTest::reportLocation(name)));
    EXPECT_TRUE(text.endsWith(u'\n')) << text.toStdString();
    QStringList lines = text.split(u'\n');
    lines.removeLast();
    return lines;
}

// Runs the program on `arguments` (the test's flag first), which ends with status 0, and gives the
// lines of the report `name` it writes (an earlier one removed first).
inline QStringList programReport(const QStringList& arguments, const QString& name)
{
    QFile::remove(TapSelfTest::reportLocation(name));
    const NaltoRun run = runNalto(arguments);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    return reportLines(name);
}

// The permission bits of what is at the path, or -1.
inline int modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

} // namespace selftesttest
