#pragma once
// The settings window's MCP page: whether AI apps may read the meetings through MCP at all, read their
// attachments and correct their transcripts; the command a local AI app runs to reach this computer
// (with "Copy"), or why the local server did not start; the local AI apps the user allowed, each with
// "Remove"; and, below, the remote connector and the recent MCP activity. The page keeps no state: every
// control reads and writes the MCP hub and is redrawn from the hub's change signals. Main thread.

#include "nalto/mcp/mcp_service.h"
#include "nalto/ui/settings/mcp_connector_view.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;
class QClipboard;
class QGroupBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace nalto::ui {
class Dialogs;
}

namespace nalto::ui {

class MCPActivitySection;
class SettingLabel;

// A command on one line in the small fixed-pitch font, cut in the middle when too long, selectable
// (the whole command is selected and copied with Ctrl+C), the whole command as its tooltip; and "Copy",
// which puts exactly the command on the clipboard.
class CopyableCommand : public QWidget {
    Q_OBJECT
public:
    explicit CopyableCommand(const QString& command, QWidget* parent = nullptr);
    QString command() const { return m_command; }
    QLabel* commandLabel() const { return m_text; }
    QPushButton* copyButton() const { return m_copy; }

private:
    QString m_command;
    QLabel* m_text = nullptr;
    QPushButton* m_copy = nullptr;
};

class SettingsMCPPage : public QWidget {
    Q_OBJECT
public:
    // "claude mcp add nalto -- " and the command that starts the bridge.
    static QString claudeCodeCommand(const QString& bridgeCommandLine);
    // The line under an allowed app's name: where it runs from, or its Flatpak or Snap id.
    static QString clientDetail(const MCPService::Client& client);

    // The hub and the dialogs must outlive the page; `connector` is what the remote connector uses of
    // the desktop.
    SettingsMCPPage(MCPService& mcp, ui::Dialogs& dialogs, MCPConnectorEnvironment connector = {},
                    QWidget* parent = nullptr);

    QCheckBox* mcpToggle() const { return m_enabled; }
    QWidget* attachmentsRow() const { return m_attachmentsRow; }
    QCheckBox* attachmentsToggle() const { return m_attachments; }
    QWidget* correctionsRow() const { return m_correctionsRow; }
    QCheckBox* correctionsToggle() const { return m_corrections; }
    QGroupBox* localSection() const { return m_local; }
    QLabel* startErrorLabel() const { return m_startError; }
    CopyableCommand* commandRow() const { return m_command; }
    CopyableCommand* claudeCodeRow() const { return m_claudeCode; }
    QWidget* commandRows() const { return m_commands; }
    SettingLabel* allowedAppsLabel() const { return m_allowedLabel; }
    QLabel* approvalsErrorLabel() const { return m_approvalsError; }
    // The allowed apps' rows, in the hub's order; each has its "Remove" button.
    QList<QWidget*> clientRows() const { return m_clientRows; }
    MCPConnectorView* connectorView() const { return m_connector; }
    MCPActivitySection* activitySection() const { return m_activity; }

private:
    void refresh();
    void rebuildClients();

    MCPService& m_mcp;
    QCheckBox* m_enabled = nullptr;
    QWidget* m_attachmentsRow = nullptr;
    QCheckBox* m_attachments = nullptr;
    QWidget* m_correctionsRow = nullptr;
    QCheckBox* m_corrections = nullptr;
    QGroupBox* m_local = nullptr;
    QLabel* m_startError = nullptr;
    QWidget* m_commands = nullptr;
    CopyableCommand* m_command = nullptr;
    CopyableCommand* m_claudeCode = nullptr;
    SettingLabel* m_allowedLabel = nullptr;
    QLabel* m_approvalsError = nullptr;
    QVBoxLayout* m_clientsLayout = nullptr;
    QList<QWidget*> m_clientRows;
    MCPConnectorView* m_connector = nullptr;
    MCPActivitySection* m_activity = nullptr;
};

} // namespace nalto::ui
