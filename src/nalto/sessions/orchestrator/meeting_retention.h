#pragma once
// Retention: the audio of finished meetings is deleted 12 hours after the call. A run plans on the
// main thread, removes the files on a background thread and marks the meetings on the main thread
// once that is done. The work after a call makes the one instance and owns it
// (`AfterCallWork::retention()`); it runs at launch, every hour, after each processing run and
// whenever the computer wakes. Main thread.

#include "nalto/store/session_store.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>

namespace platform::power {
class WakeWatch;
}

class MeetingRetention : public QObject {
    Q_OBJECT
public:
    // What a run asks of those around it; each is asked afresh on every run.
    struct Neighbours {
        std::function<QDateTime()> now;      // the retention clock
        std::function<QString()> dataRoot;   // where the meetings' folders are
        std::function<bool()> isSealing;     // audio being sealed is left for the next run
        std::function<void()> raiseRevision; // stored meetings changed
    };

    MeetingRetention(SessionStore& store, Neighbours neighbours, QObject* parent = nullptr);
    ~MeetingRetention() override;

    // Starts a run unless audio is being sealed; a request during a run makes it go once more after.
    void apply();
    // Keeps a run under way away from the meeting's audio: true when the run leaves it alone (or none
    // runs), false when its audio is already being removed.
    bool withdraw(const QUuid& id);
    // Whether a run's file work is under way on a background thread; `runningChanged` tells.
    bool isRunning() const { return m_run != nullptr; }
    // Returns once no run is under way (at once when none is, or when the retention goes).
    QCoro::Task<> ended();
    // Runs retention at once whenever the computer wakes: the hourly timer counts only time awake.
    void watchWake(platform::power::WakeWatch& wake);

signals:
    void runningChanged();

private:
    struct Run;
    QCoro::Task<> body(SessionStore::RetentionPlan plan);

    SessionStore& m_store;
    const Neighbours m_neighbours;
    std::shared_ptr<Run> m_run;
    bool m_again = false;
};
