// The editor's window on one platform, behind the plug-in's clap.gui: one implementation per platform
// (X11 on Linux, Win32 on Windows), chosen by the build; a build without one offers no editor. The window
// draws the editor it is given and feeds it the pointer; it knows nothing of the instrument. Every call
// runs on the host's main thread and none may block it.
#pragma once

#include <cstdint>
#include <memory>

#include "clap/ClapGui.h"

namespace vornelio::editor {
class Editor;
}

namespace vornelio {

// What a window calls on its owner (main thread).
class ClapGuiClient {
public:
    // Brings the editor up to date with the instrument (the latest display snapshot) before a paced
    // redraw, which then draws only if the editor says something changed.
    virtual void refreshEditor() noexcept = 0;

protected:
    ~ClapGuiClient() = default;
};

// The platform this build's windows are for.
struct ClapGuiPlatform {
    const char* api;  // clap::CLAP_WINDOW_API_X11 or _WIN32; null: this build has no editor window
    // The window needs the host's timer (to pace its redraws) and the host's watch of its descriptor
    // (fd(), onFd()): without clap.timer-support and clap.posix-fd-support the editor is not offered.
    // false: the window paces itself (a Win32 timer) and the host's message loop delivers its input.
    bool usesHostLoop;
};

class ClapGuiWindow {
public:
    static ClapGuiPlatform platform() noexcept;
    // A window for `editor`, neither parented nor shown; null when none can be made (no display to
    // connect to, no memory). Never throws.
    static std::unique_ptr<ClapGuiWindow> create(editor::Editor& editor, ClapGuiClient& client) noexcept;

    ClapGuiWindow() = default;
    ClapGuiWindow(const ClapGuiWindow&) = delete;
    ClapGuiWindow& operator=(const ClapGuiWindow&) = delete;
    // Closes the window and whatever it holds (its connection, its timer); the host's window stays.
    virtual ~ClapGuiWindow() = default;

    // The host's scale (1 at 96 dpi): the window is the editor's logical size times the scale.
    virtual bool setScale(double scale) noexcept = 0;
    // The window's size in physical pixels.
    virtual std::uint32_t width() const noexcept = 0;
    virtual std::uint32_t height() const noexcept = 0;
    // Embeds the window in the host's, of this platform's api; false for a window it cannot use.
    virtual bool setParent(const clap::clap_window_t& parent) noexcept = 0;
    virtual bool show() noexcept = 0;
    virtual bool hide() noexcept = 0;

    // Where the platform uses the host's loop (usesHostLoop): the descriptor the host watches for
    // reading, the call when it is readable (drains every pending event), and the paced redraw with its
    // period. Elsewhere they do nothing.
    virtual int fd() const noexcept { return -1; }
    virtual void onFd() noexcept {}
    static constexpr std::uint32_t kTimerPeriodMs = 25;  // 40 redraws a second at most
    virtual void onTimer() noexcept {}
};

}  // namespace vornelio
