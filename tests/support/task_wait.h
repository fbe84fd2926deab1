#pragma once
// Runs the event loop until a coroutine task of the code under test finishes, and gives its result;
// none when it has not finished within the deadline. Unlike QCoro::waitFor it takes results without
// a default value (the project's Result).

#include <QCoreApplication>
#include <QCoroTask>
#include <QObject>
#include <QTest>

#include <chrono>
#include <optional>

namespace testsupport {

template <typename T>
std::optional<T> finish(QCoro::Task<T> task, std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    std::optional<T> outcome;
    QObject context;
    QCoro::connect(std::move(task), &context, [&outcome](T&& value) { outcome.emplace(std::move(value)); });
    // Waits without spinning, so that the threads under test keep the processor.
    const bool finished = QTest::qWaitFor([&outcome] { return outcome.has_value(); }, int(deadline.count()));
    return finished ? std::move(outcome) : std::nullopt;
}

// The same for a task without a result: whether it finished within the deadline.
inline bool finish(QCoro::Task<> task, std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    bool done = false;
    QObject context;
    QCoro::connect(std::move(task), &context, [&done] { done = true; });
    return QTest::qWaitFor([&done] { return done; }, int(deadline.count()));
}

} // namespace testsupport
