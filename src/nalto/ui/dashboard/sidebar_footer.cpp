#include "nalto/ui/dashboard/sidebar_footer.h"

#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"

#include <QEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace nalto::ui {

namespace {

QToolButton* footerButton(const QString& text, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setText(text);
    button->setToolTip(tip);
    return button;
}

// The button's label (text and symbol) in the colour.
void paint(QToolButton* button, const QString& symbol, const QColor& color)
{
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, color);
    button->setPalette(palette);
    const int size = button->fontMetrics().height();
    button->setIconSize(QSize(size, size));
    button->setIcon(QIcon(ui::symbolPixmap(symbol, color, size, button->devicePixelRatioF())));
}

} // namespace

SidebarFooter::SidebarFooter(SidebarVersionLine::Environment environment, QWidget* parent)
    : QWidget(parent), m_dashboard(environment.dashboard)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 8, 14, 8);
    layout->setSpacing(8);
    m_dictionary = footerButton(QStringLiteral("Dictionary"), QStringLiteral("Names and terms Nalto spells right"), this);
    connect(m_dictionary, &QToolButton::clicked, this,
            [this] { m_dashboard.navigation().setSelection(ui::Destination::dictionary()); });
    // Ctrl+, belongs to the app's settings command; the button carries no shortcut of its own.
    m_settings = footerButton(QStringLiteral("Settings"), QStringLiteral("Open Settings (Ctrl+,)"), this);
    connect(m_settings, &QToolButton::clicked, this,
            [this] { m_dashboard.openSettings(ui::SettingsPage::general); });
    m_versionLine = new SidebarVersionLine(std::move(environment), this);
    layout->addWidget(m_dictionary, 0, Qt::AlignLeading);
    layout->addWidget(m_settings, 0, Qt::AlignLeading);
    layout->addWidget(m_versionLine);
    connect(&m_dashboard.navigation(), &DashboardNavigation::selectionChanged, this, &SidebarFooter::refreshDictionary);
    refreshDictionary();
    paint(m_settings, QStringLiteral("gearshape"), ui::inkColor(palette(), ui::Ink::primary));
}

SidebarFooter::~SidebarFooter() = default;

void SidebarFooter::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_settings) {
        refreshDictionary();
        paint(m_settings, QStringLiteral("gearshape"), ui::inkColor(palette(), ui::Ink::primary));
    }
}

void SidebarFooter::refreshDictionary()
{
    const auto& selection = m_dashboard.navigation().selection();
    const bool showing = selection && selection->kind == ui::Destination::Kind::dictionary;
    paint(m_dictionary, QStringLiteral("character.book.closed"),
          showing ? ui::accentColor(palette()) : ui::inkColor(palette(), ui::Ink::primary));
}

} // namespace nalto::ui
