#include "platform/appearance/x11_display.h"

#include <QByteArray>
#include <QGuiApplication>

#include <cstdlib>
#include <string>
#include <unordered_map>

namespace platform::appearance {

xcb_connection_t* x11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    // An atom lasts as long as the server: each name is asked for once on Qt's connection, which lasts
    // as long as the app.
    static std::unordered_map<std::string, xcb_atom_t> known;
    if (connection == x11Connection())
        if (const auto found = known.find(name); found != known.end())
            return found->second;
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t found = reply->atom;
    std::free(reply);
    if (connection == x11Connection() && found != XCB_ATOM_NONE)
        known.emplace(name, found);
    return found;
}

} // namespace platform::appearance
