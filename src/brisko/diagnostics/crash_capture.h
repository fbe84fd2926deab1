#pragma once
// The app's own crash and hang capture. No service hands crash reports to apps here, so the app
// writes one raw record per crash or hang into a private folder (0700, files 0600) and turns the
// records into crash and hang payloads at the next start (captured_reports.h).
//
// Crashes: handlers of SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP and SIGSYS run on an
// alternate stack, use only async-signal-safe calls and memory reserved at install, unwind from the
// signal's context, write the record (signal, si_code, time, thread, program counters and a copy
// of /proc/self/maps) and then restore the previous action and raise the signal again, so the
// process still dies of it (core dumps and the desktop's crash tools see the real cause). A fault
// inside the handler ends in the default action.
//
// Hangs: HangCapture is told by the main-thread watchdog when a ping waits past its threshold; it
// sends the main thread a real-time signal whose handler unwinds the main thread's stack into
// reserved memory, and writes a hang record with that stack and the time waited, rewritten as the
// stall goes on and when it ends. A process ended while hung leaves the time waited so far.
//
// Records are written only while collecting is allowed, a flag that follows the user's consent.

#include "brisko/diagnostics/main_thread_watchdog.h"

#include <QString>

namespace platform {
class UserDefaults;
}

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

namespace brisko::diagnostics {

// The frames a record holds at most: as deep as a scrubbed stack can be.
constexpr int capturedFrameLimit = 64;

class CrashCapture {
public:
    CrashCapture() = delete;

    // Installs the handlers on the calling thread, which must be the main thread, with its
    // alternate stack. Records go into `folder`, which is created with its parent (the app's
    // Diagnostics folder) when the first one is written; the folders above must exist by then.
    // Once per process; a second call changes nothing and gives false, as does a folder name too
    // long to keep.
    static bool install(const QString& folder);
    static bool installed();
    // Whether records are written; off until set. Any thread, also while a handler runs.
    static void setCollecting(bool on);
    static bool collecting();

    // The records' folder below the app's Diagnostics folder.
    static QString recordsFolder(const QString& diagnosticsFolder);
    // Whether reports may be collected, read from the user defaults as the diagnostics hub keeps
    // them: not while the organisation's policy "DiagnosticsDisabled" is on (diagnostics_policy.h), nor once the user declined
    // (the text "declined" under the consent key, `defaultsPrefix` + ".consent"); otherwise yes,
    // also before the user was asked.
    static bool collectsBy(const platform::UserDefaults& defaults, const QString& defaultsPrefix);

    // An alternate signal stack for the calling thread while the value lives, so that a stack
    // overflow on the app's own threads is caught too. Harmless before install() and for a thread
    // that already has one.
    class ThreadStack {
    public:
        ThreadStack();
        ~ThreadStack();
        ThreadStack(const ThreadStack&) = delete;
        ThreadStack& operator=(const ThreadStack&) = delete;

    private:
        void* m_memory = nullptr;
        std::size_t m_size = 0;
    };
};

// Samples the main thread's stack during a stall and keeps the hang record of that stall. Made on
// the main thread; `folder` is where its records go (the crash records' folder).
class HangCapture : public StallWitness {
public:
    explicit HangCapture(const QString& folder);
    ~HangCapture() override;

    // The watchdog's thread, at every tick while a ping waits past the threshold: the first of a
    // stall samples the stack; each writes the record with the time waited.
    void late(std::chrono::nanoseconds waited) override;
    // The main thread, when the late ping runs: the record's final length.
    void over(std::chrono::nanoseconds length) override;

private:
    struct Stall;
    void write(const Stall& stall, std::chrono::nanoseconds length);

    QString m_folder;
    std::mutex m_mutex;
    std::unique_ptr<Stall> m_stall; // the stall under way, with its sampled stack
};

} // namespace brisko::diagnostics
