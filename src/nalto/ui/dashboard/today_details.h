#pragma once
// The details of one Today row: in full (attendees and the calendar notes, and when it stands in place
// of the list a "Today" back button), or compact under a caption ("Now", "Up next") with the title as
// a button that selects the row. Both show the time, status, "Join" and "Open Meeting", the user's own
// action items of the call, the previous recording of the same meeting and the day's action items when
// given. The pane keeps its notes, previous recording and "Show More" for one row; its owner makes a
// new pane for another row. Main thread.

#include "nalto/calendar/today_agenda.h"

#include <QDateTime>
#include <QScrollArea>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include <unicode/locid.h>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace platform::clock {
class Clock;
}

namespace nalto::ui {

class DashboardState;
class LinkButton;
class RecordingControl;
class TodayActions;

// The earlier recording of the same meeting, or none.
using LastTime = std::function<std::optional<AgendaSession>(const CalendarEvent&)>;

// The call's start and end as times of day joined by "–", or the recording's start alone.
QString timeRangeText(const TodayAgenda::Item& item, const icu::Locale& locale = icu::Locale::getDefault());
// "Weekly sync · 12 Dec · 45 min": the recording's event title, day and length, each when known.
QString previousRecordingLabel(const AgendaSession& session, const icu::Locale& locale = icu::Locale::getDefault());
// The notes as the pane shows them: the first 20,000 characters, as plain text, without web links.
QString detailsNotesText(const QString& rawNotes);
// Whether notes need "Show More": more than 4 non-empty lines or more than 240 characters.
bool notesNeedToggle(const QString& notes);

class TodayDetails : public QScrollArea {
    Q_OBJECT
public:
    struct Services {
        DashboardState& dashboard;
        RecordingControl& recorder;
        platform::clock::Clock& clock; // for "Join"
    };
    // A caption makes the compact form; `onBack`, when given, adds the back button and Escape.
    TodayDetails(Services services, const TodayAgenda::Item& item, const QDateTime& now, LastTime lastTime,
                 std::optional<QString> caption, std::vector<TodayAgenda::Action> dayActions,
                 std::function<void()> onBack, QWidget* parent = nullptr);

    // Draws the same row again with new values (a new minute, a changed row); its state stays.
    void setItem(const TodayAgenda::Item& item, const QDateTime& now, std::vector<TodayAgenda::Action> dayActions);
    QString itemID() const { return m_id; }

    // What the pane shows, for its owner and tests.
    QStringList sectionHeaders() const;
    QString titleText() const;
    bool titleIsButton() const { return m_titleButton != nullptr; }
    QString timeText() const;
    QString statusLine() const;
    bool showsBackButton() const { return m_back != nullptr; }
    bool showsJoinButton() const { return m_join != nullptr; }
    bool showsOpenMeetingButton() const { return m_openMeeting != nullptr; }
    QStringList attendeeLines() const { return m_attendeeLines; }
    QString notes() const { return m_notes; }
    // "Show More", "Show Less", or empty without the toggle.
    QString notesToggleText() const;
    // Empty without a previous recording.
    QString lastTimeLabel() const;
    TodayActions* dayActionsList() const { return m_dayActionList; }

    void pressTitle();
    void pressBack();
    void pressLastTime();
    void toggleNotes();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();
    void lookUpPrevious();
    void readNotes();

    Services m_services;
    QString m_id;
    TodayAgenda::Item m_item;
    QDateTime m_now;
    LastTime m_lastTime;
    std::optional<QString> m_caption;
    std::vector<TodayAgenda::Action> m_dayActions;
    std::function<void()> m_onBack;

    // The pane's own state.
    std::optional<AgendaSession> m_previous;
    bool m_notesRead = false;
    std::optional<QString> m_notesKey;
    QString m_notes;
    bool m_notesExpanded = false;

    // Parts of the drawn content (all owned by it).
    QStringList m_headers;
    QStringList m_attendeeLines;
    QPushButton* m_back = nullptr;
    QPushButton* m_titleButton = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_time = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_join = nullptr;
    QPushButton* m_openMeeting = nullptr;
    LinkButton* m_notesToggle = nullptr;
    LinkButton* m_lastTimeButton = nullptr;
    TodayActions* m_dayActionList = nullptr;
};

} // namespace nalto::ui
