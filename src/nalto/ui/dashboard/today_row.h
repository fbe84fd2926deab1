#pragma once
// One row of the Today page's list: a call of the day or a recording of no call, with its start time,
// a bar in the colour of its state, its title and status line, and while the call can be joined the
// buttons "Join" and "Transcribe". A failed row's status line gives the failed meeting's reason, and
// "Retry" processes that meeting again (enabled while its audio is kept). To assistive technology the
// row is one element with its label and up to four named actions ("Join", "Transcribe", "Retry",
// "Open Meeting"). Main thread.

#include "nalto/calendar/today_agenda.h"

#include <QDateTime>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace platform::clock {
class Clock;
}

namespace nalto::ui {

class ElidedLabel;
class RecordingControl;

class TodayRow : public QWidget {
    Q_OBJECT
public:
    // `clock` answers the real time when "Join" is pressed; the row is drawn for the `now` it is given.
    TodayRow(RecordingControl& recorder, platform::clock::Clock& clock, QWidget* parent = nullptr);

    // The item drawn for `now`; a selected row shows no accent background.
    void setItem(const TodayAgenda::Item& item, const QDateTime& now, bool isSelected);
    const TodayAgenda::Item& item() const { return m_item; }
    // Opens the item's first recording ("Open Meeting"); the page supplies it.
    void setOpen(std::function<void()> open) { m_open = std::move(open); }

    bool showsJoinButton() const;
    bool showsTranscribeButton() const;
    bool showsRetryButton() const;
    QPushButton* retryButton() const { return m_retry; }
    QString statusLine() const;
    // The accent background of the next call while it is not the selected row.
    bool isHighlighted() const;
    QString accessibleLabel() const;
    // The named actions offered now, in order.
    QStringList accessibleActionNames() const;

    // Opens the join link when the call can still be joined by the real clock.
    void join();
    // Asks the recorder for a manual start.
    void transcribe();
    // Asks the recorder to process the failed meeting again, by its identifier.
    void retry();
    void openMeeting();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    RecordingControl& m_recorder;
    platform::clock::Clock& m_clock;
    TodayAgenda::Item m_item;
    QDateTime m_now;
    bool m_selected = false;
    std::function<void()> m_open;

    QLabel* m_time;
    QWidget* m_bar;
    ElidedLabel* m_title;
    ElidedLabel* m_status;
    QPushButton* m_join;
    QPushButton* m_transcribe;
    QPushButton* m_retry;
};

} // namespace nalto::ui
