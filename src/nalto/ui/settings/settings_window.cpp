#include "nalto/ui/settings/settings_window.h"

#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/dialogs.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/ui/kit/window_placement.h"
#include "nalto/ui/settings/settings_account_page.h"
#include "nalto/ui/settings/settings_general_page.h"
#include "nalto/ui/settings/settings_mcp_page.h"
#include "nalto/ui/settings/settings_summaries_page.h"
#include "nalto/ui/settings/settings_info_page.h"
#include "nalto/ui/settings/settings_transcription_page.h"
#include "base/app_version.h"
#include "base/build_info.h"

#include <QEvent>
#include <QIcon>
#include <QKeySequence>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace nalto::ui {
namespace {

using ui::SettingsPage;

constexpr std::array allPages{SettingsPage::general,   SettingsPage::account, SettingsPage::transcription,
                              SettingsPage::summaries, SettingsPage::mcp,     SettingsPage::info};

QScrollArea* scrolling(QWidget* page, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(page);
    return area;
}

} // namespace

int SettingsWindow::heightFor(SettingsPage page)
{
    switch (page) {
    case SettingsPage::general:
        return 400;
    case SettingsPage::account:
    case SettingsPage::transcription:
    case SettingsPage::mcp:
        return 600;
    case SettingsPage::summaries:
        return 460;
    case SettingsPage::info:
        return 520;
    }
    return 400;
}

QString SettingsWindow::tabTitle(SettingsPage page)
{
    switch (page) {
    case SettingsPage::general:
        return QStringLiteral("General");
    case SettingsPage::account:
        return QStringLiteral("Account");
    case SettingsPage::transcription:
        return QStringLiteral("Transcription");
    case SettingsPage::summaries:
        return QStringLiteral("Summaries");
    case SettingsPage::mcp:
        return QStringLiteral("MCP");
    case SettingsPage::info:
        return QStringLiteral("Info");
    }
    return {};
}

QString SettingsWindow::tabSymbol(SettingsPage page)
{
    switch (page) {
    case SettingsPage::general:
        return QStringLiteral("gearshape");
    case SettingsPage::account:
        return QStringLiteral("person.crop.circle");
    case SettingsPage::transcription:
        return QStringLiteral("waveform");
    case SettingsPage::summaries:
        return QStringLiteral("text.alignleft");
    case SettingsPage::mcp:
        return QStringLiteral("point.3.connected.trianglepath.dotted");
    case SettingsPage::info:
        return QStringLiteral("info.circle");
    }
    return {};
}

SettingsWindow::SettingsWindow(SettingsEnvironment environment, QWidget* parent)
    : QWidget(parent), m_env(std::move(environment))
{
    setWindowTitle(QStringLiteral("Settings"));
    setObjectName(QStringLiteral("settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget(this);
    m_tabs->setDocumentMode(true);
    m_tabs->setUsesScrollButtons(false);
    layout->addWidget(m_tabs);

    if (!m_env.dialogs) {
        m_ownDialogs = std::make_unique<ui::MessageBoxDialogs>();
        m_env.dialogs = m_ownDialogs.get();
    }
    m_permissions = new PermissionStates(m_env.permissions, this);
    const QColor tint = ui::inkColor(palette(), ui::Ink::secondary);
    for (SettingsPage page : allPages) {
        QWidget* content = nullptr;
        if (page == SettingsPage::general && m_env.diagnostics) {
            m_general = new SettingsGeneralPage(m_env.dashboard, m_env.updater, *m_env.diagnostics);
            content = m_general;
        } else if (page == SettingsPage::account && m_env.account) {
            m_account = new SettingsAccountPage(*m_env.account, *m_env.dialogs, m_env.browser);
            content = m_account;
        } else if (page == SettingsPage::transcription && m_env.orchestrator && m_env.mcp) {
            m_transcription =
                new SettingsTranscriptionPage(*m_env.orchestrator, *m_env.mcp, *m_permissions, m_env.speechModels);
            content = m_transcription;
        } else if (page == SettingsPage::summaries && m_env.orchestrator && m_env.summaryModel && m_env.defaults) {
            m_summaries = new SettingsSummariesPage(*m_env.orchestrator, *m_env.summaryModel, *m_env.defaults,
                                                    *m_env.dialogs, SettingsSummariesPage::Options{});
            content = m_summaries;
        } else if (page == SettingsPage::mcp && m_env.mcp) {
            m_mcp = new SettingsMCPPage(*m_env.mcp, *m_env.dialogs, m_env.connector);
            content = m_mcp;
        } else if (page == SettingsPage::info) {
            InfoPageEnvironment info{m_env.dashboard};
            info.setup = m_env.setup;
            info.isSignedIn = m_env.isSignedIn;
            info.openSetupWindow = m_env.openSetupWindow;
            info.versionLabel = versionLabel();
            info.isDevBuild = isDevBuild();
            info.author = QString::fromUtf8(BuildInfo::author);
            info.contact = QString::fromUtf8(BuildInfo::contact);
            info.changelog = ui::ChangelogSection::loadAll();
            info.animation = m_env.resizeDuration;
            m_info = new SettingsInfoPage(std::move(info));
            content = m_info;
        } else {
            content = new QWidget;
        }
        content->setAccessibleName(tabTitle(page));
        QScrollArea* area = scrolling(content, m_tabs);
        area->setObjectName(ui::rawValue(page));
        const QPixmap symbol = ui::symbolPixmap(tabSymbol(page), tint, 16, devicePixelRatioF());
        m_tabs->addTab(area, QIcon(symbol), tabTitle(page));
    }

    m_resize = new QPropertyAnimation(this, "pageHeight", this);
    m_resize->setEasingCurve(QEasingCurve::InOutQuad);

    // Choosing a tab writes the page; the state's change (from here or from openSettings) moves the tab.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0 && index < int(allPages.size()))
            m_env.dashboard.setSettingsPage(allPages[size_t(index)]);
    });
    connect(&m_env.dashboard, &ui::DashboardState::settingsPageChanged, this, &SettingsWindow::followPage);

    auto* general = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this);
    connect(general, &QShortcut::activated, this,
            [this] { m_env.dashboard.openSettings(ui::SettingsPage::general); });

    m_tabs->setCurrentIndex(int(m_env.dashboard.settingsPage()));
    m_targetHeight = heightFor(m_env.dashboard.settingsPage());
    setPageHeight(m_targetHeight);
}

SettingsWindow::~SettingsWindow() = default;

QScrollArea* SettingsWindow::tab(SettingsPage page) const
{
    return qobject_cast<QScrollArea*>(m_tabs->widget(int(page)));
}

QWidget* SettingsWindow::page(SettingsPage page) const
{
    QScrollArea* area = tab(page);
    return area ? area->widget() : nullptr;
}

void SettingsWindow::setPageHeight(int height)
{
    // A screen lower than the page: the page scrolls in the room there is.
    const QSize room = ui::roomFor(*this);
    // Every tab's title whole: a user's larger font widens the window rather than cutting the last tabs.
    const QSize size(std::max(windowWidth, m_tabs->tabBar()->sizeHint().width()), height);
    setFixedSize(room.isEmpty() ? size : size.boundedTo(room));
}

void SettingsWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The tab bar has taken the new font or style by now (children hear of it first).
    if (m_tabs && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
        setPageHeight(height());
}

void SettingsWindow::followPage()
{
    const SettingsPage page = m_env.dashboard.settingsPage();
    if (m_tabs->currentIndex() != int(page))
        m_tabs->setCurrentIndex(int(page));
    const int target = heightFor(page);
    if (target == m_targetHeight)
        return;
    m_targetHeight = target;
    m_resize->stop();
    if (m_env.resizeDuration.count() <= 0 || !isVisible()) {
        setPageHeight(target);
        return;
    }
    m_resize->setDuration(int(m_env.resizeDuration.count()));
    m_resize->setStartValue(height());
    m_resize->setEndValue(target);
    m_resize->start();
}

} // namespace nalto::ui
