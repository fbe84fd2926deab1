#pragma once
// Runs the event loop until a coroutine task of the code under test finishes, and gives its result;
// none when it has not finished within the deadline. Unlike QCoro::waitFor it takes results without
// a default value (the project's Result).

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QObject>

#include <chrono>
#include <optional>

namespace testsupport {

template <typename T>
std::optional<T> finish(QCoro::Task<T> task, std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    std::optional<T> outcome;
    QObject context;
    QCoro::connect(std::move(task), &context, [&outcome](T&& value) { outcome.emplace(std::move(value)); });
    QDeadlineTimer timer(deadline);
    while (!outcome && !timer.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return outcome;
}

// The same for a task without a result: whether it finished within the deadline.
inline bool finish(QCoro::Task<> task, std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    bool done = false;
    QObject context;
    QCoro::connect(std::move(task), &context, [&done] { done = true; });
    QDeadlineTimer timer(deadline);
    while (!done && !timer.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done;
}

} // namespace testsupport
