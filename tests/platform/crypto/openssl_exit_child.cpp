// A program whose second thread uses OpenSSL and ends only in the program's last exit handler, as a
// pooled thread of the app may end while the process exits. It prints what OpenSSL did for that
// thread and for the exiting thread after every other exit handler had run.
#include <openssl/rand.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

namespace {

std::mutex mutex;
std::condition_variable changed;
bool used = false;
bool endNow = false;
bool servedBefore = false;
bool servedDuringExit = false;
std::optional<std::thread> worker;

bool randomBytes()
{
    unsigned char bytes[16];
    return RAND_bytes(bytes, sizeof bytes) == 1;
}

void endWorker()
{
    {
        std::lock_guard lock(mutex);
        endNow = true;
    }
    changed.notify_all();
    worker->join();
    const bool servedExitingThread = randomBytes();
    std::printf("worker before exit: %s\nworker during exit: %s\nexiting thread: %s\n", servedBefore ? "served" : "failed",
                servedDuringExit ? "served" : "failed", servedExitingThread ? "served" : "failed");
    std::fflush(stdout);
}

} // namespace

int main()
{
    // Registered before anything here uses OpenSSL: the exit runs it after any handler OpenSSL registers.
    std::atexit(endWorker);
    worker.emplace([] {
        servedBefore = randomBytes();
        std::unique_lock lock(mutex);
        used = true;
        changed.notify_all();
        changed.wait(lock, [] { return endNow; });
        servedDuringExit = randomBytes();
    });
    const bool served = randomBytes();
    std::unique_lock lock(mutex);
    changed.wait(lock, [] { return used; });
    return served ? 0 : 1;
}
