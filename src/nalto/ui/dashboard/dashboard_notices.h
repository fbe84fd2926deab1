#pragma once
// The dashboard's two message views: the signed-out state that stands in for the Today page while the
// store holds no meeting and nobody is signed in, and the notice area above the detail, which shows a
// banner while the last start of a recording failed (for any reason but a missing account), with the
// system settings that help and "Dismiss". Main thread.

#include "nalto/model/recording_phase.h"
#include "nalto/system/permission_help.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class SessionControls;

namespace brisko {
class AccountSession;
class DesktopWebAuthenticator;
}
namespace nalto::ui {
class Banner;
}

namespace nalto::ui {

// The banner of a failed start: its symbol, and the settings button with the settings it opens.
struct StartFailureNotice {
    QString systemImage;
    std::optional<QString> settingsTitle;
    std::optional<PermissionHelp> settings;

    bool operator==(const StartFailureNotice&) const = default;
};

// None while nothing failed, and for a start that failed for lack of an account.
std::optional<StartFailureNotice> startFailureNotice(const RecordingPhase& phase);

class StartFailureArea : public QWidget {
    Q_OBJECT
public:
    StartFailureArea(SessionControls& controls, std::function<void(PermissionHelp)> openSettings,
                     QWidget* parent = nullptr);

    // True exactly while a banner shows.
    bool hasNotice() const { return m_banner != nullptr; }
    ui::Banner* banner() const { return m_banner; }

signals:
    void hasNoticeChanged();

private:
    void refresh();

    SessionControls& m_controls;
    std::function<void(PermissionHelp)> m_openSettings;
    std::optional<RecordingPhase> m_shown;
    ui::Banner* m_banner = nullptr;
};

class SignedOutView : public QWidget {
    Q_OBJECT
public:
    struct Services {
        // The account signed in place, and the browser step it waits on; none: only the setup signs in.
        brisko::AccountSession* account = nullptr;
        brisko::DesktopWebAuthenticator* browser = nullptr;
        // An invitation waiting for a sign-in: the setup window signs in instead.
        std::function<std::optional<QUrl>()> pendingInvite;
        // Puts the setup window on its sign-in step (unless it is there already), opens it and brings
        // the app to the front.
        std::function<void()> openSignIn;
    };
    explicit SignedOutView(Services services, QWidget* parent = nullptr);

    QString text() const;
    // The "Sign In…" button offered with a pending invitation; null when the sign-in is in place.
    QPushButton* signInButton() const { return m_signInButton; }
    QWidget* inPlaceSignIn() const { return m_inPlace; }

    // Offers the control the pending invitation calls for.
    void refresh();

private:
    Services m_services;
    QWidget* m_actions = nullptr;
    QPushButton* m_signInButton = nullptr;
    QWidget* m_inPlace = nullptr;
};

} // namespace nalto::ui
