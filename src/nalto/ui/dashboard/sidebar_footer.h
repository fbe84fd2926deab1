#pragma once
// The foot of the dashboard's sidebar, under the meeting list: "Dictionary" (in the accent while the
// dictionary shows), "Settings" (the General page), and the version line. Main thread.

#include "nalto/ui/dashboard/sidebar_version_line.h"

#include <QWidget>

class QToolButton;

namespace nalto::ui {

class SidebarFooter : public QWidget {
    Q_OBJECT
public:
    explicit SidebarFooter(SidebarVersionLine::Environment environment, QWidget* parent = nullptr);
    ~SidebarFooter() override;

    QToolButton* dictionaryButton() const { return m_dictionary; }
    QToolButton* settingsButton() const { return m_settings; }
    SidebarVersionLine* versionLine() const { return m_versionLine; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshDictionary();

    ui::DashboardState& m_dashboard;
    QToolButton* m_dictionary = nullptr;
    QToolButton* m_settings = nullptr;
    SidebarVersionLine* m_versionLine = nullptr;
};

} // namespace nalto::ui
