/*
 * Puts the editor in an X11 window and keeps the core's display open as long as it lives; each
 * serve() handles events, passes on a new snapshot, then ticks the window.
 */
#include "EditorWindow.h"

namespace live {

EditorWindow::EditorWindow(vornelio::InstrumentCore& core) : core_(core), host_(core), editor_(host_) {}

std::unique_ptr<EditorWindow> EditorWindow::open(vornelio::InstrumentCore& core, const std::string& title,
                                                 const char* display) {
    std::unique_ptr<EditorWindow> window(new EditorWindow(core));
    window->window_ = vornelio::editor::X11Window::connect(window->editor_, display);
    if (!window->window_ || !window->window_->openTopLevel(title.c_str())) {
        // displayOpen_ is still false here, so the destructor does not close a display that was
        // never opened.
        return nullptr;
    }
    core.openDisplay();
    window->displayOpen_ = true;
    window->window_->show();
    return window;
}

EditorWindow::~EditorWindow() {
    window_.reset();
    if (displayOpen_) {
        core_.closeDisplay();
    }
}

void EditorWindow::serve() {
    window_->serve();
    if (core_.readDisplay(snapshot_)) {
        editor_.update(snapshot_);
    }
    window_->tick();
}

}  // namespace live
