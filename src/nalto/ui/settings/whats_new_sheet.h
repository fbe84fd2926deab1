#pragma once
// The What's New sheet (560 × 480): "What's New in Nalto" over the subtitle of its range, the
// changelog sections of the range in one scrolling view (a divider above every section but the
// first), and "Full Changelog" beside "Done". "Full Changelog" closes the sheet and opens the settings
// window on Info with the changelog list open. The dashboard window presents it for the dashboard
// state's `whatsNew`. Main thread.

#include "nalto/ui/kit/changelog_section.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/sheet_layout.h"
#include "nalto/ui/settings/changelog_row.h"

#include <QSize>

#include <vector>

class QPushButton;

namespace nalto::ui {

class WhatsNewSheet : public ui::SheetLayout {
    Q_OBJECT
public:
    static constexpr QSize sheetSize{560, 480};

    // `changelog` is the whole changelog in file order (ChangelogSection::loadAll() in the app); the
    // sheet lists what WhatsNew::sections() keeps of it for the range, "Unreleased" only in a
    // development build.
    WhatsNewSheet(const ui::WhatsNewRange& range, ui::DashboardState& dashboard,
                  const std::vector<ui::ChangelogSection>& changelog, const ChangelogLook& look,
                  QWidget* parent);

    const ui::WhatsNewRange& range() const { return m_range; }
    QPushButton* fullChangelogButton() const { return m_fullChangelog; }
    // The sections listed, in order.
    ChangelogView* changelogView() const { return m_view; }

    // Closes the sheet, marks the changelog open, and opens settings on Info.
    void openFullChangelog();

private:
    ui::WhatsNewRange m_range;
    ui::DashboardState& m_dashboard;
    QPushButton* m_fullChangelog = nullptr;
    ChangelogView* m_view = nullptr;
};

} // namespace nalto::ui
