#pragma once
// Collects the messages logged while it lives, for tests that check what was logged.

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class LogCapture {
public:
    LogCapture()
    {
        QMutexLocker guard(&mutex());
        lines().clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList messages() const
    {
        QMutexLocker guard(&mutex());
        // A list of its own: a copy sharing the buffer would let a logging thread grow that buffer in
        // place right after this thread let go of it, and Qt checks for sharing with a relaxed load
        // that orders nothing.
        QStringList copy = lines();
        copy.detach();
        return copy;
    }
    int count(const QString& text) const { return static_cast<int>(messages().count(text)); }

private:
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        QMutexLocker guard(&mutex());
        lines() << message;
    }

    QtMessageHandler m_previous = nullptr;
};
