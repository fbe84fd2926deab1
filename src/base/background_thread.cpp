#include "base/background_thread.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdlib>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace background {
namespace {

struct Running {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};

struct Registry {
    std::mutex lock;
    std::list<Running> threads;
    bool hooked = false;
};

Registry& registry()
{
    // Never destroyed: the exit handlers that stop the threads may run after static destructors.
    static Registry* const instance = new Registry;
    return *instance;
}

void stopAllAtExit() { stopAll(); }

// Joins the threads that have returned; call with the lock held.
void reapFinished(Registry& r)
{
    r.threads.remove_if([](Running& running) { return running.done->load(); });
}

} // namespace

std::stop_source start(std::function<void(std::stop_token)> work)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    reapFinished(r);
    if (!r.hooked) {
        r.hooked = true;
        // The application object's post routines run before the statics of Qt's own threads (the
        // bus connection among them) are destroyed; the exit handler covers programs without one.
        if (QCoreApplication::instance())
            qAddPostRoutine(stopAllAtExit);
        std::atexit(stopAllAtExit);
    }
    Running& running = r.threads.emplace_back();
    running.thread = std::jthread([work = std::move(work), done = running.done](std::stop_token stop) {
        work(stop);
        done->store(true);
    });
    return running.thread.get_stop_source();
}

void stopAll()
{
    Registry& r = registry();
    std::list<Running> threads;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        threads.swap(r.threads);
    }
    for (Running& running : threads)
        running.thread.request_stop();
    threads.clear(); // joins each
}

} // namespace background
