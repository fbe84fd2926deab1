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

#include "test_env.h"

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

// The permission bits of what is at the path, or -1.
inline int modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

} // namespace selftesttest
