#include "nalto/ui/settings/mcp_connector_view.h"

#include "base/app_version.h"
#include "base/log.h"
#include "brisko/core/text_sanitizer.h"
#include "brisko/relay/mcp_remote_client.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/model/time_format.h"
#include "nalto/ui/settings/setting_caption.h"
#include "nalto/ui/settings/settings_parts.h"
#include "nalto/system/permission_help.h"
#include "platform/text/unicode_text.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoroSignal>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

#include <unicode/reldatefmt.h>

namespace nalto::ui {

namespace {

using Phase = brisko::MCPRemoteSession::Phase;
using PhaseKind = Phase::Kind;
using Failure = brisko::MCPRemoteAPI::Failure;
template <typename T>
using Answer = brisko::Result<T, Failure>;

constexpr int nameFieldWidth = 240;
const QString dot = QStringLiteral(" \u00b7 ");

QColor tintColor(MCPConnectorView::Tint tint, const QPalette& palette)
{
    switch (tint) {
    case MCPConnectorView::Tint::orange:
        return ui::systemOrange();
    case MCPConnectorView::Tint::green:
        return QColor(0x34, 0xa8, 0x53);
    case MCPConnectorView::Tint::red:
        return ui::systemRed();
    case MCPConnectorView::Tint::secondary:
        break;
    }
    return ui::inkColor(palette, ui::Ink::secondary);
}

QPushButton* smallButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFont(ui::smallerFont(button->font(), 1));
    button->setAccessibleName(text);
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return button;
}

// A labeled row: the label on the leading side, the control on the trailing side.
QWidget* labeledRow(QWidget* label, QWidget* control, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    label->setParent(row);
    layout->addWidget(label, 1);
    if (control) {
        control->setParent(row);
        layout->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
    return row;
}

// Stands for the object that answers a device API call; gone with the client, which abandons its calls.
class PendingAnswer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void answered();
};

// The answer of one device API call, awaited; `network` when the client went without answering.
template <typename T, typename Start>
QCoro::Task<Answer<T>> answerOf(QPointer<brisko::MCPRemoteClient> client, Start start)
{
    if (!client)
        co_return brisko::fail(Failure::network(QStringLiteral("The relay connector is not available.")));
    auto result = std::make_shared<std::optional<Answer<T>>>();
    PendingAnswer pending;
    QObject::connect(client.data(), &QObject::destroyed, &pending, &PendingAnswer::answered);
    start(*client, [result, waiting = QPointer<PendingAnswer>(&pending)](Answer<T> answer) {
        *result = std::move(answer);
        if (waiting)
            emit waiting->answered();
    });
    if (!*result)
        co_await qCoro(&pending, &PendingAnswer::answered);
    if (!*result)
        co_return brisko::fail(Failure::network(QStringLiteral("The relay connector is not available.")));
    co_return std::move(**result);
}

} // namespace

MCPConnectorView::MCPConnectorView(brisko::MCPRemoteClient& client, std::optional<QString> relayNotice,
                                   ui::Dialogs& dialogs, MCPConnectorEnvironment environment, QWidget* parent)
    : QWidget(parent), m_client(&client), m_dialogs(dialogs), m_env(std::move(environment)),
      m_host(client.texts().host), m_relayNoticeText(std::move(relayNotice))
{
    if (!m_env.openNotificationSettings)
        m_env.openNotificationSettings = [] { openSettings(PermissionHelp::notifications); };
    if (!m_env.versionLabel)
        m_env.versionLabel = [] { return versionLabel(); };
    if (!m_env.reveal)
        m_env.reveal = [](const QString& path) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
        };
    if (!m_env.notificationsDenied)
        m_env.notificationsDenied = [] { return false; };
    if (!m_env.now)
        m_env.now = [] { return QDateTime::currentDateTime(); };

    const QFont caption = ui::smallerFont(font(), 2);

    // A group like the page's others ("MCP", "Local connector", "Activity"): its title, then the
    // link's status on the trailing side of its first line.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QGroupBox(tr("Remote connector"), this);
    m_content = frame;
    auto* content = new QVBoxLayout(frame);
    content->setSpacing(10);
    outer->addWidget(frame);

    auto* header = new QHBoxLayout;
    header->addStretch(1);
    m_statusSymbol = new QLabel(frame);
    m_statusSymbol->setFixedSize(QFontMetrics(caption).height(), QFontMetrics(caption).height());
    m_statusLabel = new QLabel(frame);
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setFont(caption);
    ui::setInk(m_statusLabel, ui::Ink::secondary);
    header->addWidget(m_statusSymbol);
    header->addSpacing(4 - header->spacing());
    header->addWidget(m_statusLabel);
    content->addLayout(header);

    // 1. The switch.
    const QString switchTitle = tr("Let AI apps connect through ") + m_host;
    auto* switchLabels = new QWidget(frame);
    auto* switchLabelsLayout = new QVBoxLayout(switchLabels);
    switchLabelsLayout->setContentsMargins(0, 0, 0, 0);
    m_switchOn = new SettingLabel(
        switchTitle, tr("For AI apps that take a connector URL, such as Claude or ChatGPT."),
        tr("Lets AI apps with custom connectors, such as Claude, read your finished meetings on this computer. While "
           "Nalto is closed they get an error; nothing is kept waiting for them.\n\nTurning it on asks to send "
           "notifications, so you hear about it when an app connects or another connection signs in with this "
           "computer's token."),
        switchLabels);
    m_switchSignedOut = new SettingLabel(
        switchTitle,
        tr("Sign in under Settings \u2192 Account first: AI apps connect by signing in with the same account."),
        std::nullopt, switchLabels);
    switchLabelsLayout->addWidget(m_switchOn);
    switchLabelsLayout->addWidget(m_switchSignedOut);
    m_switch = new QCheckBox(frame);
    m_switch->setAccessibleName(switchTitle);
    connect(m_switch, &QCheckBox::clicked, this, &MCPConnectorView::switchClicked);
    content->addWidget(labeledRow(switchLabels, m_switch, frame));

    // 2.1 Notifications denied.
    auto* notificationsText = captionLine(QString(), frame);
    notificationsText->setText(tr("Notifications are off for Nalto, so a new connection shows only here."));
    ui::setInk(notificationsText, ui::Ink::secondary);
    m_openSettings = smallButton(tr("Open Settings"), frame);
    connect(m_openSettings, &QPushButton::clicked, this, [this] { m_env.openNotificationSettings(); });
    m_notificationsRow = labeledRow(notificationsText, m_openSettings, frame);
    content->addWidget(m_notificationsRow);

    // 2.2 Signed in elsewhere.
    m_replacedLabel = captionLine(QString(), frame);
    m_replacedLabel->setText(tr("Another connection signed in with this computer's ") + m_host
                             + tr(" token, so Nalto stopped connecting. If that wasn't another copy of Nalto, sign out "
                                  "under Settings \u2192 Account and sign in again to get a new token."));
    setTextTint(m_replacedLabel, ui::systemOrange());
    m_reconnect = smallButton(tr("Reconnect"), frame);
    connect(m_reconnect, &QPushButton::clicked, this, [this] {
        if (m_client)
            m_client->reconnect();
        refresh();
    });
    m_replacedRow = labeledRow(m_replacedLabel, m_reconnect, frame);
    content->addWidget(m_replacedRow);

    // 2.3 The connector URL.
    auto* urlColumn = new QWidget(frame);
    auto* urlLayout = new QVBoxLayout(urlColumn);
    urlLayout->setContentsMargins(0, 0, 0, 0);
    urlLayout->setSpacing(3);
    m_url = new QLabel(m_env.addresses.mcpEndpoint.toString(), urlColumn);
    m_url->setTextFormat(Qt::PlainText);
    m_url->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_url->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    urlLayout->addWidget(m_url);
    urlLayout->addWidget(new SettingCaption(
        tr("Add this URL as a custom connector in your AI app."),
        tr("In your AI app, add a custom connector with this URL and connect; on ") + m_host
            + tr("'s page, sign in with the account you use here. In Claude, for example: Settings \u2192 Connectors "
                 "\u2192 Add custom connector."),
        std::nullopt, urlColumn));
    m_copy = smallButton(tr("Copy"), frame);
    connect(m_copy, &QPushButton::clicked, this, &MCPConnectorView::copyURL);
    m_urlRow = labeledRow(urlColumn, m_copy, frame);
    content->addWidget(m_urlRow);

    // 2.4 The Claude plug-in.
    auto* pluginLabel = new SettingLabel(
        tr("Claude plugin"), tr("Adds this connector to Claude with skills that summarize and review meetings."),
        tr("Claude doesn't list Nalto's ready-made requests in its menus. The plugin brings them as skills Claude "
           "uses when you ask, such as \u201csummarize my last call\u201d, and adds this connector. In Claude, open "
           "Customize \u2192 Plugins \u2192 Add \u2192 Upload plugin and choose the saved file, then connect Nalto on "
           "the plugin's Connectors tab. The file holds no account or token."),
        frame);
    m_savePlugin = smallButton(tr("Save Plugin") + QChar(0x2026), frame);
    connect(m_savePlugin, &QPushButton::clicked, this, &MCPConnectorView::savePlugin);
    m_pluginRow = labeledRow(pluginLabel, m_savePlugin, frame);
    content->addWidget(m_pluginRow);

    // 2.5 The connected apps.
    m_appsBlock = new QWidget(frame);
    m_appsLayout = new QVBoxLayout(m_appsBlock);
    m_appsLayout->setContentsMargins(0, 0, 0, 0);
    content->addWidget(m_appsBlock);

    // 2.6 The last revoke's outcome.
    m_noticeLabel = captionLine(QString(), frame);
    ui::setInk(m_noticeLabel, ui::Ink::secondary);
    content->addWidget(m_noticeLabel);

    // 3. The name.
    auto* nameTitle = new QLabel(tr("This computer's name"), frame);
    m_name = new QLineEdit(frame);
    m_name->setMaximumWidth(nameFieldWidth);
    m_name->setAccessibleName(tr("This computer's name"));
    m_name->installEventFilter(this);
    connect(m_name, &QLineEdit::returnPressed, this, &MCPConnectorView::commitName);
    m_nameRow = labeledRow(nameTitle, m_name, frame);
    m_nameRow->setToolTip(tr("Shown when you sign in on another computer and in the account's details"));
    content->addWidget(m_nameRow);

    // 4. and 5. The failure and the relay's notice.
    m_error = captionLine(QString(), frame);
    setTextTint(m_error, ui::systemRed());
    content->addWidget(m_error);
    m_relayNotice = captionLine(QString(), frame);
    setTextTint(m_relayNotice, ui::systemOrange());
    content->addWidget(m_relayNotice);

    m_footer = new SettingCaption(
        tr("What an app reads passes through Cloudflare in transit; nothing from your meetings is stored on ") + m_host
            + u'.',
        tr("What an app reads passes through Cloudflare and the app's AI provider (such as Anthropic) in transit. ")
            + m_host
            + tr(" keeps only this computer's registration and the connected apps; nothing from your meetings is "
                 "stored there."),
        std::nullopt, this);
    outer->addWidget(m_footer);
    outer->addStretch(1);

    connect(&client, &brisko::MCPRemoteClient::phaseChanged, this, &MCPConnectorView::refresh);
    connect(&client, &brisko::MCPRemoteClient::isRegisteredChanged, this, &MCPConnectorView::registrationChanged);
    connect(&client, &brisko::MCPRemoteClient::connectedAppsRevisionChanged, this, &MCPConnectorView::loadApps);
    connect(&client, &brisko::MCPRemoteClient::deviceNameChanged, this, [this] {
        if (m_client && !m_name->hasFocus())
            m_name->setText(m_client->deviceName());
    });

    m_wasRegistered = client.isRegistered();
    m_name->setPlaceholderText(client.account().defaultName());
    setErrorText(std::nullopt);
    setNotice(std::nullopt);
    setRelayNotice(m_relayNoticeText);
    rebuildApps();
    refresh();
}

MCPConnectorView::~MCPConnectorView() = default;

SettingLabel* MCPConnectorView::switchLabel() const
{
    return m_switchOn->isVisibleTo(this) ? m_switchOn : m_switchSignedOut;
}

MCPConnectorView::Status MCPConnectorView::status(const Phase& phase, const QString& host)
{
    switch (phase.kind) {
    case PhaseKind::waitingToReconnect:
        return {tr("Reconnecting (attempt ") + QString::number(phase.attempt) + u')',
                QStringLiteral("arrow.triangle.2.circlepath"), Tint::orange};
    case PhaseKind::disconnected:
        return {tr("Not connected"), QStringLiteral("minus.circle"), Tint::secondary};
    case PhaseKind::connecting:
        return {tr("Connecting") + QChar(0x2026), QStringLiteral("clock"), Tint::secondary};
    case PhaseKind::connected:
        return {tr("Connected"), QStringLiteral("checkmark.circle"), Tint::green};
    case PhaseKind::revoked:
        return {tr("Disconnected by ") + host, QStringLiteral("xmark.octagon"), Tint::red};
    case PhaseKind::replaced:
        return {tr("Signed in elsewhere"), QStringLiteral("exclamationmark.triangle"), Tint::orange};
    case PhaseKind::updateRequired:
        break;
    }
    return {tr("Update required"), QStringLiteral("exclamationmark.triangle"), Tint::orange};
}

QString MCPConnectorView::relativeTime(const QDateTime& moment, const QDateTime& now, const icu::Locale& locale)
{
    const double seconds = static_cast<double>(now.msecsTo(moment)) / 1000.0;
    struct Unit {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    static constexpr Unit units[] = {
        {365.0 * 86400, UDAT_REL_UNIT_YEAR}, {30.0 * 86400, UDAT_REL_UNIT_MONTH}, {7.0 * 86400, UDAT_REL_UNIT_WEEK},
        {86400, UDAT_REL_UNIT_DAY},          {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE},
    };
    double count = std::trunc(seconds);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Unit& candidate : units)
        if (std::abs(seconds) >= candidate.seconds) {
            count = std::trunc(seconds / candidate.seconds);
            unit = candidate.unit;
            break;
        }
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status))
        return moment.toString(Qt::ISODate);
    icu::UnicodeString text;
    formatter.format(count, unit, text, status);
    if (U_FAILURE(status))
        return moment.toString(Qt::ISODate);
    return platform::text::fromIcu(text);
}

QString MCPConnectorView::appDetail(const App& app, const icu::Locale& locale, const QDateTime& now)
{
    QStringList parts;
    const QString client = brisko::TextSanitizer::clean(app.clientName, 60);
    if (!client.isEmpty() && !brisko::TextSanitizer::isLoopback(app.host))
        parts << client;
    parts << tr("Connected ") + formatAbbreviatedDateTime(app.pairedAt, locale);
    if (app.lastUsedAt)
        parts << tr("last used ") + relativeTime(*app.lastUsedAt, now, locale);
    return parts.join(dot);
}

QString MCPConnectorView::revokedAllNotice(int count)
{
    if (count == 1)
        return tr("Revoked 1 connection.");
    if (count == 0)
        return tr("No apps had access to revoke.");
    return tr("Revoked ") + QString::number(count) + tr(" connections.");
}

ui::DialogText MCPConnectorView::turnOffText()
{
    return {tr("Turn off the remote connector?"),
            tr("Connected apps get an error until you turn it on again; they stay connected to your account."),
            {tr("Turn Off"), tr("Cancel")},
            true};
}

ui::DialogText MCPConnectorView::revokeText(const std::optional<App>& app)
{
    return {tr("Revoke ") + (app ? app->displayName() : tr("this app")) + u'?',
            tr("It loses access to Nalto at once and has to connect again by signing in."),
            {tr("Revoke"), tr("Cancel")},
            true};
}

ui::DialogText MCPConnectorView::revokeAllText()
{
    return {tr("Revoke every app's access?"),
            tr("Every connected app is signed out and has to connect again by signing in."),
            {tr("Revoke Access"), tr("Cancel")},
            true};
}

void MCPConnectorView::setRelayNotice(std::optional<QString> notice)
{
    m_relayNoticeText = std::move(notice);
    m_relayNotice->setText(m_relayNoticeText.value_or(QString()));
    m_relayNotice->setVisible(m_relayNoticeText.has_value());
}

QStringList MCPConnectorView::appsTexts() const
{
    QStringList texts;
    for (QLabel* label : m_appsBlock->findChildren<QLabel*>())
        if (label->isVisibleTo(m_appsBlock) && !label->text().isEmpty())
            texts << label->text();
    return texts;
}

// Actions ----------------------------------------------------------------------------------------------

void MCPConnectorView::switchClicked(bool on)
{
    // The box shows the client's switch, never the click.
    refresh();
    if (!m_client)
        return;
    if (on) {
        run([](QPointer<MCPConnectorView> view) { return turnOnTask(std::move(view)); });
        return;
    }
    m_dialogs.confirm(turnOffText(), [view = QPointer(this)](bool confirmed) {
        if (!view)
            return;
        if (confirmed && view->m_client)
            view->m_client->turnOff();
        view->refresh();
    });
}

void MCPConnectorView::commitName()
{
    if (!m_client)
        return;
    m_client->setDeviceName(m_name->text());
    m_name->setText(m_client->deviceName());
}

void MCPConnectorView::run(Action action)
{
    if (m_busy)
        return;
    commitName();
    setBusy(true);
    setErrorText(std::nullopt);
    setNotice(std::nullopt);
    // Not kept: the task runs to its end even when the section goes first.
    runTask(this, std::move(action));
}

QCoro::Task<> MCPConnectorView::runTask(QPointer<MCPConnectorView> view, Action action)
{
    const std::optional<QString> failure = co_await action(view);
    if (!view)
        co_return;
    if (failure)
        view->setErrorText(failure);
    view->setBusy(false);
}

QCoro::Task<std::optional<QString>> MCPConnectorView::turnOnTask(QPointer<MCPConnectorView> view)
{
    if (!view || !view->m_client)
        co_return std::nullopt;
    // Nothing asks the desktop for leave to notify; whether notices can show is read again.
    view->m_notificationsDenied = view->m_env.notificationsDenied();
    const brisko::Status<Failure> on = view->m_client->turnOn();
    view->refresh();
    if (!on)
        co_return view->m_client->texts().message(on.error());
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> MCPConnectorView::revokeTask(QPointer<MCPConnectorView> view, App app)
{
    if (!view || !view->m_client)
        co_return std::nullopt;
    const QString id = app.id;
    const Answer<std::monostate> revoked = co_await answerOf<std::monostate>(
        view ? view->m_client : nullptr,
        [id](brisko::MCPRemoteClient& client, brisko::MCPRemoteAPI::Done<std::monostate> done) {
            client.revoke(id, std::move(done));
        });
    if (!view)
        co_return std::nullopt;
    if (revoked) {
        view->setNotice(tr("Revoked ") + app.displayName() + u'.');
    } else if (revoked.error().kind == Failure::Kind::notFound) {
        // Gone already, revoked elsewhere a moment ago: told, not an error.
        view->setNotice(view->m_client ? view->m_client->texts().message(revoked.error()) : QString());
    } else {
        co_return view->m_client ? view->m_client->texts().message(revoked.error()) : QString();
    }
    co_await loadTask(view);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> MCPConnectorView::revokeAllTask(QPointer<MCPConnectorView> view)
{
    if (!view || !view->m_client)
        co_return std::nullopt;
    const Answer<int> revoked = co_await answerOf<int>(
        view->m_client, [](brisko::MCPRemoteClient& client, brisko::MCPRemoteAPI::Done<int> done) {
            client.revokeAll(std::move(done));
        });
    if (!view)
        co_return std::nullopt;
    if (revoked)
        view->setNotice(revokedAllNotice(*revoked));
    // Reloaded either way, without holding the runner busy.
    loadTask(view);
    if (!revoked)
        co_return view->m_client ? view->m_client->texts().message(revoked.error()) : QString();
    co_return std::nullopt;
}

void MCPConnectorView::loadApps()
{
    loadTask(this);
}

QCoro::Task<> MCPConnectorView::loadTask(QPointer<MCPConnectorView> view)
{
    if (!view || !view->m_client || !view->m_client->isRegistered())
        co_return;
    // Loads overlap (a new app pairing, a registration, a revoke's reload): only the newest one begun
    // is kept, so an answer from before a revoke cannot bring a revoked app back.
    const int load = ++view->m_loadsBegun;
    const Answer<QList<App>> answer = co_await answerOf<QList<App>>(
        view->m_client, [](brisko::MCPRemoteClient& client, brisko::MCPRemoteAPI::Done<QList<App>> done) {
            client.connectedApps(std::move(done));
        });
    if (!view || load != view->m_loadsBegun)
        co_return;
    if (answer) {
        view->setApps(*answer);
        view->setAppsError(std::nullopt);
    } else {
        view->setAppsError(view->m_client ? view->m_client->texts().message(answer.error()) : QString());
    }
}

void MCPConnectorView::confirmRevoke(const App& app)
{
    m_dialogs.confirm(revokeText(app), [view = QPointer(this), app](bool confirmed) {
        if (view && confirmed)
            view->run([app](QPointer<MCPConnectorView> v) { return revokeTask(std::move(v), app); });
    });
}

void MCPConnectorView::confirmRevokeAll()
{
    m_dialogs.confirm(revokeAllText(), [view = QPointer(this)](bool confirmed) {
        if (view && confirmed)
            view->run([](QPointer<MCPConnectorView> v) { return revokeAllTask(std::move(v)); });
    });
}

void MCPConnectorView::savePlugin()
{
    const ui::SaveRequest request{tr("Save Claude Plugin"), QStringLiteral("Nalto Claude Plugin.zip"),
                                         tr("ZIP archives (*.zip)")};
    m_dialogs.saveLocation(request, [view = QPointer(this)](std::optional<QString> path) {
        if (view && path)
            view->writePlugin(*path);
    });
}

void MCPConnectorView::writePlugin(const QString& path)
{
    const brisko::Status<ClaudePlugin::Error> written =
        ClaudePlugin::write(path, ClaudePlugin::version(m_env.versionLabel()), m_env.addresses);
    if (!written) {
        qCCritical(Log::storage(), "Saving the Claude plugin failed: %s", qUtf8Printable(written.error().message));
        setErrorText(tr("Saving the Claude plugin failed: ") + written.error().message);
        return;
    }
    m_env.reveal(path);
}

void MCPConnectorView::copyURL()
{
    // Only the plain text: a paste anywhere gives the address and nothing else.
    auto* data = new QMimeData;
    data->setText(m_env.addresses.mcpEndpoint.toString());
    QGuiApplication::clipboard()->setMimeData(data);
}

// State ------------------------------------------------------------------------------------------------

void MCPConnectorView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || !m_client)
        return;
    m_name->setText(m_client->deviceName());
    loadApps();
    m_notificationsDenied = m_env.notificationsDenied();
    refresh();
}

bool MCPConnectorView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_name && event->type() == QEvent::FocusOut)
        commitName();
    return QWidget::eventFilter(watched, event);
}

void MCPConnectorView::setBusy(bool busy)
{
    m_busy = busy;
    refresh();
    rebuildApps();
}

void MCPConnectorView::setErrorText(std::optional<QString> text)
{
    m_errorText = std::move(text);
    m_error->setText(m_errorText.value_or(QString()));
    m_error->setVisible(m_errorText.has_value());
}

void MCPConnectorView::setNotice(std::optional<QString> text)
{
    m_notice = std::move(text);
    m_noticeLabel->setText(m_notice.value_or(QString()));
    refresh();
}

void MCPConnectorView::setApps(std::optional<QList<App>> apps)
{
    m_apps = std::move(apps);
    rebuildApps();
}

void MCPConnectorView::setAppsError(std::optional<QString> text)
{
    m_appsError = std::move(text);
    rebuildApps();
}

void MCPConnectorView::registrationChanged()
{
    if (!m_client)
        return;
    const bool registered = m_client->isRegistered();
    if (registered != m_wasRegistered) {
        m_wasRegistered = registered;
        if (registered)
            loadApps();
        else
            setApps(std::nullopt);
    }
    refresh();
}

void MCPConnectorView::refresh()
{
    const bool registered = m_client && m_client->isRegistered();
    const bool on = registered && m_client->isEnabled();
    const Phase phase = m_client ? m_client->phase() : Phase::of(PhaseKind::disconnected);

    const Status shown = status(phase, m_host);
    m_statusLabel->setText(shown.label);
    const int size = m_statusSymbol->height();
    m_statusSymbol->setPixmap(ui::symbolPixmap(shown.symbol, tintColor(shown.tint, palette()), size,
                                                      devicePixelRatioF()));
    m_statusSymbol->setProperty("symbol", shown.symbol);

    m_switch->setChecked(on);
    m_switch->setEnabled(registered && !m_busy);
    m_switchOn->setVisible(registered);
    m_switchSignedOut->setVisible(!registered);

    m_notificationsRow->setVisible(on && m_notificationsDenied);
    m_replacedRow->setVisible(on && phase.kind == PhaseKind::replaced);
    m_urlRow->setVisible(on);
    m_pluginRow->setVisible(on);
    m_appsBlock->setVisible(on);
    m_noticeLabel->setVisible(on && m_notice.has_value());
    m_nameRow->setVisible(registered);
}

void MCPConnectorView::rebuildApps()
{
    // The rows are made again from the list; the list is short and changes only on a load.
    while (QLayoutItem* item = m_appsLayout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            delete widget;
        delete item;
    }
    m_revokeButtons.clear();
    m_revokeAll = nullptr;

    const auto secondaryLabel = [this](const QString& text) {
        auto* label = new QLabel(text, m_appsBlock);
        label->setTextFormat(Qt::PlainText);
        ui::setInk(label, ui::Ink::secondary);
        return label;
    };
    const auto titled = [this](const QString& text) {
        auto* label = new QLabel(text, m_appsBlock);
        label->setTextFormat(Qt::PlainText);
        return label;
    };

    if (m_apps) {
        if (m_apps->isEmpty())
            m_appsLayout->addWidget(labeledRow(titled(tr("Connected apps")), secondaryLabel(tr("None yet")), m_appsBlock));
        const QDateTime now = m_env.now();
        for (const App& app : std::as_const(*m_apps)) {
            auto* column = new QWidget(m_appsBlock);
            auto* lines = new QVBoxLayout(column);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(2);
            auto* name = new QLabel(app.displayName(), column);
            name->setTextFormat(Qt::PlainText);
            auto* detail = new QLabel(appDetail(app, m_env.locale, now), column);
            detail->setTextFormat(Qt::PlainText);
            detail->setWordWrap(true);
            detail->setFont(ui::smallerFont(detail->font(), 2));
            ui::setInk(detail, ui::Ink::secondary);
            lines->addWidget(name);
            lines->addWidget(detail);
            auto* revoke = smallButton(tr("Revoke") + QChar(0x2026), m_appsBlock);
            revoke->setAccessibleName(tr("Revoke ") + app.displayName() + QChar(0x2026));
            revoke->setEnabled(!m_busy);
            connect(revoke, &QPushButton::clicked, this, [this, app] { confirmRevoke(app); });
            m_revokeButtons << revoke;
            m_appsLayout->addWidget(labeledRow(column, revoke, m_appsBlock));
        }
        if (m_apps->size() >= 2) {
            m_revokeAll = smallButton(tr("Revoke All") + QChar(0x2026), m_appsBlock);
            m_revokeAll->setEnabled(!m_busy);
            connect(m_revokeAll, &QPushButton::clicked, this, &MCPConnectorView::confirmRevokeAll);
            m_appsLayout->addWidget(labeledRow(
                secondaryLabel(tr("All ") + QString::number(m_apps->size()) + tr(" apps")), m_revokeAll, m_appsBlock));
        }
    } else if (!m_appsError) {
        auto* progress = new QProgressBar(m_appsBlock);
        progress->setRange(0, 0);
        progress->setMaximumWidth(80);
        progress->setMaximumHeight(QFontMetrics(font()).height() / 2 + 2);
        progress->setTextVisible(false);
        progress->setAccessibleName(tr("Loading"));
        m_appsLayout->addWidget(labeledRow(titled(tr("Connected apps")), progress, m_appsBlock));
    }
    if (m_appsError) {
        auto* error = captionLine(QString(), m_appsBlock);
        error->setText(*m_appsError);
        setTextTint(error, ui::systemRed());
        m_appsLayout->addWidget(error);
    }
    // Made while the section shows: shown now, not when the layout next runs.
    for (int i = 0; i < m_appsLayout->count(); ++i)
        if (QWidget* row = m_appsLayout->itemAt(i)->widget())
            row->show();
}

} // namespace nalto::ui

#include "mcp_connector_view.moc"
