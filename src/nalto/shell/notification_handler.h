#pragma once
// The notices the shell itself posts and what a click on them does: the notice that a recording runs,
// which offers a message for the call's chat; its confirmation once the message is copied; and the
// remote connector's notices. The recording notice and its confirmation share one request identifier,
// so each replaces the one before on screen; every connector notice gets an identifier of its own and
// stays. Clicks on call reminders go to the call reminders, which answer them themselves. Main thread.

#include "platform/notifications/notification_center.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class NotificationHandler : public QObject {
    Q_OBJECT
public:
    static constexpr const char* recordingNoticeID = "recording-notice";
    static constexpr const char* recordingCategory = "recording-notice";
    static constexpr const char* copyAction = "copy-message";
    static constexpr const char* relayPrefix = "relay-";

    struct Environment {
        // Puts text on the clipboard; none: the application's clipboard. `activationToken` is the one
        // the click came with (empty without one).
        std::function<void(const QString& text, const QString& activationToken)> copy;
        // Opens the desktop's notification settings; none: the notifications pane of the permissions.
        std::function<void()> openSettings;
    };

    NotificationHandler(platform::notifications::NotificationCenter& center, Environment environment,
                        QObject* parent = nullptr);

    // What the user can paste into the call's chat: the same text the panel's "Copy Message" copies.
    static QString chatMessage();

    // Posts the recording notice: "Nalto started transcribing " and the app's name ("this call"
    // without one) for a recording that started by itself, "Nalto is transcribing" for one started by
    // hand. `done` gets none once the server took it, else the failure's sentence.
    void postRecordingNotice(bool automatic, const std::optional<QString>& appName,
                             std::function<void(std::optional<QString> error)> done = {});
    // Takes the recording notice (or its confirmation) off the screen.
    void removeRecordingNotice();
    // Puts the chat message on the clipboard and confirms it in place of the recording notice.
    void copyMessage(const QString& activationToken = {});
    // A notice of the remote connector; a failure is ignored.
    void postRelayNotice(const QString& text);
    // How the message is copied from now on. Wayland hands the clipboard only to a focused window: there
    // the menu-bar panel is opened with the click's activation token and copies once it has the focus.
    void setCopyHandler(std::function<void(const QString& text, const QString& activationToken)> copy)
    {
        m_env.copy = std::move(copy);
    }
    // No notification server is on the bus or can be started: the user sees no notices.
    bool notificationsDenied() const;
    void openNotificationSettings();

private:
    void route(const platform::notifications::Notice& notice, const QString& action, const QString& token);

    platform::notifications::NotificationCenter& m_center;
    Environment m_env;
};
