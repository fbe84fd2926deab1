#pragma once
// The setup's last two steps. The diagnostics step says in three lines what sharing means, with a link
// to the full account on the web site; its two answers stand in the setup's bar in place of
// "Continue": each stores the consent on the app's one diagnostics hub and finishes the step. A
// checkmark marks the answer the hub holds, whoever gave it. The step is the same in every build and
// under the policy; what the hub does with the answer there is its own business.
//
// The ready step closes the setup with three fixed notes on a card. Each time it comes on screen it
// reads the recording notice's switch and, while that is on, the notification service's state: the
// desktop's notifications have no permission to request, so nothing is ever asked. Main thread.

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class SessionOrchestrator;
class SetupState;

namespace brisko::diagnostics {
class Diagnostics;
}

namespace nalto::ui {

class StepLayout;

class DiagnosticsStep : public QWidget {
    Q_OBJECT
public:
    // Where "What's sent, exactly" leads: the privacy page's diagnostics section on the web site.
    static QString privacyURL();

    // `openUrl` opens a web link (none: the user's browser).
    explicit DiagnosticsStep(std::function<void(const QString&)> openUrl = {}, QWidget* parent = nullptr);

    StepLayout* layoutView() const { return m_layout; }
    QList<QLabel*> lines() const { return m_lines; }
    QPushButton* privacyLink() const { return m_link; }

private:
    StepLayout* m_layout = nullptr;
    QList<QLabel*> m_lines;
    QPushButton* m_link = nullptr;
};

// "Don't Send" and "Send Diagnostics", in that order; neither is the default nor has a shortcut.
class DiagnosticsAnswers : public QWidget {
    Q_OBJECT
public:
    // Both outlive the answers.
    DiagnosticsAnswers(SetupState& setup, brisko::diagnostics::Diagnostics& diagnostics, QWidget* parent = nullptr);

    QPushButton* declineButton() const { return m_decline; }
    QPushButton* grantButton() const { return m_grant; }
    // Whether the button carries the checkmark of the stored answer.
    static bool isMarked(const QPushButton* button);

private:
    void answer(bool granted);
    void update();

    SetupState& m_setup;
    brisko::diagnostics::Diagnostics& m_diagnostics;
    QPushButton* m_decline = nullptr;
    QPushButton* m_grant = nullptr;
};

class ReadyStep : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 460;
    static constexpr int cardRadius = 12;
    static constexpr int cardPadding = 18;

    // `notificationsDenied` asks the notification service's state (none: not asked).
    ReadyStep(SessionOrchestrator& orchestrator, std::function<bool()> notificationsDenied, QWidget* parent = nullptr);

    StepLayout* layoutView() const { return m_layout; }
    QWidget* card() const { return m_card; }

    // What the step does each time it comes on screen: reads the recording notice's switch and, while
    // it is on, the notification service's state. Nothing is requested: there is no permission.
    void askForNotificationsIfNeeded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    SessionOrchestrator& m_orchestrator;
    std::function<bool()> m_notificationsDenied;
    StepLayout* m_layout = nullptr;
    QWidget* m_card = nullptr;
};

} // namespace nalto::ui
