#include "nalto/ui/dashboard/sidebar_version_line.h"

#include "base/app_version.h"
#include "nalto/ui/state/pending_whats_new.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include <utility>

namespace nalto::ui {

namespace {

using ui::Ink;

// The accent dot before the update notice.
class Dot : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(6, 6);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ui::accentColor(palette()));
        painter.drawEllipse(rect());
    }
};

} // namespace

SidebarVersionLine::SidebarVersionLine(Environment environment, QWidget* parent)
    : QWidget(parent), m_env(std::move(environment)), m_pending(new ui::PendingWhatsNew(m_env.defaults, this))
{
    const QFont caption = ui::smallerFont(font(), 2);
    const QFont caption2 = ui::smallerFont(font(), 3);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Pending: the notice and its dismiss button, 6 px apart.
    m_pendingRow = new QWidget(this);
    auto* pending = new QHBoxLayout(m_pendingRow);
    pending->setContentsMargins(0, 0, 0, 0);
    pending->setSpacing(6);
    m_notice = new ui::RowButton(m_pendingRow);
    auto* face = new QHBoxLayout(m_notice);
    face->setContentsMargins(0, 0, 0, 0);
    face->setSpacing(5);
    face->addWidget(new Dot(m_notice), 0, Qt::AlignVCenter);
    m_noticeLabel = new QLabel(m_notice);
    m_noticeLabel->setTextFormat(Qt::PlainText);
    m_noticeLabel->setFont(caption);
    m_noticeLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette accent = m_noticeLabel->palette();
    accent.setColor(QPalette::WindowText, ui::accentColor(palette()));
    m_noticeLabel->setPalette(accent);
    face->addWidget(m_noticeLabel);
    m_notice->setToolTip(QStringLiteral("See what changed in this update"));
    connect(m_notice, &QAbstractButton::clicked, this,
            [this] { m_pending->open(m_env.dashboard, m_env.openWindow); });
    m_dismiss = new QToolButton(m_pendingRow);
    m_dismiss->setAutoRaise(true);
    const int xmark = QFontMetrics(caption2).height() - 2;
    m_dismiss->setIconSize(QSize(xmark, xmark));
    m_dismiss->setIcon(QIcon(ui::symbolPixmap(QStringLiteral("xmark"), ui::inkColor(palette(), Ink::tertiary),
                                                     xmark, devicePixelRatioF())));
    m_dismiss->setToolTip(QStringLiteral("Dismiss"));
    m_dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    connect(m_dismiss, &QToolButton::clicked, this, [this] { m_pending->dismiss(); });
    pending->addWidget(m_notice, 0, Qt::AlignVCenter);
    pending->addWidget(m_dismiss, 0, Qt::AlignVCenter);

    // Quiet: the version, leading to the changelog.
    m_version = new QToolButton(this);
    m_version->setAutoRaise(true);
    m_version->setFont(caption2);
    ui::setInk(m_version, Ink::tertiary);
    m_version->setToolTip(QStringLiteral("Show changelog"));
    m_version->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_version, &QToolButton::clicked, this, [this] {
        m_env.dashboard.setChangelogExpanded(true);
        m_env.dashboard.openSettings(ui::SettingsPage::info);
    });
    m_menu = new QMenu(m_version);
    m_thisVersion = m_menu->addAction(QStringLiteral("What's New in This Version"), this,
                                      [this] { m_env.dashboard.openWhatsNew(std::nullopt, m_env.openWindow); });
    connect(m_version, &QToolButton::customContextMenuRequested, this,
            [this](const QPoint& at) { m_menu->popup(m_version->mapToGlobal(at)); });

    layout->addStretch(1);
    layout->addWidget(m_pendingRow);
    layout->addWidget(m_version);
    layout->addStretch(1);

    connect(m_pending, &ui::PendingWhatsNew::changed, this, &SidebarVersionLine::refresh);
    refresh();
}

SidebarVersionLine::~SidebarVersionLine() = default;

void SidebarVersionLine::refresh()
{
    const std::optional<QString> pending = m_pending->version();
    const std::optional<QString> label = m_env.versionLabel ? m_env.versionLabel() : ::versionLabel();
    if (pending) {
        const QString text = QStringLiteral("Updated to %1 · What's New").arg(*pending);
        m_noticeLabel->setText(text);
        m_notice->setAccessibleName(text);
    } else if (label) {
        m_version->setText(QStringLiteral("v") + *label);
    }
    m_pendingRow->setVisible(pending.has_value());
    m_version->setVisible(!pending && label);
    if (parentWidget())
        setVisible(pending || label);
}

} // namespace nalto::ui
