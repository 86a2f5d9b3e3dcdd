// Xlib's own mark of a broken connection, set from outside (its definition lives in Xlib's internal
// header, which defines macros that clash with the standard library's, so it has a file of its own).
#pragma once

#include <X11/Xlib.h>

namespace vornelio::editor {

// Marks `display` as Xlib marks a connection it has found broken: its calls on the display do nothing
// from then on, and XCloseDisplay frees it without talking to the server.
void markBroken(Display* display) noexcept;

}  // namespace vornelio::editor
