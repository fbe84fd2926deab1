#include "nalto/ui/settings/whats_new_sheet.h"

#include "nalto/ui/settings/whats_new.h"

#include <QPushButton>

namespace nalto::ui {
namespace {

QPushButton* accessoryButton()
{
    auto* button = new QPushButton(QStringLiteral("Full Changelog"));
    button->setAutoDefault(false);
    return button;
}

} // namespace

WhatsNewSheet::WhatsNewSheet(const ui::WhatsNewRange& range, ui::DashboardState& dashboard,
                             const std::vector<ui::ChangelogSection>& changelog, const ChangelogLook& look,
                             QWidget* parent)
    : SheetLayout(QStringLiteral("What's New in Nalto"), WhatsNew::subtitle(range, look.versionLabel),
                  new ChangelogView(WhatsNew::sections(changelog, range.from, range.to, look.isDevBuild), look, false),
                  parent, accessoryButton()),
      m_range(range), m_dashboard(dashboard)
{
    setObjectName(QStringLiteral("whatsNew"));
    setFixedSize(sheetSize);
    m_view = qobject_cast<ChangelogView*>(content());
    m_view->setAccessibleName(QStringLiteral("What's New"));
    m_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_fullChangelog = qobject_cast<QPushButton*>(accessory());
    connect(m_fullChangelog, &QPushButton::clicked, this, &WhatsNewSheet::openFullChangelog);
}

void WhatsNewSheet::openFullChangelog()
{
    done(QDialog::Accepted);
    m_dashboard.setChangelogExpanded(true);
    m_dashboard.openSettings(ui::SettingsPage::info);
}

} // namespace nalto::ui
