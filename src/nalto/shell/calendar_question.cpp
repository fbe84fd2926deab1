#include "nalto/shell/calendar_question.h"

#include <QMessageBox>

#include <utility>

CalendarQuestion::CalendarQuestion(bool canShow) : m_canShow(canShow) {}

CalendarQuestion::~CalendarQuestion()
{
    // Letting go of an open question answers nothing.
    if (m_box)
        QObject::disconnect(m_box.get(), &QMessageBox::finished, nullptr, nullptr);
}

void CalendarQuestion::ask(std::function<void(CalendarService::AccessReply)> answer)
{
    if (!m_canShow) {
        answer(brisko::fail(CalendarAccessError{
            QStringLiteral("There is no display to show the question on.")}));
        return;
    }
    m_waiting.push_back(std::move(answer));
    if (m_box) {
        m_box->raise();
        m_box->activateWindow();
        return;
    }
    m_box = std::make_unique<QMessageBox>(
        QMessageBox::Question, QStringLiteral("Calendars"),
        QStringLiteral("Allow Nalto to read your calendars? It uses them to name your meetings and to remind "
                       "you of calls."),
        QMessageBox::Yes | QMessageBox::No);
    // Closing the window is the same as No: a choice the user made.
    QObject::connect(m_box.get(), &QMessageBox::finished, m_box.get(), [this] {
        finish(m_box->standardButton(m_box->clickedButton()) == QMessageBox::Yes);
    });
    m_box->open();
}

void CalendarQuestion::finish(bool yes)
{
    // The window goes once its signal has been handled; the answer may ask again.
    m_box.release()->deleteLater();
    for (auto& waiting : std::exchange(m_waiting, {}))
        waiting(yes);
}
