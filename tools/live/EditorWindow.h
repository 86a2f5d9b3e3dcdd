// The editor in a window of its own, beside the terminal's controls: the same view as the plug-ins',
// fed by the core's display snapshots, its clicks and drags going to the core as the terminal's keys do.
// The main thread serves it between its looks at the keyboard; closing the window ends the session as
// `q` does.
#pragma once

#include <memory>
#include <string>

#include "editor/CoreHost.h"
#include "editor/Editor.h"
#include "editor/X11Window.h"
#include "instrument/DisplaySnapshot.h"
#include "instrument/InstrumentCore.h"

namespace live {

class EditorWindow {
public:
    // The window on `display` (null: $DISPLAY), shown, with `title`; null when the display cannot be
    // opened. The core's display stays open while the window lives.
    static std::unique_ptr<EditorWindow> open(vornelio::InstrumentCore& core, const std::string& title,
                                              const char* display = nullptr);
    ~EditorWindow();
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    // The connection's descriptor, readable when events wait.
    int fd() const noexcept { return window_->fd(); }
    // Handles what the window has received, reads the newest snapshot and redraws if anything changed.
    void serve();
    // The window manager closed the window.
    bool closed() const noexcept { return window_->closeRequested() || window_->window() == 0; }

private:
    explicit EditorWindow(vornelio::InstrumentCore& core);

    vornelio::InstrumentCore& core_;
    vornelio::editor::CoreHost host_;
    vornelio::editor::Editor editor_;
    std::unique_ptr<vornelio::editor::X11Window> window_;
    vornelio::DisplaySnapshot snapshot_;
    bool displayOpen_ = false;
};

}  // namespace live
