#pragma once
// Where the recorder stands, as the coordinator keeps it in memory (never stored): recording since a
// moment, failed to start with a reason, or idle. Main thread only; a plain value.

#include <QDateTime>
#include <QString>

class RecordingPhase {
public:
    enum class Kind { recording, failed, idle };
    // Why a start failed.
    enum class StartFailure {
        microphone,   // the microphone could not be used: access not granted, or the request failed
        audioCapture, // the capture could not start; the meeting created for it is deleted again
        account,      // the start needs a signed-in account
        other,        // any other preparation failure, such as creating the meeting's folder
    };

    static RecordingPhase recording(const QDateTime& startedAt) { return {Kind::recording, startedAt, {}, {}}; }
    static RecordingPhase failed(const QString& message, StartFailure reason)
    {
        return {Kind::failed, {}, message, reason};
    }
    static RecordingPhase idle() { return {}; }

    Kind kind() const { return m_kind; }
    bool isRecording() const { return m_kind == Kind::recording; }
    bool isFailed() const { return m_kind == Kind::failed; }
    bool isIdle() const { return m_kind == Kind::idle; }
    // The moment a recording started; null unless recording.
    const QDateTime& startedAt() const { return m_startedAt; }
    // The failing step's error description; empty unless failed.
    const QString& message() const { return m_message; }
    // The reason of a failed start; `other` unless failed.
    StartFailure failure() const { return m_failure; }

    // The same case with equal payloads: the same start for `recording`, the same message and reason
    // for `failed`; `idle` always equals `idle`.
    friend bool operator==(const RecordingPhase& a, const RecordingPhase& b)
    {
        if (a.m_kind != b.m_kind)
            return false;
        switch (a.m_kind) {
        case Kind::recording:
            return a.m_startedAt == b.m_startedAt;
        case Kind::failed:
            return a.m_message == b.m_message && a.m_failure == b.m_failure;
        case Kind::idle:
            break;
        }
        return true;
    }

    RecordingPhase() = default;

private:
    RecordingPhase(Kind kind, const QDateTime& startedAt, const QString& message, StartFailure failure)
        : m_kind(kind), m_startedAt(startedAt), m_message(message), m_failure(failure)
    {
    }

    Kind m_kind = Kind::idle;
    QDateTime m_startedAt;
    QString m_message;
    StartFailure m_failure = StartFailure::other;
};
