#pragma once
// Whether a recording runs or is starting: set by the recording orchestrator on the main thread,
// read under its lock by background work that must give way to a recording.

#include <mutex>

class RecordingGate {
public:
    bool state() const
    {
        std::lock_guard lock(m_mutex);
        return m_state;
    }
    void setState(bool recording)
    {
        std::lock_guard lock(m_mutex);
        m_state = recording;
    }

private:
    mutable std::mutex m_mutex;
    bool m_state = false;
};
