#include "platform/screencapture/screen_capture.h"

#include "platform/screencapture/portal_screen_cast.h"

#include <xcb/composite.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <QByteArray>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace platform::screencapture {

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// A reply, or none when the request failed; the error is dropped here so that it never piles up in
// the connection's event queue.
template <typename T>
Reply<T> held(T* reply, xcb_generic_error_t* error)
{
    std::free(error);
    return Reply<T>(reply, &std::free);
}

#define NALTO_XCB_REPLY(connection, request, cookie)                                                  \
    [&] {                                                                                            \
        xcb_generic_error_t* error_ = nullptr;                                                       \
        auto* reply_ = request##_reply(connection, cookie, &error_);                                  \
        return held(reply_, error_);                                                                 \
    }()

Error failure(Error::Kind kind)
{
    switch (kind) {
    case Error::Kind::listFailed:
        return {kind, QStringLiteral("The list of windows could not be read from the display.")};
    case Error::Kind::windowGone:
        return {kind, QStringLiteral("The window closed before it could be captured.")};
    case Error::Kind::captureFailed:
        break;
    }
    return {Error::Kind::captureFailed, QStringLiteral("The display gave no image of the window.")};
}

enum AtomName { clientList, wmPid, netWmName, utf8String, wmState, wmStateHidden, compositorSelection, atomCount };

class X11ScreenCapture final : public ScreenCapture {
public:
    explicit X11ScreenCapture(xcb_connection_t* connection, int screenNumber) : m_connection(connection)
    {
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        m_screen = screens.data;
        internAtoms(screenNumber);
        m_composite = queryComposite();
        m_shm = queryShm();
    }

    ~X11ScreenCapture() override
    {
        releaseShared();
        xcb_disconnect(m_connection);
    }

    X11ScreenCapture(const X11ScreenCapture&) = delete;
    X11ScreenCapture& operator=(const X11ScreenCapture&) = delete;

    brisko::Result<std::vector<Window>, Error> windows() override
    {
        const auto ids = topLevelWindows();
        if (!ids)
            return brisko::fail(failure(Error::Kind::listFailed));
        return describe(*ids);
    }

    brisko::Result<QImage, Error> capture(const Window& window, QSize size) override
    {
        if (size.width() < 1 || size.height() < 1)
            return brisko::fail(failure(Error::Kind::captureFailed));
        const xcb_window_t id = window.id;
        const auto attributesCookie = xcb_get_window_attributes(m_connection, id);
        const auto geometryCookie = xcb_get_geometry(m_connection, id);
        const auto originCookie = xcb_translate_coordinates(m_connection, id, m_screen->root, 0, 0);
        const auto attributes = NALTO_XCB_REPLY(m_connection, xcb_get_window_attributes, attributesCookie);
        const auto geometry = NALTO_XCB_REPLY(m_connection, xcb_get_geometry, geometryCookie);
        const auto origin = NALTO_XCB_REPLY(m_connection, xcb_translate_coordinates, originCookie);
        if (!attributes || !geometry || !origin)
            return brisko::fail(failure(Error::Kind::windowGone));
        if (attributes->map_state != XCB_MAP_STATE_VIEWABLE || geometry->width == 0 || geometry->height == 0)
            return brisko::fail(failure(Error::Kind::captureFailed));

        Source source{id, 0, 0, geometry->width, geometry->height, QRect(), geometry->depth, attributes->visual, 0};
        // The server keeps no pixels of a window beyond the screen's edges: those parts stay empty.
        const QRect onScreen(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        source.area = onScreen.intersected(QRect(0, 0, m_screen->width_in_pixels, m_screen->height_in_pixels))
                          .translated(-onScreen.topLeft());
        if (compositing())
            fromCompositedPixmap(source);
        if (source.area.isEmpty())
            return brisko::fail(failure(Error::Kind::captureFailed));
        QImage frame = readImage(source);
        if (source.pixmap != 0)
            xcb_free_pixmap(m_connection, source.pixmap);
        if (frame.isNull()) {
            // A window that closed while it was read is gone, not a failed read.
            const auto again = NALTO_XCB_REPLY(m_connection, xcb_get_geometry, xcb_get_geometry(m_connection, id));
            return brisko::fail(failure(again ? Error::Kind::captureFailed : Error::Kind::windowGone));
        }
        if (frame.size() != size)
            frame = frame.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return frame.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    }

private:
    // Where a frame's pixels are read: a drawable and the window's rectangle in it, and the part of
    // the window that can be read (in the window's coordinates).
    struct Source {
        xcb_drawable_t drawable;
        int x;
        int y;
        int width;
        int height;
        QRect area;
        std::uint8_t depth;
        xcb_visualid_t visual;
        xcb_pixmap_t pixmap; // to free once read; 0 when the window itself is read
    };

    void internAtoms(int screenNumber)
    {
        const std::array<QByteArray, atomCount> names{
            "_NET_CLIENT_LIST", "_NET_WM_PID", "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
            "_NET_WM_CM_S" + QByteArray::number(screenNumber)};
        std::array<xcb_intern_atom_cookie_t, atomCount> cookies{};
        for (size_t i = 0; i < names.size(); ++i)
            cookies[i] = xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(names[i].size()), names[i].data());
        for (size_t i = 0; i < names.size(); ++i) {
            const auto reply = NALTO_XCB_REPLY(m_connection, xcb_intern_atom, cookies[i]);
            m_atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        }
    }

    bool queryComposite()
    {
        const xcb_query_extension_reply_t* present = xcb_get_extension_data(m_connection, &xcb_composite_id);
        if (!present || !present->present)
            return false;
        const auto version =
            NALTO_XCB_REPLY(m_connection, xcb_composite_query_version, xcb_composite_query_version(m_connection, 0, 2));
        return version && (version->major_version > 0 || version->minor_version >= 2);
    }

    bool queryShm()
    {
        const xcb_query_extension_reply_t* present = xcb_get_extension_data(m_connection, &xcb_shm_id);
        if (!present || !present->present)
            return false;
        return bool(NALTO_XCB_REPLY(m_connection, xcb_shm_query_version, xcb_shm_query_version(m_connection)));
    }

    // Whether a compositing manager runs: it owns the screen's "_NET_WM_CM_S<n>" selection.
    bool compositing()
    {
        if (!m_composite || m_atoms[compositorSelection] == XCB_ATOM_NONE)
            return false;
        const auto owner = NALTO_XCB_REPLY(m_connection, xcb_get_selection_owner,
                                           xcb_get_selection_owner(m_connection, m_atoms[compositorSelection]));
        return owner && owner->owner != XCB_WINDOW_NONE;
    }

    // The window manager's client list; the root's children where no window manager keeps one.
    std::optional<std::vector<xcb_window_t>> topLevelWindows()
    {
        const auto list = NALTO_XCB_REPLY(
            m_connection, xcb_get_property,
            xcb_get_property(m_connection, 0, m_screen->root, m_atoms[clientList], XCB_ATOM_WINDOW, 0, 1 << 16));
        if (!list)
            return std::nullopt;
        if (list->type == XCB_ATOM_WINDOW && list->format == 32) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
            const int count = xcb_get_property_value_length(list.get()) / 4;
            return std::vector<xcb_window_t>(ids, ids + count);
        }
        const auto tree = NALTO_XCB_REPLY(m_connection, xcb_query_tree, xcb_query_tree(m_connection, m_screen->root));
        if (!tree)
            return std::nullopt;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        return std::vector<xcb_window_t>(children, children + xcb_query_tree_children_length(tree.get()));
    }

    xcb_get_property_cookie_t property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type, std::uint32_t words)
    {
        return xcb_get_property(m_connection, 0, window, name, type, 0, words);
    }

    // The windows on screen among `ids`, in their order; a window that closed meanwhile is left out.
    std::vector<Window> describe(const std::vector<xcb_window_t>& ids)
    {
        struct Cookies {
            xcb_get_window_attributes_cookie_t attributes;
            xcb_get_geometry_cookie_t geometry;
            xcb_translate_coordinates_cookie_t origin;
            xcb_get_property_cookie_t pid, netName, name, state;
        };
        // Every request goes out before the first answer is awaited: one round trip for the list.
        std::vector<Cookies> cookies;
        cookies.reserve(ids.size());
        for (const xcb_window_t id : ids)
            cookies.push_back({xcb_get_window_attributes(m_connection, id), xcb_get_geometry(m_connection, id),
                               xcb_translate_coordinates(m_connection, id, m_screen->root, 0, 0),
                               property(id, m_atoms[wmPid], XCB_ATOM_CARDINAL, 1),
                               property(id, m_atoms[netWmName], m_atoms[utf8String], 1024),
                               property(id, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 1024),
                               property(id, m_atoms[wmState], XCB_ATOM_ATOM, 64)});
        std::vector<Window> windows;
        for (size_t i = 0; i < ids.size(); ++i) {
            const Cookies& c = cookies[i];
            const auto attributes = NALTO_XCB_REPLY(m_connection, xcb_get_window_attributes, c.attributes);
            const auto geometry = NALTO_XCB_REPLY(m_connection, xcb_get_geometry, c.geometry);
            const auto origin = NALTO_XCB_REPLY(m_connection, xcb_translate_coordinates, c.origin);
            const auto pid = NALTO_XCB_REPLY(m_connection, xcb_get_property, c.pid);
            const auto netName = NALTO_XCB_REPLY(m_connection, xcb_get_property, c.netName);
            const auto name = NALTO_XCB_REPLY(m_connection, xcb_get_property, c.name);
            const auto state = NALTO_XCB_REPLY(m_connection, xcb_get_property, c.state);
            if (!attributes || !geometry || !origin || attributes->map_state != XCB_MAP_STATE_VIEWABLE
                || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY || hidden(state.get()))
                continue;
            Window window;
            window.id = ids[i];
            if (pid && pid->type == XCB_ATOM_CARDINAL && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4)
                window.pid = static_cast<int>(*static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get())));
            window.title = title(netName.get(), name.get());
            window.frame = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
            windows.push_back(std::move(window));
        }
        return windows;
    }

    bool hidden(const xcb_get_property_reply_t* state) const
    {
        if (!state || state->type != XCB_ATOM_ATOM || state->format != 32)
            return false;
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(state));
        const int count = xcb_get_property_value_length(state) / 4;
        return std::find(atoms, atoms + count, m_atoms[wmStateHidden]) != atoms + count;
    }

    std::optional<QString> title(const xcb_get_property_reply_t* netName, const xcb_get_property_reply_t* name) const
    {
        const auto text = [](const xcb_get_property_reply_t* reply) {
            return QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                              xcb_get_property_value_length(reply));
        };
        if (netName && netName->type == m_atoms[utf8String] && netName->format == 8)
            return QString::fromUtf8(text(netName));
        if (!name || name->type == XCB_ATOM_NONE || name->format != 8)
            return std::nullopt;
        // "STRING" is Latin-1; other encodings are read as UTF-8, which is what clients write today.
        return name->type == XCB_ATOM_STRING ? QString::fromLatin1(text(name)) : QString::fromUtf8(text(name));
    }

    // Reads from the off-screen pixmap of the window's top-level frame, where the compositing
    // manager keeps what the window shows even where others cover it. Unchanged when the frame is
    // not redirected.
    void fromCompositedPixmap(Source& source)
    {
        xcb_window_t top = source.drawable;
        for (;;) {
            const auto tree = NALTO_XCB_REPLY(m_connection, xcb_query_tree, xcb_query_tree(m_connection, top));
            if (!tree)
                return;
            if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
                break;
            top = tree->parent;
        }
        const auto topGeometry = NALTO_XCB_REPLY(m_connection, xcb_get_geometry, xcb_get_geometry(m_connection, top));
        const auto offset = NALTO_XCB_REPLY(m_connection, xcb_translate_coordinates,
                                            xcb_translate_coordinates(m_connection, source.drawable, top, 0, 0));
        if (!topGeometry || !offset)
            return;
        const xcb_pixmap_t pixmap = xcb_generate_id(m_connection);
        if (xcb_generic_error_t* error =
                xcb_request_check(m_connection, xcb_composite_name_window_pixmap_checked(m_connection, top, pixmap))) {
            std::free(error);
            return;
        }
        // The pixmap holds the frame with its border; the window lies inside both.
        source.drawable = pixmap;
        source.pixmap = pixmap;
        source.x = offset->dst_x + topGeometry->border_width;
        source.y = offset->dst_y + topGeometry->border_width;
        source.depth = topGeometry->depth;
        source.area = QRect(0, 0, source.width, source.height); // the pixmap holds all of it
    }

    // Whether pixels of this depth arrive as 32-bit words 0xAARRGGBB (or 0x00RRGGBB) in the
    // client's byte order: what every true-colour X server of today sends.
    bool readable(const Source& source) const
    {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || (source.depth != 24 && source.depth != 32))
            return false;
        bool thirtyTwoBits = false;
        for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0; xcb_format_next(&formats))
            if (formats.data->depth == source.depth)
                thirtyTwoBits = formats.data->bits_per_pixel == 32 && formats.data->scanline_pad == 32;
        if (!thirtyTwoBits)
            return false;
        for (auto depths = xcb_screen_allowed_depths_iterator(m_screen); depths.rem > 0; xcb_depth_next(&depths))
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0; xcb_visualtype_next(&visuals))
                if (visuals.data->visual_id == source.visual)
                    return visuals.data->red_mask == 0xff0000 && visuals.data->green_mask == 0xff00
                           && visuals.data->blue_mask == 0xff;
        return false;
    }

    QImage readImage(const Source& source)
    {
        if (!readable(source))
            return {};
        const QRect& area = source.area;
        const size_t bytes = static_cast<size_t>(area.width()) * static_cast<size_t>(area.height()) * 4;
        QImage image(source.width, source.height, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return {};
        if (area.size() != image.size())
            image.fill(0);
        const auto x = static_cast<std::int16_t>(source.x + area.x());
        const auto y = static_cast<std::int16_t>(source.y + area.y());
        const auto width = static_cast<std::uint16_t>(area.width());
        const auto height = static_cast<std::uint16_t>(area.height());
        const std::uint8_t* pixels = nullptr;
        Reply<xcb_get_image_reply_t> plain(nullptr, &std::free);
        Reply<xcb_shm_get_image_reply_t> shared(nullptr, &std::free);
        if (m_shm && ensureShared(bytes)) {
            shared = NALTO_XCB_REPLY(m_connection, xcb_shm_get_image,
                                     xcb_shm_get_image(m_connection, source.drawable, x, y, width, height, ~0u,
                                                       XCB_IMAGE_FORMAT_Z_PIXMAP, m_shared.segment, 0));
            if (shared && shared->size >= bytes)
                pixels = m_shared.address;
        }
        if (!pixels) {
            plain = NALTO_XCB_REPLY(m_connection, xcb_get_image,
                                    xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, source.drawable, x, y, width,
                                                  height, ~0u));
            if (!plain || static_cast<size_t>(xcb_get_image_data_length(plain.get())) < bytes)
                return {};
            pixels = xcb_get_image_data(plain.get());
        }
        const size_t rowBytes = static_cast<size_t>(area.width()) * 4;
        for (int row = 0; row < area.height(); ++row) {
            auto* to = reinterpret_cast<std::uint32_t*>(image.scanLine(area.y() + row)) + area.x();
            std::memcpy(to, pixels + static_cast<size_t>(row) * rowBytes, rowBytes);
            // The fourth byte of a 24-bit pixel is padding: the pixel is opaque.
            if (source.depth == 24)
                for (int column = 0; column < area.width(); ++column)
                    to[column] |= 0xff000000u;
        }
        return image;
    }

    // One shared-memory segment, kept between captures and grown when a frame needs more.
    bool ensureShared(size_t bytes)
    {
        if (m_shared.address && m_shared.size >= bytes)
            return true;
        releaseShared();
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) {
            m_shm = false;
            return false;
        }
        void* address = shmat(id, nullptr, 0);
        const std::uint32_t segment = xcb_generate_id(m_connection);
        xcb_generic_error_t* error = address == reinterpret_cast<void*>(-1)
                                         ? nullptr
                                         : xcb_request_check(m_connection, xcb_shm_attach_checked(m_connection, segment,
                                                                                                  static_cast<std::uint32_t>(id), 0));
        // Marked for removal at once: it goes away when both sides have detached, even after a crash.
        shmctl(id, IPC_RMID, nullptr);
        if (address == reinterpret_cast<void*>(-1) || error) {
            std::free(error);
            if (address != reinterpret_cast<void*>(-1))
                shmdt(address);
            m_shm = false; // a server on another machine, or no shared memory here: plain reads
            return false;
        }
        m_shared = {segment, static_cast<std::uint8_t*>(address), bytes};
        return true;
    }

    void releaseShared()
    {
        if (!m_shared.address)
            return;
        xcb_shm_detach(m_connection, m_shared.segment);
        xcb_flush(m_connection);
        shmdt(m_shared.address);
        m_shared = {};
    }

    xcb_connection_t* m_connection;
    xcb_screen_t* m_screen = nullptr;
    std::array<xcb_atom_t, atomCount> m_atoms{};
    bool m_composite = false;
    bool m_shm = false;
    struct {
        std::uint32_t segment = 0;
        std::uint8_t* address = nullptr;
        size_t size = 0;
    } m_shared;
};

xcb_connection_t* connectToDisplay(int* screenNumber)
{
    xcb_connection_t* connection = xcb_connect(nullptr, screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return connection;
}

} // namespace

bool ScreenCapture::allowed()
{
    int screen = 0;
    xcb_connection_t* connection = connectToDisplay(&screen);
    if (!connection)
        return PortalScreenCast::kept() != nullptr;
    xcb_disconnect(connection);
    return true;
}

std::shared_ptr<ScreenCapture> ScreenCapture::open()
{
    int screen = 0;
    xcb_connection_t* connection = connectToDisplay(&screen);
    if (!connection)
        return nullptr;
    return std::make_shared<X11ScreenCapture>(connection, screen);
}

} // namespace platform::screencapture
