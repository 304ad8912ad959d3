#pragma once

class QWindow;

// Windows without title text. Qt puts the application's name into the window manager's
// title (_NET_WM_NAME on X11) when a window's own title is empty; this clears it there
// too, so no title text shows anywhere.
namespace WindowTitle {

// Sets an empty title and, on X11, empties _NET_WM_NAME as well as WM_NAME. The window
// is created if it does not exist yet.
void clear(QWindow* window);

} // namespace WindowTitle
