#pragma once
// A meeting's life-cycle state, stored by its raw text.

#include <QString>
#include <optional>

enum class SessionState { recording, processing, done, failed };

inline QString rawValue(SessionState state)
{
    switch (state) {
    case SessionState::recording:
        return QStringLiteral("recording");
    case SessionState::processing:
        return QStringLiteral("processing");
    case SessionState::done:
        return QStringLiteral("done");
    case SessionState::failed:
        break;
    }
    return QStringLiteral("failed");
}

// Any text but the four raw texts gives no state.
inline std::optional<SessionState> sessionStateFromRaw(const QString& raw)
{
    for (SessionState s : {SessionState::recording, SessionState::processing, SessionState::done, SessionState::failed}) {
        if (raw == rawValue(s))
            return s;
    }
    return std::nullopt;
}
