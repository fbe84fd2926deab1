#pragma once
// The "Remote connector" section of the MCP settings: it lets cloud AI apps reach the finished meetings
// on this computer through the maker's relay. Its header shows the relay link's phase; its content
// switches the connector on (off only after a question), shows the connector URL to add in an AI app,
// saves the Claude plug-in, names this computer, lists the AI apps connected to the account with their
// revoke actions, and tells the last failure, the last revoke's outcome and the relay's latest notice.
//
// The section works on the relay client alone and keeps none of its state: the switch is read back
// from the client after every action, question and change of phase or registration. Switching on and
// the two revokes run one at a time through run(): each is a task that holds the section weakly, so a
// result that comes after the section closed touches nothing. Loads of the connected apps may overlap;
// only the newest one begun is kept. Texts that come from the relay, an AI app or the user are shown as
// plain text. Main thread only.

#include "brisko/relay/mcp_remote_api.h"
#include "brisko/relay/mcp_remote_session.h"
#include "nalto/ui/kit/dialogs.h"
#include "nalto/mcp/claude_plugin.h"

#include <QByteArray>
#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include <unicode/locid.h>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace brisko {
class MCPRemoteClient;
}

namespace nalto::ui {

class SettingCaption;
class SettingLabel;

// What the section uses of the desktop; tests hand in their own.
struct MCPConnectorEnvironment {
    // Whether the user has denied the app notifications (no notification service to show them).
    std::function<bool()> notificationsDenied = [] { return false; };
    // Opens the desktop's notification settings.
    std::function<void()> openNotificationSettings;
    // The app's version text, none when it has none.
    std::function<std::optional<QString>()> versionLabel;
    // The plug-in's and the connector URL's addresses: the app's are ClaudePlugin::Addresses::app.
    ClaudePlugin::Addresses addresses;
    // Shows a saved file selected in the file manager (the app hands in its session bus's way);
    // without one, the file's folder opens.
    std::function<void(const QString& path)> reveal;
    // The locale of the connected apps' dates; the time "now" their last use is told against.
    icu::Locale locale = icu::Locale::getDefault();
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
};

class MCPConnectorView : public QWidget {
    Q_OBJECT
public:
    using App = brisko::MCPRemoteAPI::ConnectedApp;
    // An action run by run(): its failure's sentence, none when it succeeded.
    using Action = std::function<QCoro::Task<std::optional<QString>>(QPointer<MCPConnectorView>)>;

    // The header's status for a phase: label, symbol and tint.
    enum class Tint { secondary, orange, green, red };
    struct Status {
        QString label;
        QString symbol;
        Tint tint = Tint::secondary;
        bool operator==(const Status&) const = default;
    };

    MCPConnectorView(brisko::MCPRemoteClient& client, std::optional<QString> relayNotice, ui::Dialogs& dialogs,
                     MCPConnectorEnvironment environment = {}, QWidget* parent = nullptr);
    ~MCPConnectorView() override;

    static Status status(const brisko::MCPRemoteSession::Phase& phase, const QString& host);
    // The grey line under an app: its client name (cut to 60, unless a loopback app's name already
    // says it), when it connected and when it was last used.
    static QString appDetail(const App& app, const icu::Locale& locale, const QDateTime& now);
    // "in 3 hours", "yesterday", "2 weeks ago": the largest whole unit.
    static QString relativeTime(const QDateTime& moment, const QDateTime& now, const icu::Locale& locale);
    // The outcome of revoking all: by the number revoked.
    static QString revokedAllNotice(int count);
    // The questions.
    static ui::DialogText turnOffText();
    static ui::DialogText revokeText(const std::optional<App>& app);
    static ui::DialogText revokeAllText();

    void setRelayNotice(std::optional<QString> notice);

    // State, for tests.
    const std::optional<QList<App>>& apps() const { return m_apps; }
    const std::optional<QString>& appsError() const { return m_appsError; }
    const std::optional<QString>& errorText() const { return m_errorText; }
    const std::optional<QString>& notice() const { return m_notice; }
    bool isBusy() const { return m_busy; }
    bool notificationsDenied() const { return m_notificationsDenied; }

    // The parts, for tests.
    QLabel* statusLabel() const { return m_statusLabel; }
    QLabel* statusSymbol() const { return m_statusSymbol; }
    QCheckBox* switchBox() const { return m_switch; }
    SettingLabel* switchLabel() const;
    QWidget* notificationsRow() const { return m_notificationsRow; }
    QPushButton* openSettingsButton() const { return m_openSettings; }
    QWidget* replacedRow() const { return m_replacedRow; }
    QLabel* replacedLabel() const { return m_replacedLabel; }
    QPushButton* reconnectButton() const { return m_reconnect; }
    QWidget* urlRow() const { return m_urlRow; }
    QLabel* urlLabel() const { return m_url; }
    QPushButton* copyButton() const { return m_copy; }
    QWidget* pluginRow() const { return m_pluginRow; }
    QPushButton* savePluginButton() const { return m_savePlugin; }
    QWidget* appsBlock() const { return m_appsBlock; }
    QList<QPushButton*> revokeButtons() const { return m_revokeButtons; }
    QPushButton* revokeAllButton() const { return m_revokeAll; }
    QLabel* noticeLabel() const { return m_noticeLabel; }
    QWidget* nameRow() const { return m_nameRow; }
    QLineEdit* nameField() const { return m_name; }
    QLabel* errorLabel() const { return m_error; }
    QLabel* relayNoticeLabel() const { return m_relayNotice; }
    SettingCaption* footer() const { return m_footer; }
    // The texts of the connected-apps block's rows and lines shown, top to bottom.
    QStringList appsTexts() const;

    // What the controls do.
    void switchClicked(bool on);
    void commitName();
    void run(Action action);
    void confirmRevoke(const App& app);
    void confirmRevokeAll();
    void savePlugin();
    void copyURL();
    // Starts a load of the connected apps (nothing while not registered).
    void loadApps();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QCoro::Task<> runTask(QPointer<MCPConnectorView> view, Action action);
    static QCoro::Task<> loadTask(QPointer<MCPConnectorView> view);
    static QCoro::Task<std::optional<QString>> turnOnTask(QPointer<MCPConnectorView> view);
    static QCoro::Task<std::optional<QString>> revokeTask(QPointer<MCPConnectorView> view, App app);
    static QCoro::Task<std::optional<QString>> revokeAllTask(QPointer<MCPConnectorView> view);

    void writePlugin(const QString& path);
    void setBusy(bool busy);
    void setErrorText(std::optional<QString> text);
    void setNotice(std::optional<QString> text);
    void setApps(std::optional<QList<App>> apps);
    void setAppsError(std::optional<QString> text);
    void registrationChanged();
    // Follows the client: the header, the switch and which rows show.
    void refresh();
    void rebuildApps();

    QPointer<brisko::MCPRemoteClient> m_client;
    ui::Dialogs& m_dialogs;
    MCPConnectorEnvironment m_env;
    QString m_host;
    std::optional<QString> m_relayNoticeText;
    std::optional<QString> m_errorText;
    std::optional<QString> m_notice;
    std::optional<QList<App>> m_apps;
    std::optional<QString> m_appsError;
    bool m_busy = false;
    bool m_notificationsDenied = false;
    bool m_wasRegistered = false;
    int m_loadsBegun = 0;

    QLabel* m_statusSymbol = nullptr;
    QLabel* m_statusLabel = nullptr;
    QWidget* m_content = nullptr;
    QCheckBox* m_switch = nullptr;
    SettingLabel* m_switchOn = nullptr;
    SettingLabel* m_switchSignedOut = nullptr;
    QWidget* m_notificationsRow = nullptr;
    QPushButton* m_openSettings = nullptr;
    QWidget* m_replacedRow = nullptr;
    QLabel* m_replacedLabel = nullptr;
    QPushButton* m_reconnect = nullptr;
    QWidget* m_urlRow = nullptr;
    QLabel* m_url = nullptr;
    QPushButton* m_copy = nullptr;
    QWidget* m_pluginRow = nullptr;
    QPushButton* m_savePlugin = nullptr;
    QWidget* m_appsBlock = nullptr;
    QVBoxLayout* m_appsLayout = nullptr;
    QList<QPushButton*> m_revokeButtons;
    QPushButton* m_revokeAll = nullptr;
    QLabel* m_noticeLabel = nullptr;
    QWidget* m_nameRow = nullptr;
    QLineEdit* m_name = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_relayNotice = nullptr;
    SettingCaption* m_footer = nullptr;
};

} // namespace nalto::ui
