#pragma once
// For tests whose work fetches from the loopback server: the server answers on this thread's event
// loop, so the work runs on a worker thread meanwhile.

#include <QFile>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace transcriptiontest {

// A file's bytes, to be served; a file that cannot be read fails the test.
inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
    return file.readAll();
}

// Runs `work` on a worker thread while this thread serves the loopback server (a failure when it
// takes longer than `limitMs`), and gives its result.
template <typename Work>
auto served(Work work, int limitMs = 300000)
{
    auto future = std::async(std::launch::async, std::move(work));
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                limitMs));
    return future.get();
}

} // namespace transcriptiontest
