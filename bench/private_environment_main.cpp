// The main of the benchmarks that start services of their own (a private session bus, keyring,
// PipeWire): they run in the private environment the tests use, with a Qt application object, and
// the services stop before the environment goes.
#include "services.h"
#include "test_env.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    testsupport::setUpPrivateEnvironment();
    {
        QCoreApplication app(argc, argv);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    testsupport::stopServices();
    testsupport::tearDownPrivateEnvironment();
    return 0;
}
