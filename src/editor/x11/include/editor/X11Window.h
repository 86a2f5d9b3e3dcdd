// The editor in an X11 window, drawn with cairo: a child embedded in a host's window (as the XEmbed
// convention has it), or a top-level window of its own. The window holds its own connection to the X
// server, so that it shares no Xlib state with its host; its owner watches fd() and calls serve() when
// it is readable, and calls tick() at its redraw pace after bringing the editor up to date.
//
// Threads: every call on one thread, the owner's (a plug-in host's main thread). None blocks on the
// server: events are read only when they are there, drawing is flushed, never synchronised; an X error
// on this connection (the host destroying its window first, say) is caught and never reaches the host's
// own error handler.
#pragma once

#include <cstdint>
#include <memory>

namespace vornelio::editor {

class Editor;

class X11Window {
public:
    // A connection to `displayName` (null: $DISPLAY) for a window that shows `editor`, which must outlive
    // it; null when the display cannot be opened or the memory not had. The window itself comes with
    // embed() or openTopLevel(). Never throws.
    static std::unique_ptr<X11Window> connect(Editor& editor, const char* displayName = nullptr) noexcept;
    // Destroys the window and closes the connection; the host's window stays.
    ~X11Window();
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    // The window as a child of the host's window `parent` (an XID), hidden until show(). False when
    // there is a window already or the parent does not exist.
    bool embed(unsigned long parent) noexcept;
    // The window as a top-level one with `title`, hidden until show(); closing it through the window
    // manager sets closeRequested().
    bool openTopLevel(const char* title) noexcept;
    unsigned long window() const noexcept { return window_; }

    // Scale 1 shows the editor at its logical size; the window's size follows at once. False for a scale
    // outside 0.5 to 4.
    bool setScale(double scale) noexcept;
    double scale() const noexcept { return scale_; }
    // The window's size in pixels.
    std::uint32_t width() const noexcept;
    std::uint32_t height() const noexcept;

    void show() noexcept;
    void hide() noexcept;
    bool visible() const noexcept { return visible_; }

    // The connection's file descriptor, for the owner's poll (readable when events wait).
    int fd() const noexcept;
    // Handles every event waiting on the connection: exposure, the pointer (press, drag, release,
    // double-click, the wheel, with Shift or Control) in the editor's logical coordinates, the window
    // manager's close. Returns at once when none waits.
    void serve() noexcept;
    // Draws the editor if it has changed or the window was exposed since the last drawing; otherwise
    // does nothing.
    void tick() noexcept;

    // The window manager asked to close the top-level window.
    bool closeRequested() const noexcept { return closeRequested_; }
    // How many times the window has been drawn, and X errors caught on this connection.
    std::uint64_t drawings() const noexcept { return drawings_; }
    std::uint32_t errors() const noexcept;

private:
    struct Connection;
    X11Window(Editor& editor, std::unique_ptr<Connection> connection) noexcept;
    bool createWindow(unsigned long parent, bool topLevel) noexcept;
    void handle(const void* event) noexcept;
    void draw() noexcept;
    void destroyWindow() noexcept;

    Editor& editor_;
    std::unique_ptr<Connection> connection_;
    unsigned long window_ = 0;
    double scale_ = 1.0;
    bool visible_ = false;
    bool exposed_ = false;
    bool closeRequested_ = false;
    std::uint64_t drawings_ = 0;
    // The last press of the first button, for telling a double-click: its time and place.
    unsigned long lastPressTime_ = 0;
    int lastPressX_ = 0;
    int lastPressY_ = 0;
    bool pressed_ = false;
};

}  // namespace vornelio::editor
