// The test's own connection to an X server: windows for a host's frame, pixels read back from the screen
// (XGetImage), written as PNG, and the pointer moved and clicked through XTest as a user would.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace xtest {

// The pixels of a window as 0xRRGGBB, row by row.
struct Capture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    // Pixels that differ from `other` inside the rectangle (both captures of the same size).
    int differences(const Capture& other, int x, int y, int w, int h) const;
    // Writes the capture as a PNG file; false when it cannot.
    bool writePng(const std::string& path) const;
};

class XScreen {
public:
    // Opens `display` (throws std::runtime_error when it cannot) and checks that XTest is there.
    explicit XScreen(const std::string& display);
    ~XScreen();
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

    Display* display() const { return display_; }
    // A mapped top-level window at (0, 0), the frame a host gives its plug-in's editor.
    Window createFrame(int width, int height, const char* title = "host");
    // The pixels of `window` as the screen shows them, with the windows inside it.
    Capture capture(Window window);
    // The windows inside `window`, top-most last.
    std::vector<Window> children(Window window);
    // A top-level window by its name, or 0.
    Window findTopLevel(const std::string& name);
    // Waits up to `timeoutMs` for a top-level window of that name to be mapped; 0 when none came.
    Window waitForTopLevel(const std::string& name, int timeoutMs);
    // What a window manager sends when the user closes a top-level window (WM_DELETE_WINDOW).
    void askToClose(Window window);

    // The pointer through XTest, in `window`'s coordinates; each call waits until the server has done it.
    void moveTo(Window window, int x, int y);
    void press(int button = 1);
    void release(int button = 1);
    void click(Window window, int x, int y);
    // Shift held down through XTest while `shift` is true.
    void shift(bool down);

private:
    Display* display_ = nullptr;
};

}  // namespace xtest
