#pragma once
// The app's sign-in block, embedded by the dashboard's sign-in card, the settings window's account page
// and the sign-in step of the first-run setup: a button per sign-in provider under an optional caption,
// and, while the account is active on another computer, the prompt that offers to move it here. Under
// them the last failure in red and the last notice in the secondary ink.
//
// The view keeps no account state: it shows what the one AccountSession says, so every embedding
// screen shows the same prompt. The block is disabled while any account operation runs (also one
// started elsewhere, such as a sign-out from the settings window); only the Cancel of a browser step
// that waits stays usable. A sign-in or move runs as a task that holds the view weakly: a result that
// comes after the embedding screen closed touches nothing. Main thread only.

#include "brisko/account/account_identity.h"
#include "brisko/account/account_results.h"
#include "brisko/account/account_texts.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace brisko {
class AccountSession;
class DesktopWebAuthenticator;
} // namespace brisko

namespace nalto::ui {

class AccountSignInView : public QWidget {
    Q_OBJECT
public:
    // `session` is the app's account session (the MCP hub's). `browser`, when given, is the desktop
    // authenticator whose waiting browser step the view offers to cancel. `caption`, when given (even
    // empty), stands above the provider buttons. `onSignedIn` runs after a sign-in or a move ends with
    // this computer signed in.
    AccountSignInView(brisko::AccountSession& session, brisko::DesktopWebAuthenticator* browser,
                      std::optional<QString> caption, std::function<void()> onSignedIn, QWidget* parent = nullptr);
    ~AccountSignInView() override;

    const std::optional<QString>& errorText() const { return m_errorText; }
    const std::optional<QString>& notice() const { return m_notice; }

    // The parts, for the embedding screens' layouts and for tests.
    QLabel* captionLabel() const { return m_caption; } // null without a caption
    QPushButton* providerButton(brisko::AccountProvider provider) const;
    QWidget* block() const { return m_block; }
    QWidget* movePrompt() const { return m_prompt; }
    QWidget* providerRow() const { return m_providers; }
    QLabel* promptTitle() const { return m_promptTitle; }
    QLabel* promptMessage() const { return m_promptMessage; }
    QPushButton* moveButton() const { return m_move; }
    QPushButton* cancelMoveButton() const { return m_cancelMove; }
    QLabel* errorLabel() const { return m_error; }
    QLabel* noticeLabel() const { return m_noticeLabel; }
    QWidget* browserWait() const { return m_browserWait; }
    QPushButton* browserCancelButton() const { return m_browserCancel; }

    // What the buttons do.
    void signIn(brisko::AccountProvider provider);
    void confirmMove();
    void cancelMove();

    // "Moved to this computer." for no dropped request, else "Moved. <n> waiting requests for the other
    // computer were discarded." (the plural for every count).
    static QString movedNotice(int discarded);

private:
    // The tasks of the actions. They hold the view and the session weakly and touch neither once gone.
    static QCoro::Task<> signInTask(QPointer<AccountSignInView> view, QPointer<brisko::AccountSession> session,
                                    brisko::AccountProvider provider);
    static QCoro::Task<> moveTask(QPointer<AccountSignInView> view, QPointer<brisko::AccountSession> session);

    // Clears the error and the notice before an action's work starts.
    void startAction();
    void failed(const brisko::AccountFailure& failure);
    void setErrorText(std::optional<QString> text);
    void setNotice(std::optional<QString> text);
    // Follows the session: the prompt or the buttons, and the disabled state.
    void update();
    void updateBrowserWait();

    QPointer<brisko::AccountSession> m_session;
    QPointer<brisko::DesktopWebAuthenticator> m_browser;
    brisko::AccountTexts m_texts;
    std::function<void()> m_onSignedIn;
    std::optional<QString> m_errorText;
    std::optional<QString> m_notice;

    QWidget* m_block = nullptr;
    QWidget* m_prompt = nullptr;
    QLabel* m_promptTitle = nullptr;
    QLabel* m_promptMessage = nullptr;
    QPushButton* m_cancelMove = nullptr;
    QPushButton* m_move = nullptr;
    QWidget* m_providers = nullptr;
    QLabel* m_caption = nullptr;
    QPushButton* m_apple = nullptr;
    QPushButton* m_google = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_noticeLabel = nullptr;
    QWidget* m_browserWait = nullptr;
    QPushButton* m_browserCancel = nullptr;
};

} // namespace nalto::ui
