#pragma once
// The one way code that is no window opens one of the app's windows: by its identifier ("dashboard",
// "setup", "settings"). Each window's owner registers how to make it; opening makes the window on
// first use and brings it forward with the sheets open over it (`nalto::ui::bringForward`),
// carrying the activation token a launcher handed over when there is one; a window it made stays wholly
// on its screen (`nalto::ui::keepOnScreen`). A window registered to open centred opens over the
// dashboard while that is shown, else in the middle of the screen the user is at. An identifier nothing
// has registered is logged and opens nothing. Main thread only.

#include "nalto/ui/kit/window_placement.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class WindowRouter : public QObject {
    Q_OBJECT
public:
    static constexpr const char* dashboard = "dashboard";
    static constexpr const char* setup = "setup";
    static constexpr const char* settings = "settings";

    // Makes the window; the router keeps it (and makes it again once it was deleted).
    using Factory = std::function<QWidget*()>;

    explicit WindowRouter(QObject* parent = nullptr);
    ~WindowRouter() override;

    void registerWindow(const QString& id, Factory make,
                        nalto::ui::Opening opening = nalto::ui::Opening::byWindowManager);
    bool isRegistered(const QString& id) const { return m_factories.contains(id); }

    // Creates or raises the window and brings the app to the front; false when no window was shown
    // (nothing registered for `id`, or its window could not be made).
    bool open(const QString& id);
    // False when the app draws off screen (started without a display) or on no screen at all: nobody
    // sees a window then.
    static bool hasDisplay();
    // The window made for `id`, none before the first open.
    QWidget* window(const QString& id) const;

    // The launcher's token for bringing a window forward (XDG_ACTIVATION_TOKEN on Wayland,
    // DESKTOP_STARTUP_ID on X11); the next open uses it once.
    void setActivationToken(const QByteArray& token) { m_token = token; }
    QByteArray pendingActivationToken() const { return m_token; }

signals:
    // Every request, also one for a window nothing has registered yet.
    void openRequested(const QString& id);

private:
    struct Registration {
        Factory make;
        nalto::ui::Opening opening;
    };
    QHash<QString, Registration> m_factories;
    QHash<QString, QPointer<QWidget>> m_windows;
    QByteArray m_token;
};
