#pragma once
// The "Calendar" card beside the speakers: the event the meeting is linked to (title, times,
// attendees, its link), or why there is none; and once the call ended, the Change menu that links the
// recording to another event around it, or to none. Candidates come from the coordinator, which also
// makes every change of link. Main thread.

#include "nalto/calendar/calendar_event.h"
#include "nalto/ui/kit/card.h"
#include "nalto/store/session_store.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QToolButton;
class MeetingEdits;

namespace nalto::ui {

// The event's start in the abbreviated date and short time, " – ", and its end as a short time.
QString eventTimeRange(const QDateTime& start, const QDateTime& end);
// Rich text of `text` with the matches of `highlight` on a yellow ground (30 % over `base`); every
// other character escaped.
QString highlightedHtml(const QString& text, const QString& highlight, const QColor& base);
// What a stored link shows: only http and https links open, labelled by their host; none otherwise.
struct EventLink {
    QUrl url;
    QString label;
};
std::optional<EventLink> eventLink(const QString& stored);

class CalendarCard : public Card {
    Q_OBJECT
public:
    CalendarCard(MeetingEdits* edits, QWidget* parent = nullptr);

    // The meeting shown; another meeting loads its candidates afresh.
    void setMeeting(const SessionStore::MeetingPtr& meeting);
    // The words to mark in the event title and the attendees (the settled search of a done meeting).
    void setHighlight(const QString& highlight);
    // Shows the stored link again (the page calls this on every change).
    void refresh();

    // --- For tests.
    const std::optional<std::vector<CalendarEvent>>& candidates() const { return m_candidates; }
    bool changedHere() const { return m_changedHere; }
    QToolButton* changeButton() const { return m_change; }
    QMenu* changeMenu() const { return m_menu; }
    QLabel* eventTitleLabel() const { return m_eventTitle; }
    QLabel* timeLabel() const { return m_time; }
    QLabel* attendeesLabel() const { return m_attendees; }
    QLabel* linkLabel() const { return m_link; }
    QLabel* noteLabel() const { return m_note; }
    QLabel* hintLabel() const { return m_hint; }

signals:
    // The candidates were loaded (or answered after the access question).
    void candidatesChanged();

private:
    bool gone() const;
    void load(bool asking);
    void fillMenu();
    void change(const std::optional<CalendarEvent>& event);
    void later(std::function<void()> step);

    MeetingEdits* m_edits = nullptr;
    SessionStore::MeetingPtr m_meeting;
    QString m_highlight;
    std::optional<std::vector<CalendarEvent>> m_candidates;
    bool m_changedHere = false;

    QLabel* m_eventTitle = nullptr;
    QLabel* m_time = nullptr;
    QLabel* m_attendees = nullptr;
    QLabel* m_link = nullptr;
    QLabel* m_note = nullptr;
    QLabel* m_hint = nullptr;
    QToolButton* m_change = nullptr;
    QMenu* m_menu = nullptr;
};

} // namespace nalto::ui
