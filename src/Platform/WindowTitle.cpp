/*
 * Gives a window an empty title through Qt and, when the platform is xcb, also rewrites the window
 * manager's name properties directly over the X connection. The X11 step runs only after the Qt
 * title is set.
 */
#include "Platform/WindowTitle.h"

#include <QGuiApplication>
#include <QWindow>

#if defined(ORVNE_HAS_XCB)
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#endif

namespace {

#if defined(ORVNE_HAS_XCB)
// Interns with only_if_exists set to 0, so the atom is created if it is absent. A failed request
// gives no reply and maps to XCB_ATOM_NONE, which the caller skips.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

void clearX11Title(QWindow* window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window->winId());
    // _NET_WM_NAME is replaced with zero bytes of UTF8_STRING, while _NET_WM_VISIBLE_NAME is
    // deleted outright. Both requests go out together at the single flush.
    for (const char* name : {"_NET_WM_NAME", "_NET_WM_VISIBLE_NAME"}) {
        const xcb_atom_t property = atom(connection, name);
        if (property == XCB_ATOM_NONE)
            continue;
        if (std::strcmp(name, "_NET_WM_NAME") == 0)
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, property,
                                atom(connection, "UTF8_STRING"), 8, 0, nullptr);
        else
            xcb_delete_property(connection, id, property);
    }
    xcb_flush(connection);
}
#endif

} // namespace

namespace WindowTitle {

void clear(QWindow* window) {
    if (!window)
        return;
    window->setTitle(QString());
#if defined(ORVNE_HAS_XCB)
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        clearX11Title(window);
#endif
}

} // namespace WindowTitle
