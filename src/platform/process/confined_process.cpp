#include "platform/process/confined_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {

ConfinedResult runConfined(const ConfinedRun& run)
{
    ConfinedResult result;
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/nalto-confined-XXXXXX"));
    if (!folder.isValid())
        return result;
    QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString inputPath = folder.filePath(run.inputName);
    {
        QFile input(inputPath);
        if (!input.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            || input.write(run.input) != run.input.size())
            return result;
    }
    QStringList arguments;
    for (QString a : run.arguments)
        arguments << a.replace(QStringLiteral("{input}"), inputPath);

    QProcess process;
    process.setProgram(run.program);
    process.setArguments(arguments);
    process.setWorkingDirectory(folder.path());
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("HOME"), folder.path());
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const rlim_t cpu = rlim_t(run.cpuSeconds), memory = rlim_t(run.memoryBytes);
    process.setChildProcessModifier([cpu, memory] {
        // Only async-signal-safe calls between fork and exec.
        ::setpgid(0, 0);
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = cpu;
        ::setrlimit(RLIMIT_CPU, &limit);
        limit.rlim_cur = limit.rlim_max = memory;
        ::setrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = limit.rlim_max = 0;
        ::setrlimit(RLIMIT_CORE, &limit);
        limit.rlim_cur = limit.rlim_max = 64 * 1024 * 1024;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(5'000)) {
        process.kill();
        process.waitForFinished(1'000);
        return result;
    }
    const qint64 pid = process.processId();
    QElapsedTimer clock;
    clock.start();
    bool timedOut = false, tooLarge = false;
    while (process.state() != QProcess::NotRunning) {
        const qint64 left = run.timeoutMs - clock.elapsed();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        process.waitForReadyRead(int(std::min<qint64>(left, 200)));
        result.output += process.readAllStandardOutput();
        if (result.output.size() > run.outputLimit) {
            tooLarge = true;
            break;
        }
    }
    if (timedOut || tooLarge) {
        if (pid > 0)
            ::kill(-pid_t(pid), SIGKILL); // the helper and anything it started
        process.kill();
        process.waitForFinished(5'000);
        result.output.clear();
        result.outcome = timedOut ? ConfinedResult::Outcome::TimedOut : ConfinedResult::Outcome::OutputTooLarge;
        return result;
    }
    result.output += process.readAllStandardOutput();
    if (result.output.size() > run.outputLimit) {
        result.output.clear();
        result.outcome = ConfinedResult::Outcome::OutputTooLarge;
        return result;
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        result.outcome = ConfinedResult::Outcome::Failed;
        return result;
    }
    result.exitCode = process.exitCode();
    result.outcome = ConfinedResult::Outcome::Finished;
    return result;
}

} // namespace platform
