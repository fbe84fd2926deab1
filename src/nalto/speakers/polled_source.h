#pragma once
// The frame of the speaker readers that poll a meeting window through the accessibility tree: one
// worker thread per source, the time it polls by, the trust check, and the delivery of reports.
//
// The worker first asks whether the accessibility bus answers (when the source reads a tree); when
// it does not, it logs the source's line once and ends, and the source never calls back. Otherwise it polls on the source's
// schedule until stop(). stop() ends the schedule and lets the worker clear its state on its own
// thread, without waiting for a poll under way (which may still deliver once). A source destroyed
// without stop() never calls back after its destructor returns, and the destructor never waits for a
// poll: the worker ends on its own once the poll under way is over.

#include "nalto/speakers/accessibility_tree.h"
#include "nalto/speakers/speaker_activity_source.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

// The time a reader polls by: a monotonic clock to schedule and sleep on, and the wall clock that
// reports are timed against the recording's start with.
class ReaderClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~ReaderClock() = default;
    virtual TimePoint now() = 0;
    virtual QDateTime currentDateTime() = 0;
    // Sleeps until `deadline`; false when `stop` was requested first (at once, not at the deadline).
    virtual bool sleepUntil(TimePoint deadline, std::stop_token stop) = 0;
};

// The system's clocks.
std::shared_ptr<ReaderClock> systemReaderClock();

// What one worker hands its reports through; a report is dropped once the source is gone.
class ReportDelivery {
public:
    ReportDelivery(SpeakerActivitySource::ActivityCallback onActivity, SpeakerActivitySource::RosterCallback onRoster)
        : m_onActivity(std::move(onActivity)), m_onRoster(std::move(onRoster))
    {
    }
    void activity(const SpeakerActivity& change);
    void roster(const QSet<QString>& names);
    // After this returns, nothing more is delivered (it waits for a delivery under way, never a poll).
    void close();

private:
    std::mutex m_lock;
    bool m_open = true;
    SpeakerActivitySource::ActivityCallback m_onActivity;
    SpeakerActivitySource::RosterCallback m_onRoster;
};

// Who spoke at the last poll and everyone seen since the start, and the reports one poll makes of
// them: the whole roster when it grew, then stops for those no longer speaking before starts for
// those who began, all at one `at`. Belongs to the worker.
struct SpeakerState {
    QSet<QString> active;
    QSet<QString> roster;

    void report(double at, const QSet<QString>& names, const QSet<QString>& speaking, ReportDelivery& delivery);
    // True when the roster grew; reports it.
    bool addToRoster(const QSet<QString>& names, ReportDelivery& delivery);
};

class PolledSource : public SpeakerActivitySource {
public:
    // The worker's part: `poll` runs once per poll, `ended` when the worker stops after a stop();
    // both on the worker thread.
    struct Work {
        std::function<void(const QDateTime& since, ReportDelivery& delivery)> poll;
        std::function<void()> ended;
    };
    struct Schedule {
        std::chrono::milliseconds first{500};
        std::chrono::milliseconds every{1000};
        bool fixedRate = true; // else `every` is the pause after each poll ends
        // At a fixed rate, the least pause after a poll that ran late.
        std::chrono::milliseconds minimumPause{0};
    };

    ~PolledSource() override;
    void start(const QDateTime& since, ActivityCallback onActivity, RosterCallback onRoster) override;
    void stop() override;

protected:
    // `untrusted` is logged when the bus does not answer, `started` when polling begins, `stopped`
    // (when not empty) by stop(). Without a tree the worker asks no bus before it polls.
    PolledSource(std::shared_ptr<AccessibilityTree> tree, std::shared_ptr<ReaderClock> clock, Schedule schedule,
                 QString untrusted, QString started, QString stopped);
    // The worker's part, made once per start; it owns the state of the reads.
    virtual Work makeWork() = 0;

    const std::shared_ptr<AccessibilityTree>& tree() const { return m_tree; }
    const std::shared_ptr<ReaderClock>& clock() const { return m_clock; }

private:
    std::shared_ptr<AccessibilityTree> m_tree;
    std::shared_ptr<ReaderClock> m_clock;
    Schedule m_schedule;
    QString m_untrusted;
    QString m_started;
    QString m_stopped;
    std::shared_ptr<ReportDelivery> m_delivery;
    std::stop_source m_stop;
    bool m_running = false;
};
