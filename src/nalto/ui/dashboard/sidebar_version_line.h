#pragma once
// The last row of the sidebar's footer. After an update, while its news wait: "Updated to 1.3 · What's
// New" after an accent dot, which opens the news, and a dismiss button. Otherwise the app's version as
// "v1.3", which opens the settings' Info page with the changelog expanded and whose context menu holds
// "What's New in This Version"; nothing without a version. It follows the waiting news as they change
// anywhere (the menu bar panel reads and dismisses the same). Main thread.

#include "nalto/ui/state/dashboard_state.h"

#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QToolButton;

namespace platform {
class UserDefaults;
}
namespace nalto::ui {
class PendingWhatsNew;
class RowButton;
} // namespace nalto::ui

namespace nalto::ui {

class SidebarVersionLine : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        ui::DashboardState& dashboard;
        platform::UserDefaults& defaults;
        ui::OpenWindow openWindow = {};
        // The version label ("1.3", "1.3+dev"); none: the build's own.
        std::function<std::optional<QString>()> versionLabel = {};
    };

    explicit SidebarVersionLine(Environment environment, QWidget* parent = nullptr);
    ~SidebarVersionLine() override;

    // The update notice and its dismiss button (shown while news wait), the version button (otherwise).
    ui::RowButton* updateNotice() const { return m_notice; }
    QLabel* updateNoticeLabel() const { return m_noticeLabel; }
    QToolButton* dismissButton() const { return m_dismiss; }
    QToolButton* versionButton() const { return m_version; }
    // The version button's context menu and its one item.
    QMenu* versionMenu() const { return m_menu; }
    QAction* whatsNewInThisVersionAction() const { return m_thisVersion; }

private:
    void refresh();

    Environment m_env;
    ui::PendingWhatsNew* m_pending;
    QWidget* m_pendingRow = nullptr;
    ui::RowButton* m_notice = nullptr;
    QLabel* m_noticeLabel = nullptr;
    QToolButton* m_dismiss = nullptr;
    QToolButton* m_version = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_thisVersion = nullptr;
};

} // namespace nalto::ui
