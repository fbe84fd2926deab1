#pragma once
// A meeting's life-cycle state, stored by its raw text.

#include <QHashFunctions>
#include <QJsonValue>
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

// Any text but the four raw texts gives no state: they are compared byte for byte, letter case
// included. Where a stored meeting's state is read, no state reads as failed.
inline std::optional<SessionState> sessionStateFromRaw(const QString& raw)
{
    for (SessionState s : {SessionState::recording, SessionState::processing, SessionState::done, SessionState::failed}) {
        if (raw == rawValue(s))
            return s;
    }
    return std::nullopt;
}

// A state hashes as its raw text.
inline size_t qHash(SessionState state, size_t seed = 0)
{
    return qHash(rawValue(state), seed);
}

// Encoded as its raw text; decoding anything but one of the four raw texts fails (gives none).
inline QJsonValue toJson(SessionState state)
{
    return rawValue(state);
}
inline std::optional<SessionState> sessionStateFromJson(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return sessionStateFromRaw(value.toString());
}
