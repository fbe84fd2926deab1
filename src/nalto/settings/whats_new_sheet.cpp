#include "nalto/settings/whats_new_sheet.h"

#include "nalto/dashboard/view_style.h"
#include "nalto/settings/whats_new.h"

#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace nalto::settings {
namespace {

QScrollArea* scrollingColumn(QWidget* column)
{
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setWidget(column);
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return area;
}

QPushButton* accessoryButton()
{
    auto* button = new QPushButton(QStringLiteral("Full Changelog"));
    button->setAutoDefault(false);
    return button;
}

} // namespace

WhatsNewSheet::WhatsNewSheet(const dashboard::WhatsNewRange& range, dashboard::DashboardState& dashboard,
                             const std::vector<dashboard::ChangelogSection>& changelog, const ChangelogLook& look,
                             QWidget* parent)
    : SheetLayout(QStringLiteral("What's New in Nalto"), WhatsNew::subtitle(range, look.versionLabel),
                  scrollingColumn(new QWidget), parent, accessoryButton()),
      m_range(range), m_dashboard(dashboard)
{
    setObjectName(QStringLiteral("whatsNew"));
    setFixedSize(sheetSize);
    m_scroll = qobject_cast<QScrollArea*>(content());
    m_fullChangelog = qobject_cast<QPushButton*>(accessory());
    connect(m_fullChangelog, &QPushButton::clicked, this, &WhatsNewSheet::openFullChangelog);

    QWidget* column = m_scroll->widget();
    column->setAccessibleName(QStringLiteral("What's New"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    const auto listed = WhatsNew::sections(changelog, range.from, range.to, look.isDevBuild);
    for (const auto& section : listed) {
        if (section.version != listed.front().version)
            layout->addWidget(dashboard::divider(column));
        auto* row = new ChangelogRow(section, look, column);
        m_rows.push_back(row);
        layout->addWidget(row);
    }
    layout->addStretch(1);
}

void WhatsNewSheet::openFullChangelog()
{
    done(QDialog::Accepted);
    m_dashboard.setChangelogExpanded(true);
    m_dashboard.openSettings(dashboard::SettingsPage::info);
}

} // namespace nalto::settings
