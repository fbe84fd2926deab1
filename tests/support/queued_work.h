#pragma once
// Runs the main thread's event loop until what is queued on it now has run: a marker posted behind
// it comes up only after everything posted before it (and what that posted in turn came before it
// was posted again, up to `rounds` times). A test that expects a queued step not to happen waits on
// this, then looks, instead of sleeping.

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QTest>

#include <memory>

namespace testsupport {

inline bool runQueuedWork(int rounds = 3, int timeoutMs = 20000)
{
    for (int round = 0; round < rounds; ++round) {
        // Shared: a marker still queued when the deadline passed must not write into a frame gone.
        const auto reached = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [reached] { *reached = true; }, Qt::QueuedConnection);
        if (!QTest::qWaitFor([&reached] { return *reached; }, timeoutMs))
            return false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

} // namespace testsupport
