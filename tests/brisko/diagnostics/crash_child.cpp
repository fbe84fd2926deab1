// A program that crashes or hangs on purpose, for the crash capture tests:
//   crash_child <records folder> <null|abort|overflow|hang> <collecting: 0|1>
// Its crashing functions are left out of the sanitizers, so that the fault itself reaches the
// handler. "hang" blocks its main thread for good under a watchdog, until it is killed.

#include "brisko/diagnostics/crash_capture.h"

#include <QCoreApplication>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

int* volatile nowhere = nullptr;

[[gnu::noinline]] __attribute__((no_sanitize("address", "undefined"))) void writeThroughNull()
{
    *nowhere = 1;
}

[[gnu::noinline]] __attribute__((no_sanitize("address", "undefined"))) int recurse(int depth)
{
    volatile char block[512];
    block[0] = char(depth);
    if (depth < 0) // never: keeps the recursion from looking endless to the compiler
        return 0;
    return recurse(depth + 1) + block[0];
}

int hangUnderWatchdog(int argc, char** argv, const QString& folder)
{
    using namespace std::chrono_literals;
    QCoreApplication app(argc, argv);
    brisko::diagnostics::ActivityLabel label;
    brisko::diagnostics::MainThreadWatchdog watchdog(300ms, label, {}, 100ms);
    watchdog.setWitness(std::make_shared<brisko::diagnostics::HangCapture>(folder));
    watchdog.start();
    QTimer::singleShot(200, [] {
        for (;;)
            std::this_thread::sleep_for(1s);
    });
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    if (!brisko::diagnostics::CrashCapture::install(QString::fromLocal8Bit(argv[1])))
        return 3;
    brisko::diagnostics::CrashCapture::setCollecting(std::strcmp(argv[3], "1") == 0);
    if (std::strcmp(argv[2], "null") == 0)
        writeThroughNull();
    else if (std::strcmp(argv[2], "abort") == 0)
        std::abort();
    else if (std::strcmp(argv[2], "overflow") == 0)
        return recurse(0);
    else if (std::strcmp(argv[2], "hang") == 0)
        return hangUnderWatchdog(argc, argv, QString::fromLocal8Bit(argv[1]));
    return 4;
}
