#include "editor/X11Window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "editor/CairoCanvas.h"
#include "editor/Editor.h"

namespace vornelio::editor {

// The connection and what lives on it.
struct X11Window::Connection {
    Display* display = nullptr;
    cairo_surface_t* surface = nullptr;  // the window's, while there is one
    std::uint32_t errors = 0;
    Atom xembedInfo = None;
    Atom wmProtocols = None;
    Atom wmDelete = None;

    Connection() noexcept;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

namespace {

// Two presses of the first button this close in time (ms) and place (pixels) make a double-click.
constexpr unsigned long kDoubleClickTime = 400;
constexpr int kDoubleClickDistance = 4;

constexpr long kEventMask =
    ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask;

// XEmbed: the protocol version and the flag of _XEMBED_INFO that asks the embedder to map the window.
constexpr long kXEmbedVersion = 0;
constexpr long kXEmbedMapped = 1 << 0;

constexpr double kMinScale = 0.5;
constexpr double kMaxScale = 4.0;

// ---- X errors ----
// Xlib reports errors through one handler for the whole process, and its default handler ends the
// process. While this code talks to its connections a handler of its own is in place: it counts the
// errors of the editors' connections and hands any other display's to the handler it replaced.

// Each open connection and its error count. The owners' thread.
struct Registered {
    Display* display;
    std::uint32_t* errors;
};

std::vector<Registered>& connections() {
    static std::vector<Registered> all;
    return all;
}

XErrorHandler replacedHandler = nullptr;

int trapError(Display* display, XErrorEvent* event) {
    for (const Registered& connection : connections()) {
        if (connection.display == display) {
            ++*connection.errors;
            return 0;
        }
    }
    return replacedHandler != nullptr ? replacedHandler(display, event) : 0;
}

// For as long as it lives, X errors of the editors' connections are caught.
class ErrorTrap {
public:
    ErrorTrap() noexcept {
        XErrorHandler previous = XSetErrorHandler(trapError);
        if (previous != trapError) {
            replacedHandler = previous;
            installed_ = true;
        }
    }
    ~ErrorTrap() {
        if (installed_) {
            XSetErrorHandler(replacedHandler);
        }
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

private:
    bool installed_ = false;
};

Modifiers modifiersOf(unsigned int state) {
    Modifiers modifiers;
    modifiers.shift = (state & ShiftMask) != 0;
    modifiers.control = (state & ControlMask) != 0;
    return modifiers;
}

std::uint32_t physical(double logical, double scale) {
    return static_cast<std::uint32_t>(std::lround(logical * scale));
}

}  // namespace

X11Window::Connection::Connection() noexcept = default;

X11Window::Connection::~Connection() {
    auto& all = connections();
    all.erase(
        std::remove_if(all.begin(), all.end(), [this](const Registered& r) { return r.display == display; }),
        all.end());
    if (display != nullptr) {
        XCloseDisplay(display);
    }
}

std::unique_ptr<X11Window> X11Window::connect(Editor& editor, const char* displayName) noexcept {
    try {
        auto connection = std::make_unique<Connection>();
        connection->display = XOpenDisplay(displayName);
        if (connection->display == nullptr) {
            return nullptr;
        }
        connections().push_back({connection->display, &connection->errors});
        ErrorTrap trap;
        Display* display = connection->display;
        connection->xembedInfo = XInternAtom(display, "_XEMBED_INFO", False);
        connection->wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
        connection->wmDelete = XInternAtom(display, "WM_DELETE_WINDOW", False);
        return std::unique_ptr<X11Window>(new X11Window(editor, std::move(connection)));
    } catch (...) {
        return nullptr;
    }
}

X11Window::X11Window(Editor& editor, std::unique_ptr<Connection> connection) noexcept
    : editor_(editor), connection_(std::move(connection)) {}

X11Window::~X11Window() {
    ErrorTrap trap;
    destroyWindow();
    // Whatever the server still says about this connection's requests arrives now, to the trap.
    XSync(connection_->display, False);
}

std::uint32_t X11Window::width() const noexcept { return physical(kLogicalWidth, scale_); }
std::uint32_t X11Window::height() const noexcept { return physical(kLogicalHeight, scale_); }
int X11Window::fd() const noexcept { return ConnectionNumber(connection_->display); }
std::uint32_t X11Window::errors() const noexcept { return connection_->errors; }

bool X11Window::embed(unsigned long parent) noexcept { return createWindow(parent, false); }

bool X11Window::openTopLevel(const char* title) noexcept {
    Display* display = connection_->display;
    if (!createWindow(RootWindow(display, DefaultScreen(display)), true)) {
        return false;
    }
    ErrorTrap trap;
    XStoreName(display, window_, title != nullptr ? title : "");
    XSetWMProtocols(display, window_, &connection_->wmDelete, 1);
    return true;
}

bool X11Window::createWindow(unsigned long parent, bool topLevel) noexcept {
    if (window_ != 0 || parent == 0) {
        return false;
    }
    Display* display = connection_->display;
    ErrorTrap trap;
    // The parent must exist: asked synchronously, once, so that a wrong XID fails here and not later.
    XWindowAttributes parentAttributes;
    const std::uint32_t errorsBefore = connection_->errors;
    if (XGetWindowAttributes(display, parent, &parentAttributes) == 0 ||
        connection_->errors != errorsBefore) {
        return false;
    }
    XSetWindowAttributes attributes{};
    attributes.event_mask = kEventMask;
    attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
    // The parent's visual and depth: a host may draw its windows in another than the screen's default.
    window_ = XCreateWindow(display, parent, 0, 0, width(), height(), 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWEventMask | CWBackPixel, &attributes);
    if (window_ == 0) {
        return false;
    }
    if (topLevel) {
        // A fixed size: the editor is drawn at its logical size times the scale.
        XSizeHints* hints = XAllocSizeHints();
        if (hints != nullptr) {
            hints->flags = PMinSize | PMaxSize;
            hints->min_width = hints->max_width = static_cast<int>(width());
            hints->min_height = hints->max_height = static_cast<int>(height());
            XSetWMNormalHints(display, window_, hints);
            XFree(hints);
        }
    } else {
        const long info[2] = {kXEmbedVersion, 0};
        XChangeProperty(display, window_, connection_->xembedInfo, connection_->xembedInfo, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(info), 2);
    }
    connection_->surface = cairo_xlib_surface_create(display, window_, parentAttributes.visual,
                                                     static_cast<int>(width()), static_cast<int>(height()));
    exposed_ = true;
    XFlush(display);
    return true;
}

void X11Window::destroyWindow() noexcept {
    if (connection_->surface != nullptr) {
        cairo_surface_destroy(connection_->surface);
        connection_->surface = nullptr;
    }
    if (window_ != 0) {
        XDestroyWindow(connection_->display, window_);
        window_ = 0;
    }
}

bool X11Window::setScale(double scale) noexcept {
    if (!(scale >= kMinScale && scale <= kMaxScale)) {
        return false;
    }
    scale_ = scale;
    if (window_ != 0) {
        ErrorTrap trap;
        XResizeWindow(connection_->display, window_, width(), height());
        cairo_xlib_surface_set_size(connection_->surface, static_cast<int>(width()),
                                    static_cast<int>(height()));
        exposed_ = true;
        XFlush(connection_->display);
    }
    return true;
}

void X11Window::show() noexcept {
    if (window_ == 0) {
        return;
    }
    ErrorTrap trap;
    const long info[2] = {kXEmbedVersion, kXEmbedMapped};
    XChangeProperty(connection_->display, window_, connection_->xembedInfo, connection_->xembedInfo, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(info), 2);
    XMapRaised(connection_->display, window_);
    XFlush(connection_->display);
    visible_ = true;
    exposed_ = true;
}

void X11Window::hide() noexcept {
    if (window_ == 0) {
        return;
    }
    ErrorTrap trap;
    const long info[2] = {kXEmbedVersion, 0};
    XChangeProperty(connection_->display, window_, connection_->xembedInfo, connection_->xembedInfo, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(info), 2);
    XUnmapWindow(connection_->display, window_);
    XFlush(connection_->display);
    visible_ = false;
}

void X11Window::serve() noexcept {
    Display* display = connection_->display;
    ErrorTrap trap;
    // Only what has arrived: XPending reads the socket without waiting. Runs of pointer motion are
    // taken as their last position, so that a fast drag costs one update per batch, not one per event.
    XEvent motion;
    bool motionWaits = false;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MotionNotify && event.xmotion.window == window_) {
            motion = event;
            motionWaits = true;
            continue;
        }
        if (motionWaits) {
            handle(&motion);
            motionWaits = false;
        }
        handle(&event);
    }
    if (motionWaits) {
        handle(&motion);
    }
}

void X11Window::handle(const void* raw) noexcept {
    const XEvent& event = *static_cast<const XEvent*>(raw);
    if (event.xany.window != window_ || window_ == 0) {
        return;
    }
    const auto logical = [this](int pixels) { return pixels / scale_; };
    switch (event.type) {
        case Expose: exposed_ = true; break;
        case DestroyNotify:
            // The host destroyed its window, and ours with it: nothing is left to draw on.
            if (event.xdestroywindow.window == window_) {
                if (connection_->surface != nullptr) {
                    cairo_surface_destroy(connection_->surface);
                    connection_->surface = nullptr;
                }
                window_ = 0;
                visible_ = false;
            }
            break;
        case ButtonPress: {
            const XButtonEvent& b = event.xbutton;
            const double x = logical(b.x);
            const double y = logical(b.y);
            if (b.button == Button1) {
                const bool again = pressed_ == false && b.time - lastPressTime_ < kDoubleClickTime &&
                                   std::abs(b.x - lastPressX_) <= kDoubleClickDistance &&
                                   std::abs(b.y - lastPressY_) <= kDoubleClickDistance && lastPressTime_ != 0;
                pressed_ = true;
                if (again && editor_.actionAt(x, y).kind == ActionKind::parameter) {
                    // On a value the pair is one double-click (its default), never a drag as well; the
                    // third press starts anew. On a button the second press is a press of its own.
                    lastPressTime_ = 0;
                    editor_.doubleClick(x, y);
                } else {
                    lastPressTime_ = b.time;
                    lastPressX_ = b.x;
                    lastPressY_ = b.y;
                    editor_.mouseDown(x, y, modifiersOf(b.state));
                }
            } else if (b.button == Button4 || b.button == Button5) {
                editor_.wheel(x, y, b.button == Button4 ? 1.0 : -1.0, modifiersOf(b.state));
            }
            break;
        }
        case ButtonRelease:
            if (event.xbutton.button == Button1 && pressed_) {
                pressed_ = false;
                editor_.mouseUp(logical(event.xbutton.x), logical(event.xbutton.y),
                                modifiersOf(event.xbutton.state));
            }
            break;
        case MotionNotify:
            editor_.mouseMove(logical(event.xmotion.x), logical(event.xmotion.y),
                              modifiersOf(event.xmotion.state));
            break;
        case ClientMessage:
            if (static_cast<Atom>(event.xclient.message_type) == connection_->wmProtocols &&
                static_cast<Atom>(event.xclient.data.l[0]) == connection_->wmDelete) {
                closeRequested_ = true;
            }
            break;
        default: break;
    }
}

void X11Window::tick() noexcept {
    if (window_ == 0 || !visible_ || connection_->surface == nullptr) {
        return;
    }
    if (!exposed_ && !editor_.needsRedraw()) {
        return;
    }
    ErrorTrap trap;
    draw();
    exposed_ = false;
}

void X11Window::draw() noexcept {
    cairo_t* cr = cairo_create(connection_->surface);
    // Drawn off screen first, then shown at once, so that a redraw never flickers.
    cairo_push_group(cr);
    {
        // The canvas keeps its own saved state, which must be given back before the group ends.
        CairoCanvas canvas(cr, scale_);
        editor_.draw(canvas);
    }
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(connection_->surface);
    XFlush(connection_->display);
    ++drawings_;
}

}  // namespace vornelio::editor
