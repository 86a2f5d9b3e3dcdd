/*
 * Sets XlibDisplayIOError in the display's flags, keeping the other flags.
 */
#include "XlibBroken.h"

#include <X11/Xlibint.h>

namespace vornelio::editor {

void markBroken(Display* display) noexcept { display->flags = display->flags | XlibDisplayIOError; }

}  // namespace vornelio::editor
