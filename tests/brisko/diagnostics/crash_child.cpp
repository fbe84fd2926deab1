// A program that crashes on purpose, for the crash capture tests:
//   crash_child <records folder> <null|abort|overflow> <collecting: 0|1>
// Its crashing functions are left out of the sanitizers, so that the fault itself reaches the handler.

#include "brisko/diagnostics/crash_capture.h"

#include <QString>

#include <cstdlib>
#include <cstring>

namespace {

int* volatile nowhere = nullptr;

[[gnu::noinline, gnu::no_sanitize("address", "undefined")]] void writeThroughNull()
{
    *nowhere = 1;
}

[[gnu::noinline, gnu::no_sanitize("address", "undefined")]] int recurse(int depth)
{
    volatile char block[512];
    block[0] = char(depth);
    if (depth < 0) // never: keeps the recursion from looking endless to the compiler
        return 0;
    return recurse(depth + 1) + block[0];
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
    return 4;
}
