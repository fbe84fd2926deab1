#pragma once
// The one-time hint at the top of the user's first finished meeting: how naming a speaker works and
// where the summary goes (its second sentence follows the summaries setting while it shows), with
// "Dismiss". A lightbulb and the two lines on a faint rounded fill. Whether it shows, and what
// dismissing it stores, is the page's business. Main thread.

#include <QFrame>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class SessionOrchestrator;

namespace nalto::ui {

class FirstMeetingTip : public QFrame {
    Q_OBJECT
public:
    // `orchestrator` may be null: summaries then count as off. `dismiss` runs on "Dismiss".
    FirstMeetingTip(SessionOrchestrator* orchestrator, std::function<void()> dismiss, QWidget* parent = nullptr);

    // The second sentence for the summaries setting.
    static QString detailText(bool summariesEnabled);

    QLabel* headlineLabel() const { return m_headline; }
    QLabel* detailLabel() const { return m_detail; }
    QPushButton* dismissButton() const { return m_dismiss; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    SessionOrchestrator* m_orchestrator = nullptr;
    std::function<void()> m_onDismiss;
    QLabel* m_headline = nullptr;
    QLabel* m_detail = nullptr;
    QPushButton* m_dismiss = nullptr;
};

} // namespace nalto::ui
