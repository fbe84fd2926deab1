#pragma once
// The app's notices on the desktop, through the freedesktop notification server
// (org.freedesktop.Notifications on the session bus). A notice carries the app's own request
// identifier, category and user info; none of these travel through the server: the center keeps
// them in the process, keyed by the id the server gave, so a click can be trusted as far as the
// process trusts itself. The delivered notices are those this process posted whose
// NotificationClosed has not come; a new run knows none, and actions on ids this process did not
// post are ignored. Answers are taken only from the current owner of the server's name. A notice
// posted with the identifier of one still on screen replaces it there (the server's replaces_id);
// notices with other identifiers stay side by side.
// Main thread only; every call to the server is asynchronous.

#include "platform/bus/bus.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace platform::notifications {

struct NoticeAction {
    QString key;   // "default" is a click on the notice itself
    QString title;
};

struct Notice {
    QString identifier; // the app's request identifier; never shown
    QString category;
    QString title;
    QString body;
    std::vector<NoticeAction> actions;
    QVariantMap userInfo;
};

class NotificationCenter : public QObject {
    Q_OBJECT
public:
    static constexpr const char* serviceName = "org.freedesktop.Notifications";

    // The app's name and its desktop entry (without ".desktop") go with every notice.
    NotificationCenter(QString appName, QString desktopEntry, const platform::bus::Bus& bus = platform::bus::Bus::session(),
                       QObject* parent = nullptr);
    // Closes every notice this process still has on screen.
    ~NotificationCenter() override;

    // Shows the notice at once, with the server's default expiry. `done` gets none when the server
    // took it, else the error's sentence (no server, a refusal).
    void add(const Notice& notice, std::function<void(std::optional<QString> error)> done);
    // The notices this process posted that are still on screen.
    std::vector<Notice> delivered() const;
    // Takes the notices with these identifiers off the screen (those still being posted are not
    // known yet and stay).
    void remove(const QStringList& identifiers);
    // Takes every notice of this process off the screen (at quit).
    void removeAll();

    // Whether a notification server is on the bus now, or the bus can start one.
    bool serverAvailable() const;

signals:
    // The user chose `action` on a notice this process posted ("default": the notice itself). A server
    // that hands out activation tokens sends one first: it lets the app bring a window forward (empty
    // when none came).
    void responded(const platform::notifications::Notice& notice, const QString& action,
                   const QString& activationToken);

private slots:
    void handleActionInvoked(uint id, const QString& action);
    void handleNotificationClosed(uint id, uint reason);
    void handleActivationToken(uint id, const QString& token);

private:
    void close(uint id);

    QString m_appName;
    QString m_desktopEntry;
    QDBusConnection m_bus;
    std::map<uint, Notice> m_shown; // by the server's id
    std::map<uint, QString> m_tokens; // activation tokens awaiting their action, by the server's id
};

} // namespace platform::notifications

Q_DECLARE_METATYPE(platform::notifications::Notice)
