#pragma once
// The news of an update the user has not looked at yet, as the user defaults keep it: the version
// updated to ("whatsNewVersion") and the version updated from ("whatsNewFromVersion", when known). The
// menu bar panel and the dashboard's sidebar both announce it; either can open the news or dismiss it,
// and both follow the change. Main thread.

#include "nalto/ui/state/dashboard_state.h"

#include <QObject>
#include <QString>

#include <optional>

namespace platform {
class UserDefaults;
}

namespace nalto::ui {

class PendingWhatsNew : public QObject {
    Q_OBJECT
public:
    explicit PendingWhatsNew(platform::UserDefaults& defaults, QObject* parent = nullptr);

    // The version whose news wait; none when nothing waits.
    std::optional<QString> version() const;
    // The version updated from, when known.
    std::optional<QString> fromVersion() const;

    // Shows the news from the version updated from (which ends the wait, see DashboardState).
    void open(DashboardState& dashboard, const OpenWindow& openWindow) const;
    // Forgets the news without showing them.
    void dismiss();

signals:
    // Either key changed, from here or from anywhere else through the same defaults.
    void changed();

private:
    platform::UserDefaults& m_defaults;
};

} // namespace nalto::ui
