#pragma once
// The day in the Today page's side column, and the user's own action items. TodaySummary shows a
// heading, the day's tally and the action items of all of today's calls; TodayActions lists action
// items (with the meeting of each where several meetings mix) and opens the meeting an item came
// from. More than six items show five and a "N more" toggle. Main thread.

#include "nalto/calendar/today_agenda.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QWidget>

#include <vector>

class QLabel;

namespace nalto::ui {

class DashboardState;
class ElidedLabel;
class LinkButton;

// One action item as a button the width of its column: the text, and the meeting line when asked.
class ActionEntry : public QAbstractButton {
    Q_OBJECT
public:
    ActionEntry(const TodayAgenda::Action& action, bool showsMeeting, QWidget* parent = nullptr);
    // Empty without a meeting line.
    QString meetingLine() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ElidedLabel* m_meeting = nullptr;
};

class TodayActions : public QWidget {
    Q_OBJECT
public:
    // Every list starts collapsed.
    TodayActions(DashboardState& dashboard, std::vector<TodayAgenda::Action> actions, bool showsMeeting,
                 QWidget* parent = nullptr);

    // The entries shown now, in order.
    QList<ActionEntry*> shownEntries() const;
    // "2 more" or "Show Less"; empty when the list has no toggle.
    QString toggleText() const;
    void toggle();

private:
    void refresh();

    DashboardState& m_dashboard;
    std::vector<TodayAgenda::Action> m_actions;
    QList<ActionEntry*> m_entries;
    LinkButton* m_toggle = nullptr;
    bool m_expanded = false;
};

class TodaySummary : public QScrollArea {
    Q_OBJECT
public:
    TodaySummary(DashboardState& dashboard, const std::vector<TodayAgenda::Item>& items,
                 const std::vector<TodayAgenda::Action>& dayActions, QWidget* parent = nullptr);

    QString heading() const;
    // Empty when there is no tally line.
    QString tally() const;
    // None without action items.
    TodayActions* actions() const { return m_actions; }

private:
    QLabel* m_heading;
    QLabel* m_tally = nullptr;
    TodayActions* m_actions = nullptr;
};

// A section header of the Today views ("From today's calls"): caption font, secondary ink, announced
// as a heading.
QLabel* sectionHeader(const QString& text, QWidget* parent);

} // namespace nalto::ui
