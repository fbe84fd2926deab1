#pragma once
// The settings window: one tab per page (General, Account, Transcription, Summaries, MCP, Info, in
// that order), 600 px wide (wider only where a larger font needs it for the tab titles) and as tall as the
// shown page asks, the height animated on a page change.
// The shown page is the dashboard state's `settingsPage`, bound both ways: picking a tab writes it, and
// `openSettings` (from anywhere in the app) switches the tab. The window keeps no state of its own,
// so closing it changes nothing. A page whose objects the environment lacks, or that is not built yet,
// shows an empty tab. Ctrl+, in the window asks for General, as the app's menu command does. Main thread.

#include "nalto/ui/state/settings_page.h"
#include "nalto/ui/settings/mcp_connector_view.h"
#include "nalto/ui/settings/permission_states.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class LiveModels;
class MCPService;
class QPropertyAnimation;
class QScrollArea;
class QTabWidget;
class SessionOrchestrator;
class SetupState;

namespace brisko {
class AccountSession;
class AppUpdater;
class DesktopWebAuthenticator;
} // namespace brisko
namespace brisko::diagnostics {
class Diagnostics;
}
class SummaryModel;
namespace platform {
class UserDefaults;
}
namespace nalto::ui {
class DashboardState;
class Dialogs;
} // namespace nalto::ui

namespace nalto::ui {

class SettingsAccountPage;
class SettingsGeneralPage;
class SettingsMCPPage;
class SettingsSummariesPage;
class SettingsInfoPage;
class SettingsTranscriptionPage;

// What the pages are built over. The objects are the app's own and outlive the window.
struct SettingsEnvironment {
    ui::DashboardState& dashboard;
    // The diagnostics hub (CrashReporting::shared() in the app); none leaves General without its section.
    brisko::diagnostics::Diagnostics* diagnostics = nullptr;
    // The updater, whose section General holds; none leaves it out.
    brisko::AppUpdater* updater = nullptr;
    // The account (the MCP hub's) and its browser step; without an account the Account tab is empty.
    brisko::AccountSession* account = nullptr;
    brisko::DesktopWebAuthenticator* browser = nullptr;
    // The recording coordinator and the MCP hub: Transcription needs both, MCP the hub.
    SessionOrchestrator* orchestrator = nullptr;
    MCPService* mcp = nullptr;
    // The summary model and the settings the Summaries page writes its dismissed hint to; Summaries
    // needs both and the coordinator.
    SummaryModel* summaryModel = nullptr;
    platform::UserDefaults* defaults = nullptr;
    // The speech models' downloads between meetings, whose progress Transcription shows; none: it
    // shows none.
    LiveModels* speechModels = nullptr;
    // What the permission rows read and open.
    PermissionProbes permissions = {};
    // What the remote connector uses of the desktop.
    MCPConnectorEnvironment connector = {};
    // The questions the pages ask; none: the app's message boxes.
    ui::Dialogs* dialogs = nullptr;
    // What the Info page's "Show Setup Again" works over: the setup's step, whether this computer is
    // signed in, and the opener of the setup window; none of them leaves the button without effect.
    SetupState* setup = nullptr;
    std::function<bool()> isSignedIn = {};
    std::function<void()> openSetupWindow = {};
    // How long a change of height takes; zero resizes at once (tests).
    std::chrono::milliseconds resizeDuration{200};
};

class SettingsWindow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int pageHeight READ pageHeight WRITE setPageHeight)
public:
    // The window's width, or its tab bar's where a larger font leaves the tab titles no room in it.
    static constexpr int windowWidth = 600;
    // The window's height for the page (General 400, Account 600, Transcription 600, Summaries 460,
    // MCP 600, Info 520).
    static int heightFor(ui::SettingsPage page);
    static QString tabTitle(ui::SettingsPage page);
    // The tab's symbol name (the symbol table's).
    static QString tabSymbol(ui::SettingsPage page);

    explicit SettingsWindow(SettingsEnvironment environment, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    QTabWidget* tabs() const { return m_tabs; }
    // The page's scroll area (its tab) and the page in it; an empty page is a plain widget.
    QScrollArea* tab(ui::SettingsPage page) const;
    QWidget* page(ui::SettingsPage page) const;
    SettingsGeneralPage* generalPage() const { return m_general; }
    SettingsAccountPage* accountPage() const { return m_account; }
    SettingsTranscriptionPage* transcriptionPage() const { return m_transcription; }
    SettingsMCPPage* mcpPage() const { return m_mcp; }
    SettingsSummariesPage* summariesPage() const { return m_summaries; }
    PermissionStates* permissionStates() const { return m_permissions; }
    SettingsInfoPage* infoPage() const { return m_info; }
    // The height the window is at, or moving to.
    int targetHeight() const { return m_targetHeight; }

    int pageHeight() const { return height(); }
    void setPageHeight(int height);

protected:
    void changeEvent(QEvent* event) override;

private:
    void followPage();

    SettingsEnvironment m_env;
    QTabWidget* m_tabs = nullptr;
    SettingsGeneralPage* m_general = nullptr;
    SettingsAccountPage* m_account = nullptr;
    SettingsTranscriptionPage* m_transcription = nullptr;
    SettingsMCPPage* m_mcp = nullptr;
    SettingsSummariesPage* m_summaries = nullptr;
    PermissionStates* m_permissions = nullptr;
    SettingsInfoPage* m_info = nullptr;
    QPropertyAnimation* m_resize = nullptr;
    int m_targetHeight = 0;
    std::unique_ptr<ui::Dialogs> m_ownDialogs;
};

} // namespace nalto::ui
