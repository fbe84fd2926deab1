#include "nalto/shell/window_router.h"

#include "base/log.h"
#include "nalto/ui/kit/app_activation.h"

#include <QGuiApplication>
#include <QWindow>

namespace {

// Qt's Wayland plugin reads the token for the next activation from XDG_ACTIVATION_TOKEN, and its X11
// plugin the startup notification id from DESKTOP_STARTUP_ID; a token is good for one activation.
void handOverToken(const QByteArray& token)
{
    if (token.isEmpty())
        return;
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        qputenv("XDG_ACTIVATION_TOKEN", token);
    else
        qputenv("DESKTOP_STARTUP_ID", token);
}

} // namespace

WindowRouter::WindowRouter(QObject* parent) : QObject(parent) {}

bool WindowRouter::hasDisplay()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

WindowRouter::~WindowRouter()
{
    for (const QPointer<QWidget>& window : std::as_const(m_windows))
        delete window.data();
}

void WindowRouter::registerWindow(const QString& id, Factory make, nalto::ui::Opening opening)
{
    m_factories.insert(id, {std::move(make), opening});
}

QWidget* WindowRouter::window(const QString& id) const
{
    return m_windows.value(id).data();
}

bool WindowRouter::open(const QString& id)
{
    emit openRequested(id);
    const auto factory = m_factories.constFind(id);
    if (factory == m_factories.constEnd()) {
        qCInfo(Log::session(), "No %s window is there to open yet", qUtf8Printable(id));
        return false;
    }
    QPointer<QWidget>& window = m_windows[id];
    if (!window) {
        window = factory->make();
        if (!window) {
            qCWarning(Log::session(), "The %s window could not be made", qUtf8Printable(id));
            return false;
        }
        nalto::ui::keepOnScreen(*window, factory->opening, [this] { return this->window(QString::fromLatin1(dashboard)); });
    }
    handOverToken(std::exchange(m_token, {}));
    nalto::ui::bringForward(*window);
    return true;
}
