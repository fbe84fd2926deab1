#pragma once
// SIGTERM, SIGINT and SIGHUP (the session ending at logout) become one request on the main thread's
// event loop, so the app can end a recording properly before the process goes. The handler only
// writes the signal's number into a pipe; a socket notifier reads it on the main thread. One object
// per process; the signals' previous handling comes back when it goes.

#include <QObject>

#include <csignal>

class QSocketNotifier;

namespace platform::posix {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    bool isInstalled() const { return m_notifier != nullptr; }

signals:
    // On the main thread, once per signal received.
    void quitRequested(int signal);

private:
    void drain();

    QSocketNotifier* m_notifier = nullptr;
    struct sigaction m_previous[3] = {};
};

} // namespace platform::posix
