// What the Windows editor tests do as a host's window system would: a top-level window of the host's own,
// the message loop run for a while, and a window's pixels read back from the screen, with a BMP file of
// them to look at. Under Wine these need an X server; without one, windows cannot be made.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace wintest {

// Runs the thread's messages for `ms` milliseconds: timers, paints, posted input.
void pump(DWORD ms);

// Whether a test without a display must fail rather than skip (the Windows stage sets
// VORNELIO_WINE_DISPLAY_REQUIRED, since it starts an X server of its own).
bool displayRequired();

// The host's window: a plain, visible top-level window with a client area of the size given.
class ParentWindow {
public:
    ParentWindow(int width, int height);
    ~ParentWindow();
    ParentWindow(const ParentWindow&) = delete;
    ParentWindow& operator=(const ParentWindow&) = delete;
    HWND handle() const { return handle_; }
    // Destroys the window (and its children) now, as a host that closes its window first does.
    void close();

private:
    HWND handle_ = nullptr;
};

// A window's client area as it is on the screen, 0x00RRGGBB, row after row from the top.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * width + x] & 0xFFFFFF;
    }
    bool writeBmp(const std::string& path) const;
};

Picture capture(HWND window);

}  // namespace wintest
