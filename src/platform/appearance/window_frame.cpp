#include "platform/appearance/window_frame.h"
#include "platform/appearance/x11_display.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

namespace platform::appearance {
namespace {

const char* const extentsName = "_NET_FRAME_EXTENTS";

xcb_window_t rootOf(xcb_connection_t* connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// Whether the manager lists `name` among what it supports. The list stays as long as the manager runs,
// but another may take over: asked each time.
bool supported(xcb_connection_t* connection, const char* name)
{
    const xcb_atom_t wanted = atom(connection, name);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, rootOf(connection), atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 4096),
        nullptr);
    if (!reply)
        return false;
    bool found = false;
    if (reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
        found = std::find(atoms, atoms + count, wanted) != atoms + count;
    }
    std::free(reply);
    return found;
}

} // namespace

bool framesAnnounced()
{
    xcb_connection_t* connection = x11Connection();
    return connection && supported(connection, extentsName);
}

std::optional<QMargins> announcedFrame(QWindow& window)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window.handle())
        return std::nullopt;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, xcb_window_t(window.winId()), atom(connection, extentsName), XCB_ATOM_CARDINAL,
                         0, 4),
        nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<QMargins> margins;
    if (reply->type == XCB_ATOM_CARDINAL && reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
        // Left, right, top, bottom.
        const auto* sides = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        margins = QMargins(int(sides[0]), int(sides[2]), int(sides[1]), int(sides[3]));
    }
    std::free(reply);
    return margins;
}

std::optional<QRect> shownFrame(QWindow& window)
{
    const std::optional<QMargins> frame = announcedFrame(window);
    xcb_connection_t* connection = x11Connection();
    if (!frame || !connection)
        return std::nullopt;
    const auto id = xcb_window_t(window.winId());
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, id, rootOf(connection), 0, 0), nullptr);
    xcb_get_geometry_reply_t* size = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    std::optional<QRect> shown;
    if (at && size)
        shown = QRect(at->dst_x, at->dst_y, size->width, size->height).marginsAdded(*frame);
    std::free(at);
    std::free(size);
    return shown;
}

bool moveFrame(QWindow& window, const QPoint& at)
{
    xcb_connection_t* connection = x11Connection();
    const std::optional<QMargins> frame = announcedFrame(window);
    if (!connection || !frame)
        return false;
    const auto id = xcb_window_t(window.winId());
    // The manager reads a framed window's new place by the gravity in its size hints (ICCCM): static, the
    // place of the window's own area; north-west (also where none is given), that of the frame.
    uint32_t gravity = XCB_GRAVITY_NORTH_WEST;
    xcb_get_property_reply_t* hints = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18),
        nullptr);
    if (hints && hints->format == 32 && xcb_get_property_value_length(hints) >= int(18 * sizeof(uint32_t))) {
        const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(hints));
        constexpr uint32_t givesGravity = 1u << 9;
        if (values[0] & givesGravity)
            gravity = values[17];
    }
    std::free(hints);
    QPoint place = at;
    if (gravity == XCB_GRAVITY_STATIC)
        place += QPoint(frame->left(), frame->top());
    else if (gravity != XCB_GRAVITY_NORTH_WEST)
        return false;
    const int32_t values[] = {place.x(), place.y()};
    xcb_configure_window(connection, id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y,
                         reinterpret_cast<const uint32_t*>(values));
    xcb_flush(connection);
    return true;
}

// Sees the property's change among the events Qt reads, before Qt takes it in: the call back comes
// after the event, once Qt has.
class FrameWatch::Filter : public QAbstractNativeEventFilter {
public:
    Filter(QWindow& window, std::function<void()> announced)
        : m_window(&window), m_announced(std::move(announced))
    {
        if (xcb_connection_t* connection = x11Connection())
            m_extents = atom(connection, extentsName);
    }
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (m_extents == XCB_ATOM_NONE || eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (change->atom != m_extents || !m_window || !m_window->handle() ||
            change->window != xcb_window_t(m_window->winId()))
            return false;
        QMetaObject::invokeMethod(m_callbacks.get(), [this] { m_announced(); }, Qt::QueuedConnection);
        return false;
    }

private:
    QPointer<QWindow> m_window;
    std::function<void()> m_announced;
    xcb_atom_t m_extents = XCB_ATOM_NONE;
    // Owns the queued calls: they go with the watch.
    std::unique_ptr<QObject> m_callbacks = std::make_unique<QObject>();
};

FrameWatch::FrameWatch(QWindow& window, std::function<void()> announced)
    : m_filter(std::make_unique<Filter>(window, std::move(announced)))
{
    QCoreApplication::instance()->installNativeEventFilter(m_filter.get());
}

FrameWatch::~FrameWatch()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(m_filter.get());
}

} // namespace platform::appearance
