#pragma once
// The question whether the app may read the user's calendars. It is a window of its own that blocks
// nothing: whoever asked waits for the answer while the app goes on (recording, processing, quitting).
// Without a display nobody can be asked, and the question fails at once. Ending the app, or letting go
// of the question, while it is open answers nothing, so the user's choice is never made up for them.
// Main thread only.

#include "nalto/calendar/calendar_service.h"

#include <functional>
#include <memory>
#include <vector>

class QMessageBox;

class CalendarQuestion {
public:
    // `canShow`: whether there is a display to show the question on (WindowRouter::hasDisplay()).
    explicit CalendarQuestion(bool canShow);
    ~CalendarQuestion();
    CalendarQuestion(const CalendarQuestion&) = delete;
    CalendarQuestion& operator=(const CalendarQuestion&) = delete;

    // Shows the question and calls `answer` once the user picked; a second call while it is open
    // raises the open question and answers both.
    void ask(std::function<void(CalendarService::AccessReply)> answer);
    // The open question's window; none while nothing is asked.
    QMessageBox* window() const { return m_box.get(); }

private:
    void finish(bool yes);

    bool m_canShow;
    std::unique_ptr<QMessageBox> m_box;
    std::vector<std::function<void(CalendarService::AccessReply)>> m_waiting;
};
