#include "nalto/ui/tray/tray_item.h"

#include "nalto/sessions/orchestrator/session_controls.h"
#include "platform/appearance/pointer_grab.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace nalto::ui {

namespace {

QString themeName(const QString& imageName)
{
    // The installed hicolor names of the three pictures.
    if (imageName == QLatin1String("OwlOpen"))
        return QStringLiteral("app.nalto-owl-open");
    if (imageName == QLatin1String("OwlSquint"))
        return QStringLiteral("app.nalto-owl-squint");
    return QStringLiteral("app.nalto-owl-closed");
}

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

TrayItem::TrayItem(SessionControls& controls, platform::clock::Clock& clock, MenuBarView& panel,
                   std::function<void()> openDashboard, std::function<void()> quit, Options options, QObject* parent)
    : QObject(parent), m_controls(controls), m_panel(panel), m_openDashboard(std::move(openDashboard)),
      m_quit(std::move(quit)), m_options(std::move(options)), m_icon(clock, m_options.draw),
      m_item(QStringLiteral("nalto"), m_options.bus)
{
    m_item.setTitle(QStringLiteral("Nalto"));
    m_item.setToolTip(QStringLiteral("Nalto"), QString());
    connect(&m_controls, &SessionControls::changed, this, [this] {
        refreshMood();
        refreshMenu();
    });
    connect(&m_icon, &MenuBarIcon::imageChanged, this, &TrayItem::refreshIcon);
    connect(&m_item, &platform::tray::StatusNotifierItem::activated, this, [this](QPoint at) {
        togglePanel(at.isNull() || onWayland() ? std::nullopt : std::optional<QPoint>(at));
    });
    connect(&m_item.menu(), &platform::tray::DBusMenu::activated, this, &TrayItem::activate);
    connect(&m_item, &platform::tray::StatusNotifierItem::availableChanged, this, [this] { updateFallback(); });
    connect(&m_item, &platform::tray::StatusNotifierItem::watcherRunsChanged, this, [this] { updateFallback(); });
    connect(&m_item, &platform::tray::StatusNotifierItem::iconServed, this, &TrayItem::noteIconShown);
    m_inputRetry.setInterval(inputRetry);
    connect(&m_inputRetry, &QTimer::timeout, this, &TrayItem::takeInputWhenFree);
    m_panel.installEventFilter(this);
    refreshMood();
    refreshIcon();
    refreshMenu();
}

TrayItem::~TrayItem() = default;

void TrayItem::start(std::function<void()> onFirstShown)
{
    m_onFirstShown = std::move(onFirstShown);
    m_item.start();
    updateFallback();
}

bool TrayItem::hasTray() const
{
    return m_item.available() || (m_fallback && m_fallback->isVisible());
}

void TrayItem::updateFallback()
{
    // The StatusNotifierItem wins; the XEmbed icon stands in while no watcher with a host runs. It is
    // made only while no watcher runs at all: where one runs, Qt's tray icon would be a second
    // StatusNotifierItem of this process (under a bus name of the same form as ours), shown beside the
    // item until it heard of the host. One made earlier stays until the item shows.
    const bool wantFallback = !m_item.available() && (m_fallback || !m_item.watcherRuns())
                              && m_options.xembedAvailable && m_options.xembedAvailable();
    if (wantFallback && !m_fallback) {
        m_fallback = std::make_unique<QSystemTrayIcon>();
        m_fallbackMenu = new QMenu();
        connect(m_fallback.get(), &QObject::destroyed, m_fallbackMenu, &QObject::deleteLater);
        m_fallback->setContextMenu(m_fallbackMenu);
        m_fallback->setToolTip(QStringLiteral("Nalto"));
        connect(m_fallback.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                togglePanel(m_fallback->geometry().isValid()
                                ? std::optional<QPoint>(m_fallback->geometry().bottomLeft())
                                : std::nullopt);
        });
        refreshIcon();
        refreshMenu();
        m_fallback->show();
        // The tray has the picture as soon as the icon shows.
        QMetaObject::invokeMethod(this, &TrayItem::noteIconShown, Qt::QueuedConnection);
    } else if (!wantFallback && m_fallback) {
        m_fallback.reset();
        m_fallbackMenu = nullptr;
    }
    const bool tray = hasTray();
    if (tray && m_onFirstShown) {
        auto once = std::move(m_onFirstShown);
        m_onFirstShown = {};
        once();
    }
    if (tray != m_hadTray) {
        m_hadTray = tray;
        emit hasTrayChanged(tray);
    }
}

void TrayItem::noteIconShown()
{
    if (!std::exchange(m_iconShown, true))
        emit iconShown();
}

void TrayItem::refreshMood()
{
    m_icon.setMood(owlMood(m_controls.phase(), m_controls.processingQueue().empty()));
}

void TrayItem::refreshIcon()
{
    QList<QImage> pictures;
    for (int size : iconSizes)
        pictures.append(m_icon.image(size));
    m_item.setIcon(themeName(m_icon.imageName()), pictures);
    if (m_fallback) {
        QIcon icon;
        for (const QImage& picture : std::as_const(pictures))
            icon.addPixmap(QPixmap::fromImage(picture));
        m_fallback->setIcon(icon);
    }
}

void TrayItem::refreshMenu()
{
    using platform::tray::MenuEntry;
    const RecordingPhase& phase = m_controls.phase();
    std::vector<MenuEntry> entries{{openEntry, QStringLiteral("Open Nalto")}, {firstDivider, {}, true, true}};
    if (!phase.isRecording()) {
        entries.push_back({startEntry, QStringLiteral("Start Transcribing")});
    } else {
        if (m_controls.isPaused())
            entries.push_back({resumeEntry, QStringLiteral("Resume Transcribing")});
        else
            entries.push_back({pauseEntry, QStringLiteral("Pause Transcribing")});
        entries.push_back({stopEntry, QStringLiteral("Stop Transcribing")});
    }
    entries.push_back({secondDivider, {}, true, true});
    entries.push_back({quitEntry, QStringLiteral("Quit")});

    if (m_fallbackMenu) {
        m_fallbackMenu->clear();
        for (const MenuEntry& entry : entries) {
            if (entry.separator) {
                m_fallbackMenu->addSeparator();
                continue;
            }
            const int id = entry.id;
            m_fallbackMenu->addAction(entry.label, this, [this, id] { activate(id); });
        }
    }
    m_item.menu().setEntries(std::move(entries));
}

void TrayItem::activate(int entry)
{
    switch (entry) {
    case openEntry:
        m_panel.dismiss();
        if (m_openDashboard)
            m_openDashboard();
        break;
    case startEntry:
        m_controls.startRecording();
        break;
    case pauseEntry:
        m_controls.pause();
        break;
    case resumeEntry:
        m_controls.resume();
        break;
    case stopEntry:
        m_controls.stopRecording();
        break;
    case quitEntry:
        if (m_quit)
            m_quit();
        break;
    default:
        break;
    }
}

QPoint TrayItem::panelPosition(QPoint at, QSize panel, QRect screen)
{
    QPoint top(at.x() - panel.width() / 2, at.y() + 4);
    // A tray at the bottom of the screen: the panel opens above the point.
    if (top.y() + panel.height() > screen.bottom())
        top.setY(at.y() - panel.height() - 4);
    top.setX(std::clamp(top.x(), screen.left(), std::max(screen.left(), screen.right() - panel.width() + 1)));
    top.setY(std::clamp(top.y(), screen.top(), std::max(screen.top(), screen.bottom() - panel.height() + 1)));
    return top;
}

void TrayItem::togglePanel(std::optional<QPoint> at)
{
    if (m_panel.isVisible()) {
        m_panel.dismiss();
        return;
    }
    if (at) {
        // X11: a popup at the tray's point, closing by itself when the user clicks elsewhere.
        m_panel.setWindowFlags(Qt::Popup);
        m_panel.refresh();
        m_panel.adjustSize();
        QScreen* screen = QGuiApplication::screenAt(*at);
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        m_panel.move(panelPosition(*at, m_panel.size(), screen ? screen->availableGeometry() : QRect()));
    } else {
        // Wayland or no point: a frameless window the compositor places; it closes on losing the focus.
        m_panel.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    }
    m_panel.show();
    m_panel.raise();
    m_panel.activateWindow();
    if (at) {
        m_inputTriesLeft = inputTries;
        takeInputWhenFree();
    }
}

void TrayItem::takeInputWhenFree()
{
    // Tray hosts open the panel as the button goes down and hold the pointer until it comes up, so the
    // popup's own grab fails, and a popup without the pointer never hears a click elsewhere: it stayed
    // open, and the next click on the owl only closed it. The panel takes the pointer and the keyboard
    // as soon as the host lets go (Qt's grab says it succeeded either way: the pointer is asked first).
    m_inputRetry.stop();
    QWindow* window = m_panel.windowHandle();
    if (!m_panel.isVisible() || !window || !(m_panel.windowFlags() & Qt::Popup))
        return;
    if (platform::appearance::pointerFree(*window)) {
        window->setKeyboardGrabEnabled(true);
        window->setMouseGrabEnabled(true);
        m_inputTaken = true;
        return;
    }
    if (--m_inputTriesLeft > 0)
        m_inputRetry.start();
}

bool TrayItem::eventFilter(QObject* watched, QEvent* event)
{
    // The grabs taken here are given back with the panel (the popup gives back only its own).
    if (watched == &m_panel && event->type() == QEvent::Hide) {
        m_inputRetry.stop();
        if (std::exchange(m_inputTaken, false))
            if (QWindow* window = m_panel.windowHandle()) {
                window->setMouseGrabEnabled(false);
                window->setKeyboardGrabEnabled(false);
            }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace nalto::ui
