#pragma once
// The settings window's account page: one group, "Account". For a computer that is signed in it shows
// who the account is (name, e-mail address, the sign-in providers it uses), offers to add the provider
// it does not use yet, and signs this computer out or deletes the account, each after a question. For
// a computer that is not signed in, or while a move of the account here waits for an answer, it holds
// the sign-in view instead. Under either a red line tells the last failure and a secondary line the
// result of the last provider added.
//
// The page keeps no account state: every read and every action goes to the app's one AccountSession,
// and the page follows its signals. An action clears both lines at once and runs as a task that holds
// the page weakly, so a result that comes after the page closed touches nothing. Each showing of the
// page asks the account service for the profile once. While the session works the group is disabled;
// only the sign-in view's Cancel of a waiting browser step stays usable, as it does wherever that view
// is embedded. Main thread only.

#include "brisko/account/account_identity.h"
#include "brisko/account/account_results.h"
#include "brisko/account/account_texts.h"
#include "nalto/ui/kit/dialogs.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QFormLayout;
class QGroupBox;
class QLabel;
class QPushButton;

namespace brisko {
class AccountSession;
class DesktopWebAuthenticator;
} // namespace brisko

namespace nalto::ui {
class AccountSignInView;
}

namespace nalto::ui {

class SettingsAccountPage : public QWidget {
    Q_OBJECT
public:
    // What an account action ends with: a notice to show (none for nothing), or the failure.
    using ActionResult = brisko::Result<std::optional<QString>, brisko::AccountFailure>;
    // An account action, started on the session; it must not hold the page.
    using Action = std::function<QCoro::Task<ActionResult>(QPointer<brisko::AccountSession>)>;

    // `session` is the app's account session (the MCP hub's); `dialogs` asks the two questions;
    // `browser`, when given, is the authenticator whose waiting browser step the sign-in view offers to
    // cancel.
    SettingsAccountPage(brisko::AccountSession& session, ui::Dialogs& dialogs,
                        brisko::DesktopWebAuthenticator* browser = nullptr, QWidget* parent = nullptr);
    ~SettingsAccountPage() override;

    const std::optional<QString>& errorText() const { return m_errorText; }
    const std::optional<QString>& notice() const { return m_notice; }

    // The parts, for tests.
    QGroupBox* group() const { return m_group; }
    QFormLayout* form() const { return m_form; }
    ui::AccountSignInView* signInView() const { return m_signIn; }
    QLabel* nameValue() const { return m_name; }
    QLabel* emailValue() const { return m_email; }
    QLabel* providersValue() const { return m_providers; }
    QWidget* buttonRow() const { return m_buttons; }
    QPushButton* addButton(brisko::AccountProvider provider) const;
    QPushButton* signOutButton() const { return m_signOut; }
    QPushButton* deleteButton() const { return m_delete; }
    QLabel* errorLabel() const { return m_error; }
    QLabel* noticeLabel() const { return m_noticeLabel; }

    // The labels of the profile rows shown, in order ("Name", "Email", "Signed in with").
    QStringList shownRows() const;

    // What the buttons do.
    void addProvider(brisko::AccountProvider provider);
    void confirmSignOut();
    void confirmDeletion();
    // Clears the error and the notice, then starts `action` and returns; its failure becomes the error
    // line, the notice it ends with the notice line.
    void runAccountAction(Action action);

    // The providers the account can still add, in the providers' order: those none of the profile's
    // sign-ins uses (both without a profile).
    static QList<brisko::AccountProvider> unlinkedProviders(const std::optional<brisko::AccountAPI::Profile>& profile);
    // The sign-ins by the providers' names ("Apple", "Google"; any other text as stored), joined by ", ".
    static QString providerNames(const QList<brisko::AccountAPI::Identity>& identities);
    // The two questions. The deletion names the account web site's host.
    static ui::DialogText signOutText();
    static ui::DialogText deletionText(const QString& host);

protected:
    void showEvent(QShowEvent* event) override;

private:
    static QCoro::Task<> runTask(QPointer<SettingsAccountPage> page, QPointer<brisko::AccountSession> session,
                                 Action action);

    void setErrorText(std::optional<QString> text);
    void setNotice(std::optional<QString> text);
    void setRowShown(QWidget* field, bool shown);
    // Follows the session: the sign-in view or the signed-in block, the rows, the add buttons and the
    // disabled state.
    void update();

    QPointer<brisko::AccountSession> m_session;
    ui::Dialogs& m_dialogs;
    brisko::AccountTexts m_texts;
    std::optional<QString> m_errorText;
    std::optional<QString> m_notice;

    QGroupBox* m_group = nullptr;
    QFormLayout* m_form = nullptr;
    ui::AccountSignInView* m_signIn = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_email = nullptr;
    QLabel* m_providers = nullptr;
    QWidget* m_buttons = nullptr;
    QPushButton* m_addApple = nullptr;
    QPushButton* m_addGoogle = nullptr;
    QPushButton* m_signOut = nullptr;
    QPushButton* m_delete = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_noticeLabel = nullptr;
};

} // namespace nalto::ui
