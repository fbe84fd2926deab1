#pragma once
// The machine waking from suspend, as logind announces it: `PrepareForSleep(false)` from
// org.freedesktop.login1 on the system bus. Only the name's current owner is heard; the signal
// before sleep (`true`) is ignored. Without logind on the bus the watch logs one line and stays
// silent.

#include "platform/bus/bus.h"

#include <QObject>

namespace platform::power {

class WakeWatch : public QObject {
    Q_OBJECT
public:
    // On the system bus by default; tests pass a connection to their stand-in system bus.
    explicit WakeWatch(platform::bus::Bus bus = platform::bus::Bus::system(), QObject* parent = nullptr);
    ~WakeWatch() override;

    // True when the bus accepted the match for logind's signal.
    bool isWatching() const { return m_watching; }

signals:
    // The machine has just woken from suspend or hibernation.
    void woke();

private slots:
    void handlePrepareForSleep(bool goingToSleep);

private:
    platform::bus::Bus m_bus;
    bool m_watching = false;
};

} // namespace platform::power
