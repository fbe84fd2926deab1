#pragma once
// A short text, shared across threads, that names what the app is doing ("idle", "indexing",
// "search", …); stall reports carry it. Each read and write is whole; the last write wins.

#include <QString>
#include <mutex>

namespace brisko::diagnostics {

class ActivityLabel {
public:
    explicit ActivityLabel(QString initial = QStringLiteral("idle")) : m_value(std::move(initial)) {}

    QString value() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void setValue(const QString& value)
    {
        std::lock_guard lock(m_mutex);
        m_value = value;
    }

private:
    mutable std::mutex m_mutex;
    QString m_value;
};

} // namespace brisko::diagnostics
