/*
 * Drives an X server from a test over one connection that lives as long as the object. Calls that
 * change something on the server end in XSync, so a later step, even one made by another client,
 * finds the change in place. Pixels go the other way: a window's image is copied into a plain
 * vector, which can then be compared or written out without the server. Windows are looked up
 * afresh on each call, since other clients make and destroy them.
 */
#include "support/XScreen.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cairo.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace xtest {

// Both captures clip the rectangle on the right and at the bottom: with captures 10 pixels wide, x
// = 8 and w = 5 compare columns 8 and 9 only. Nothing clips on the left or at the top, so x and y
// must not be negative.
int Capture::differences(const Capture& other, int x, int y, int w, int h) const {
    int count = 0;
    for (int row = y; row < y + h && row < height && row < other.height; ++row) {
        for (int column = x; column < x + w && column < width && column < other.width; ++column) {
            count += at(column, row) != other.at(column, row) ? 1 : 0;
        }
    }
    return count;
}

bool Capture::writePng(const std::string& path) const {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        // The destination advances by cairo's stride in bytes, the source by `width` pixels. A
        // pixel needs no conversion, as RGB24 is also a native 32-bit word with red above green
        // above blue.
        std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride,
                    &pixels[static_cast<std::size_t>(y) * width], static_cast<std::size_t>(width) * 4);
    }
    // Cairo must be told that its memory was written directly, before it uses the surface again.
    cairo_surface_mark_dirty(surface);
    const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

namespace {

// A window of the program under test may go at any moment; asking about it then is no reason to end the
// test program, which Xlib's own handler would.
int ignoreError(Display*, XErrorEvent*) { return 0; }

}  // namespace

XScreen::XScreen(const std::string& display) {
    // The handler holds for the whole process, not just this connection, and stays after the
    // object is gone.
    XSetErrorHandler(ignoreError);
    display_ = XOpenDisplay(display.c_str());
    if (display_ == nullptr) {
        throw std::runtime_error("cannot open the display " + display);
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
        throw std::runtime_error("the X server has no XTest");
    }
}

XScreen::~XScreen() { XCloseDisplay(display_); }

Window XScreen::createFrame(int width, int height, const char* title) {
    const int screen = DefaultScreen(display_);
    Window frame = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, width, height, 0,
                                       BlackPixel(display_, screen), WhitePixel(display_, screen));
    XStoreName(display_, frame, title);
    XMapWindow(display_, frame);
    // Once the server has the frame, its id can be handed to code that uses another connection.
    XSync(display_, False);
    return frame;
}

Capture XScreen::capture(Window window) {
    XSync(display_, False);
    XWindowAttributes attributes;
    XGetWindowAttributes(display_, window, &attributes);
    Capture capture;
    capture.width = attributes.width;
    capture.height = attributes.height;
    // The window must be viewable and wholly on the screen. Otherwise the server answers with an
    // error, which the handler swallows, and the null image is what tells of it.
    XImage* image =
        XGetImage(display_, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr) {
        throw std::runtime_error("XGetImage gave nothing");
    }
    capture.pixels.resize(static_cast<std::size_t>(capture.width) * capture.height);
    for (int y = 0; y < capture.height; ++y) {
        for (int x = 0; x < capture.width; ++x) {
            capture.pixels[static_cast<std::size_t>(y) * capture.width + x] =
                static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
        }
    }
    XDestroyImage(image);
    return capture;
}

std::vector<Window> XScreen::children(Window window) {
    Window root = 0, parent = 0;
    Window* list = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;
    // A window that has gone gives an empty list, the same as a window without children.
    if (XQueryTree(display_, window, &root, &parent, &list, &count) != 0) {
        result.assign(list, list + count);
        XFree(list);
    }
    return result;
}

// Looks at the root's direct children only and compares the whole name; among equal names the
// lowest in the stacking order wins.
Window XScreen::findTopLevel(const std::string& name) {
    for (Window w : children(DefaultRootWindow(display_))) {
        char* windowName = nullptr;
        if (XFetchName(display_, w, &windowName) != 0 && windowName != nullptr) {
            const bool same = name == windowName;
            XFree(windowName);
            if (same) {
                return w;
            }
        }
    }
    return 0;
}

Window XScreen::waitForTopLevel(const std::string& name, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The first look comes before the clock is checked, so a timeout of 0 still finds a window
    // that is already up. One that exists but is not yet viewable is waited for like a missing
    // one.
    do {
        const Window found = findTopLevel(name);
        XWindowAttributes attributes{};
        if (found != 0 && XGetWindowAttributes(display_, found, &attributes) != 0 &&
            attributes.map_state == IsViewable) {
            return found;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return 0;
}

void XScreen::askToClose(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. That client
    // decides whether to close, and XSync does not wait for it to do so.
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
}

void XScreen::moveTo(Window window, int x, int y) {
    int rootX = 0, rootY = 0;
    Window child = 0;
    // XTest takes root coordinates: for a window whose corner is at (100, 50), the point (5, 7)
    // becomes (105, 57).
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display_, DefaultScreen(display_), rootX, rootY, CurrentTime);
    XSync(display_, False);
}

void XScreen::press(int button) {
    // The button acts wherever the pointer is, so moveTo comes first. XTest's last argument is a
    // delay, and CurrentTime is 0, meaning none.
    XTestFakeButtonEvent(display_, static_cast<unsigned int>(button), True, CurrentTime);
    XSync(display_, False);
}

void XScreen::release(int button) {
    XTestFakeButtonEvent(display_, static_cast<unsigned int>(button), False, CurrentTime);
    XSync(display_, False);
}

void XScreen::click(Window window, int x, int y) {
    moveTo(window, x, y);
    press();
    release();
}

void XScreen::shift(bool down) {
    // XTest wants a keycode, which depends on the server's keyboard mapping, so it is looked up
    // from the keysym.
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_Shift_L), down ? True : False, CurrentTime);
    XSync(display_, False);
}

}  // namespace xtest
