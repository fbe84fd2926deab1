#pragma once
// The app's five system actions: start, stop, pause and resume transcribing the call, and open the
// latest finished meeting on its page. Each reads the recorder's state, acts and answers with a short
// sentence, or refuses with one. They reach the app from the command line (`nalto --action start`, handed to the
// running app), from the desktop entry's actions and from the desktop's global shortcuts. They keep
// nothing between runs. Main thread.

#include "nalto/store/session_store.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <array>
#include <functional>
#include <optional>

class SessionOrchestrator;

enum class ShortcutAction { start, stop, pause, resume, openLatest };

// The command-line and desktop-entry names ("start", "stop", "pause", "resume", "open-latest").
QString rawValue(ShortcutAction action);
std::optional<ShortcutAction> shortcutActionFromRaw(const QString& raw);
// "Start Transcribing", …, "Open Latest Meeting".
QString shortcutTitle(ShortcutAction action);
inline constexpr std::array<ShortcutAction, 5> allShortcutActions{
    ShortcutAction::start, ShortcutAction::stop, ShortcutAction::pause, ShortcutAction::resume,
    ShortcutAction::openLatest};

// What an action answers: a sentence to show, or a refusal with the reason.
struct ShortcutAnswer {
    QString text;
    bool refused = false;
    // The app tells of what the action did with a notice of its own (the recording notice of a start):
    // the answer is not shown beside it.
    bool announced = false;
    friend bool operator==(const ShortcutAnswer&, const ShortcutAnswer&) = default;
};

// What the actions use of the recorder.
class ShortcutRecorder {
public:
    struct Status {
        bool isRecording = false; // paused or not
        bool isStarting = false;  // a start is running or queued
        bool isPaused = false;
    };
    virtual ~ShortcutRecorder() = default;
    virtual Status status() const = 0;
    // Returns once the start under way has finished or failed (at once when none runs).
    virtual QCoro::Task<> startEnded() = 0;
    // Starts and waits: none once recording, else the failure's sentence.
    virtual QCoro::Task<std::optional<QString>> startAndWait() = 0;
    virtual void stop() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Whether a recording that starts is announced with the recording notice.
    virtual bool announcesStarts() const = 0;
};

// The app's coordinator behind that interface.
class OrchestratorRecorder final : public ShortcutRecorder {
public:
    explicit OrchestratorRecorder(SessionOrchestrator& orchestrator) : m_orchestrator(orchestrator) {}
    Status status() const override;
    QCoro::Task<> startEnded() override;
    QCoro::Task<std::optional<QString>> startAndWait() override;
    void stop() override;
    void pause() override;
    void resume() override;
    bool announcesStarts() const override;

private:
    SessionOrchestrator& m_orchestrator;
};

class SystemShortcuts {
public:
    static constexpr const char* stillStarting = "Nalto is still starting. Try again in a moment.";

    // The newest finished meeting, none without one, or the store's error.
    using LatestFinished = std::function<SessionStore::Fetched<SessionStore::MeetingPtr>()>;
    // Hands the meeting to the app's meeting handler, which selects it in the dashboard and brings the
    // window forward (or holds it until the handler is there).
    using OpenMeeting = std::function<void(const QUuid& id)>;

    SystemShortcuts(ShortcutRecorder& recorder, LatestFinished latest, OpenMeeting open);

    QCoro::Task<ShortcutAnswer> perform(ShortcutAction action);

private:
    QCoro::Task<ShortcutAnswer> start();
    QCoro::Task<ShortcutAnswer> stop();
    QCoro::Task<ShortcutAnswer> pause();
    QCoro::Task<ShortcutAnswer> resume();
    ShortcutAnswer openLatest();
    // The status after the start under way has ended; none when it is still starting then.
    QCoro::Task<std::optional<ShortcutRecorder::Status>> settledStatus();
    // Runs `act` on the recording once a start under way has ended: a start still under way is refused,
    // and without a recording the answer is that there is none.
    using RecordingAction = std::function<ShortcutAnswer(const ShortcutRecorder::Status& status)>;
    QCoro::Task<ShortcutAnswer> withRecording(RecordingAction act);

    ShortcutRecorder& m_recorder;
    LatestFinished m_latest;
    OpenMeeting m_open;
};
