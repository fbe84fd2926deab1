#include "nalto/ui/settings/settings_mcp_page.h"

#include "nalto/ui/kit/view_style.h"
#include "nalto/ui/settings/mcp_activity_section.h"
#include "nalto/ui/settings/setting_caption.h"
#include "nalto/ui/settings/settings_general_page.h"
#include "nalto/ui/settings/settings_parts.h"
#include "nalto/system/permission_help.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace nalto::ui {
namespace {

const QString mcpTitle = QStringLiteral("Let AI apps read your meetings");
const QString mcpCaption = QStringLiteral(
    "Connected apps read finished meetings and send what they read to their AI provider. Audio never leaves this "
    "computer.");
const QString mcpDetail = QStringLiteral(
    "An app you connect can read finished meetings: titles, times, attendees and transcripts, with your name on your "
    "own turns. It can also read your dictionary and, when paired to make changes, add and remove terms. It sends "
    "what it reads to its AI provider. Audio and calendar links never leave this computer.\n\n"
    "Nalto also offers two ready-made requests. In Claude Code, type /nalto:summarize_meeting or "
    "/nalto:review_transcript, optionally followed by the meeting's title or date. In Claude, which doesn't list them, "
    "save the Claude plugin under Remote connector.");

const QString attachmentsTitle = QStringLiteral("Let AI apps read attachments");
const QString attachmentsCaption = QStringLiteral("Files go to the app's AI provider like the rest of the meeting.");
const QString attachmentsDetail = QStringLiteral(
    "An app you connect can then read the files attached to a meeting, as text or as images, and sends what it reads "
    "to its AI provider like the rest of the meeting. Turned off, it still sees the files' names, so it can tell you "
    "a meeting has them.");

const QString correctionsTitle = QStringLiteral("Let AI apps correct transcripts");
const QString correctionsCaption = QStringLiteral("Every change is marked on the transcript and can be undone.");
const QString correctionsDetail = QStringLiteral(
    "An app paired to make changes can then name, merge and split speakers and fix misheard words, when you ask it "
    "to. Every change is marked on the transcript and kept in the meeting's history, and you can restore the "
    "original.");

const QString commandTitle = QStringLiteral("Command");
const QString commandCaption = QStringLiteral("For AI apps that run MCP servers on this computer.");
QString commandDetail()
{
    return QStringLiteral("Add a local (stdio) MCP server named Nalto to your AI app, such as Claude Desktop, Cursor, "
                          "VS Code or Codex, that runs this command. The app talks to Nalto on this computer; nothing "
                          "goes through ")
           + webSiteName()
           + QStringLiteral(". AI apps that only take a URL, such as ChatGPT, use the remote connector below.");
}

const QString allowedTitle = QStringLiteral("Allowed apps");
const QString allowedSome =
    QStringLiteral("Apps you let use the command. Remove one and Nalto asks again next time.");
const QString allowedNone = QStringLiteral("None yet. Nalto asks the first time an app uses the command.");

// The command itself: selectable, shortened in the middle to the width it is given; a selection
// copies the whole command.
class CommandText : public QLabel {
public:
    CommandText(const QString& command, QWidget* parent) : QLabel(parent), m_command(command)
    {
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        fixed.setPointSizeF(ui::smallerFont(font(), 2).pointSizeF());
        setFont(fixed);
        setToolTip(command);
        setAccessibleName(command);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setContextMenuPolicy(Qt::NoContextMenu);
        elide();
    }
    QSize minimumSizeHint() const override { return {fontMetrics().horizontalAdvance(QStringLiteral("xxxxxx")), QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // What is selected of a shortened command stands for all of it.
        if (event->matches(QKeySequence::Copy) && hasSelectedText()) {
            QApplication::clipboard()->setText(m_command);
            return;
        }
        QLabel::keyPressEvent(event);
    }

private:
    void elide()
    {
        const QString shown = fontMetrics().elidedText(m_command, Qt::ElideMiddle, std::max(width(), 1));
        if (shown != text())
            setText(shown);
    }
    QString m_command;
};

} // namespace

CopyableCommand::CopyableCommand(const QString& command, QWidget* parent) : QWidget(parent), m_command(command)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_text = new CommandText(command, this);
    layout->addWidget(m_text, 1, Qt::AlignVCenter);
    m_copy = rowButton(QStringLiteral("Copy"), this);
    m_copy->setAccessibleName(QStringLiteral("Copy"));
    m_copy->setAccessibleDescription(command);
    layout->addWidget(m_copy, 0, Qt::AlignVCenter);
    connect(m_copy, &QPushButton::clicked, this, [this] {
        QClipboard* clipboard = QApplication::clipboard();
        clipboard->clear();
        clipboard->setText(m_command);
    });
}

QString SettingsMCPPage::claudeCodeCommand(const QString& bridgeCommandLine)
{
    return QStringLiteral("claude mcp add nalto -- ") + bridgeCommandLine;
}

QString SettingsMCPPage::clientDetail(const MCPService::Client& client)
{
    return client.appId.value_or(client.path);
}

SettingsMCPPage::SettingsMCPPage(MCPService& mcp, ui::Dialogs& dialogs, MCPConnectorEnvironment connector,
                                 QWidget* parent)
    : QWidget(parent), m_mcp(mcp)
{
    setObjectName(QStringLiteral("mcpPage"));
    auto* column = new QVBoxLayout(this);

    auto* switches = new QGroupBox(QStringLiteral("MCP"), this);
    auto* switchesLayout = new QVBoxLayout(switches);
    m_enabled = new QCheckBox;
    switchesLayout->addWidget(switchRow(m_enabled, mcpTitle, mcpCaption, mcpDetail, switches));
    connect(m_enabled, &QCheckBox::clicked, this, [this](bool on) {
        m_mcp.setMcpEnabled(on);
        m_mcp.refresh();
    });
    m_attachments = new QCheckBox;
    m_attachmentsRow = switchRow(m_attachments, attachmentsTitle, attachmentsCaption, attachmentsDetail, switches);
    switchesLayout->addWidget(m_attachmentsRow);
    connect(m_attachments, &QCheckBox::clicked, this, [this](bool on) { m_mcp.setMcpAttachmentsEnabled(on); });
    m_corrections = new QCheckBox;
    m_correctionsRow = switchRow(m_corrections, correctionsTitle, correctionsCaption, correctionsDetail, switches);
    switchesLayout->addWidget(m_correctionsRow);
    connect(m_corrections, &QCheckBox::clicked, this, [this](bool on) { m_mcp.setMcpCorrectionsEnabled(on); });
    column->addWidget(switches);

    m_local = new QGroupBox(QStringLiteral("Local connector"), this);
    auto* local = new QVBoxLayout(m_local);
    m_startError = captionLine(QString(), m_local);
    setTextTint(m_startError, ui::systemRed());
    local->addWidget(m_startError);

    m_commands = new QWidget(m_local);
    auto* commands = new QVBoxLayout(m_commands);
    commands->setContentsMargins(0, 0, 0, 0);
    const QString bridge = m_mcp.bridgeCommandLine();
    commands->addWidget(new SettingLabel(commandTitle, commandCaption, commandDetail(), m_commands));
    m_command = new CopyableCommand(bridge, m_commands);
    commands->addWidget(m_command);
    auto* claudeLabel = new QLabel(QStringLiteral("Claude Code"), m_commands);
    commands->addWidget(claudeLabel);
    m_claudeCode = new CopyableCommand(claudeCodeCommand(bridge), m_commands);
    commands->addWidget(m_claudeCode);
    local->addWidget(m_commands);

    m_allowedLabel = new SettingLabel(allowedTitle, allowedNone, std::nullopt, m_local);
    local->addWidget(m_allowedLabel);
    m_approvalsError = captionLine(QString(), m_local);
    setTextTint(m_approvalsError, ui::systemRed());
    local->addWidget(m_approvalsError);
    auto* clients = new QWidget(m_local);
    m_clientsLayout = new QVBoxLayout(clients);
    m_clientsLayout->setContentsMargins(0, 0, 0, 0);
    local->addWidget(clients);
    column->addWidget(m_local);

    m_connector = new MCPConnectorView(m_mcp.remote(), m_mcp.relayNotice(), dialogs, std::move(connector), this);
    column->addWidget(m_connector);
    m_activity = new MCPActivitySection(m_mcp.activityLog(), icu::Locale::getDefault(), this);
    column->addWidget(m_activity);
    column->addStretch(1);

    connect(&m_mcp, &MCPService::mcpEnabledChanged, this, &SettingsMCPPage::refresh);
    connect(&m_mcp, &MCPService::mcpAttachmentsEnabledChanged, this, &SettingsMCPPage::refresh);
    connect(&m_mcp, &MCPService::mcpCorrectionsEnabledChanged, this, &SettingsMCPPage::refresh);
    connect(&m_mcp, &MCPService::startErrorChanged, this, &SettingsMCPPage::refresh);
    connect(&m_mcp, &MCPService::approvalsErrorChanged, this, &SettingsMCPPage::refresh);
    connect(&m_mcp, &MCPService::localClientsChanged, this, &SettingsMCPPage::rebuildClients);
    connect(&m_mcp, &MCPService::relayNoticeChanged, this,
            [this] { m_connector->setRelayNotice(m_mcp.relayNotice()); });
    // The activity section shows while MCP is off only once the log holds an entry.
    connect(&m_mcp.activityLog(), &brisko::MCPActivityLog::entriesChanged, this, &SettingsMCPPage::refresh);

    rebuildClients();
}

void SettingsMCPPage::rebuildClients()
{
    for (QWidget* row : std::as_const(m_clientRows))
        delete row;
    m_clientRows.clear();
    QWidget* parent = m_clientsLayout->parentWidget();
    for (const MCPService::Client& client : m_mcp.localClients()) {
        auto* row = new QWidget(parent);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* label = new SettingLabel(client.name, clientDetail(client), std::nullopt, row);
        layout->addWidget(label, 1);
        auto* remove = rowButton(QStringLiteral("Remove"), row);
        remove->setAccessibleName(QStringLiteral("Remove"));
        remove->setAccessibleDescription(client.name);
        layout->addWidget(remove, 0, Qt::AlignVCenter);
        connect(remove, &QPushButton::clicked, this, [this, client] { m_mcp.removeLocalClient(client); });
        m_clientsLayout->addWidget(row);
        m_clientRows << row;
    }
    refresh();
}

void SettingsMCPPage::refresh()
{
    const auto setChecked = [](QCheckBox* box, bool on) {
        const QSignalBlocker quiet(box);
        box->setChecked(on);
    };
    const bool on = m_mcp.mcpEnabled();
    setChecked(m_enabled, on);
    setChecked(m_attachments, m_mcp.mcpAttachmentsEnabled());
    setChecked(m_corrections, m_mcp.mcpCorrectionsEnabled());
    m_attachmentsRow->setVisible(on);
    m_correctionsRow->setVisible(on);
    m_local->setVisible(on);
    m_connector->setVisible(on);
    m_activity->setVisible(showsMCPActivity(on, m_mcp.activityLog()));

    const std::optional<QString>& error = m_mcp.startError();
    m_startError->setVisible(error.has_value());
    m_startError->setText(error ? QStringLiteral("Couldn't start: ") + *error : QString());
    m_commands->setVisible(!error.has_value());
    m_allowedLabel->caption()->line()->setText(m_mcp.localClients().isEmpty() ? allowedNone : allowedSome);
    const std::optional<QString>& saveError = m_mcp.approvalsError();
    m_approvalsError->setVisible(saveError.has_value());
    m_approvalsError->setText(saveError.value_or(QString()));
}

} // namespace nalto::ui
