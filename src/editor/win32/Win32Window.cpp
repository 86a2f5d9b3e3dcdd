#include "editor/Win32Window.h"

#include <windowsx.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>

#include "editor/Editor.h"
#include "editor/GdiCanvas.h"

namespace vornelio::editor {

namespace {

constexpr UINT_PTR kTimerId = 1;

// One window class per loaded copy of the module, named after the module's address: a host that loads
// two copies (or unloads and reloads one) never finds a class whose procedure lies in other code. The class
// goes when its last window does, since Windows keeps a DLL's classes after the DLL is unloaded.
class WindowClass {
public:
    // The class's name and module for a new window, or false when Windows refuses to register it.
    static bool acquire(WNDPROC procedure, const wchar_t** name, HMODULE* module) noexcept {
        std::lock_guard<std::mutex> lock(mutex());
        State& s = state();
        if (s.users == 0) {
            HMODULE module = nullptr;
            GetModuleHandleExW(
                GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                reinterpret_cast<LPCWSTR>(procedure), &module);
            std::swprintf(s.name, std::size(s.name), L"VornelioEditor%p", static_cast<void*>(module));
            WNDCLASSEXW c{};
            c.cbSize = sizeof(c);
            c.style = CS_DBLCLKS;  // double-clicks reset a value to its default
            c.lpfnWndProc = procedure;
            c.hInstance = module;
            c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
            c.lpszClassName = s.name;
            if (RegisterClassExW(&c) == 0 && !registeredAlready(c)) {
                return false;
            }
            s.module = module;
        }
        ++s.users;
        *name = s.name;
        *module = s.module;
        return true;
    }

    static void release() noexcept {
        std::lock_guard<std::mutex> lock(mutex());
        State& s = state();
        if (s.users > 0 && --s.users == 0) {
            UnregisterClassW(s.name, s.module);
        }
    }

private:
    // A class of the name is left when the last window went with the host's (Windows refuses to
    // unregister a class while it finishes destroying a window of it): ours if it has our procedure,
    // else a dead copy's, which is replaced.
    static bool registeredAlready(const WNDCLASSEXW& c) noexcept {
        WNDCLASSEXW found{};
        found.cbSize = sizeof(found);
        if (GetClassInfoExW(c.hInstance, c.lpszClassName, &found) && found.lpfnWndProc == c.lpfnWndProc) {
            return true;
        }
        return UnregisterClassW(c.lpszClassName, c.hInstance) && RegisterClassExW(&c) != 0;
    }

    struct State {
        int users = 0;
        HMODULE module = nullptr;
        wchar_t name[64] = {};
    };
    static State& state() {
        static State s;
        return s;
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
};

// From the key flags of a mouse message.
Modifiers modifiers(WPARAM keys) {
    Modifiers m{};
    m.shift = (keys & MK_SHIFT) != 0;
    m.control = (keys & MK_CONTROL) != 0;
    return m;
}

Modifiers currentModifiers() {
    Modifiers m{};
    m.shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    m.control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    return m;
}

}  // namespace

int Win32Window::physicalWidth(double scale) noexcept {
    return static_cast<int>(std::lround(kLogicalWidth * scale));
}
int Win32Window::physicalHeight(double scale) noexcept {
    return static_cast<int>(std::lround(kLogicalHeight * scale));
}

Win32Window::Win32Window(Editor& editor, double scale, std::function<void()> tick) noexcept
    : editor_(editor), scale_(scale), tick_(std::move(tick)) {}

std::unique_ptr<Win32Window> Win32Window::create(HWND parent, Editor& editor, double scale,
                                                 std::function<void()> tick) noexcept {
    if (parent == nullptr || !(scale > 0.0)) {
        return nullptr;
    }
    std::unique_ptr<Win32Window> self(new (std::nothrow) Win32Window(editor, scale, std::move(tick)));
    if (self == nullptr || !self->gdiPlus_.ok()) {
        return nullptr;
    }
    const wchar_t* className = nullptr;
    HMODULE module = nullptr;
    if (!WindowClass::acquire(&Win32Window::procedure, &className, &module)) {
        return nullptr;
    }
    // The procedure finds `self` through the last parameter, which WM_NCCREATE keeps in the window's
    // user data.
    self->window_ = CreateWindowExW(0, className, L"VornelioVSTi", WS_CHILD | WS_CLIPSIBLINGS, 0, 0,
                                    self->width(), self->height(), parent, nullptr, module, self.get());
    if (self->window_ == nullptr) {
        WindowClass::release();
        return nullptr;
    }
    self->redraw();
    SetTimer(self->window_, kTimerId, kTimerPeriodMs, nullptr);
    return self;
}

Win32Window::~Win32Window() {
    if (window_ != nullptr) {
        if (dragging_) {
            // Closed in the middle of a drag: the host still hears the gesture's end.
            dragging_ = false;
            editor_.mouseUp(logical(lastX_), logical(lastY_), currentModifiers());
        }
        KillTimer(window_, kTimerId);
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);  // no message reaches this object any more
        DestroyWindow(window_);
        WindowClass::release();
    }
}

bool Win32Window::setScale(double scale) noexcept {
    if (!(scale > 0.0)) {
        return false;
    }
    scale_ = scale;
    if (window_ != nullptr) {
        SetWindowPos(window_, nullptr, 0, 0, width(), height(), SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
        redraw();
    }
    return true;
}

bool Win32Window::setParent(HWND parent) noexcept {
    if (window_ == nullptr || parent == nullptr) {
        return false;
    }
    SetParent(window_, parent);
    SetWindowPos(window_, nullptr, 0, 0, width(), height(), SWP_NOZORDER | SWP_NOACTIVATE);
    return GetParent(window_) == parent;
}

void Win32Window::show() noexcept {
    if (window_ != nullptr) {
        ShowWindow(window_, SW_SHOWNA);
    }
}

void Win32Window::hide() noexcept {
    if (window_ != nullptr) {
        ShowWindow(window_, SW_HIDE);
    }
}

void Win32Window::tick() noexcept {
    if (tick_) {
        tick_();
    }
    if (editor_.needsRedraw()) {
        redraw();
    }
}

void Win32Window::redraw() noexcept {
    const int w = width();
    const int h = height();
    if ((surface_.width() != w || surface_.height() != h) && !surface_.resize(w, h)) {
        return;
    }
    GdiCanvas canvas(surface_, scale_);
    editor_.draw(canvas);
    if (window_ != nullptr) {
        InvalidateRect(window_, nullptr, FALSE);
    }
}

void Win32Window::afterInput() noexcept {
    // What a click did shows at once, not at the next tick.
    if (editor_.needsRedraw()) {
        redraw();
    }
}

LRESULT CALLBACK Win32Window::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr || self->window_ != window) {
        // Before CreateWindowEx has returned, and after the object went.
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return self->handle(message, wParam, lParam);
}

LRESULT Win32Window::handle(UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    switch (message) {
        case WM_TIMER:
            if (wParam == kTimerId) {
                tick();
                return 0;
            }
            break;
        case WM_ERASEBKGND: return 1;  // the paint covers every pixel
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window_, &paint);
            if (dc != nullptr && surface_.dc() != nullptr) {
                const RECT& r = paint.rcPaint;
                BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, surface_.dc(), r.left, r.top,
                       SRCCOPY);
            }
            EndPaint(window_, &paint);
            return 0;
        }
        case WM_PRINTCLIENT:
            if (surface_.dc() != nullptr) {
                BitBlt(reinterpret_cast<HDC>(wParam), 0, 0, surface_.width(), surface_.height(),
                       surface_.dc(), 0, 0, SRCCOPY);
            }
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            // Windows sends down, up, double-click, up. On a value the second press is the double-click
            // (its default) and no drag; on a button it is a press of its own, so a key clicked twice
            // acts twice.
            lastX_ = GET_X_LPARAM(lParam);
            lastY_ = GET_Y_LPARAM(lParam);
            if (message == WM_LBUTTONDBLCLK &&
                editor_.actionAt(logical(lastX_), logical(lastY_)).kind == ActionKind::parameter) {
                editor_.doubleClick(logical(lastX_), logical(lastY_));
            } else {
                dragging_ = true;
                SetCapture(window_);  // a drag goes on outside the window
                editor_.mouseDown(logical(lastX_), logical(lastY_), modifiers(wParam));
            }
            afterInput();
            return 0;
        case WM_MOUSEMOVE:
            lastX_ = GET_X_LPARAM(lParam);
            lastY_ = GET_Y_LPARAM(lParam);
            editor_.mouseMove(logical(lastX_), logical(lastY_), modifiers(wParam));
            afterInput();
            return 0;
        case WM_LBUTTONUP:
            lastX_ = GET_X_LPARAM(lParam);
            lastY_ = GET_Y_LPARAM(lParam);
            if (dragging_) {
                dragging_ = false;
                ReleaseCapture();  // sends WM_CAPTURECHANGED, which finds the drag over
                editor_.mouseUp(logical(lastX_), logical(lastY_), modifiers(wParam));
                afterInput();
            }
            return 0;
        case WM_CAPTURECHANGED:
            // Another window took the mouse in the middle of a drag: the drag ends where it was, so that
            // the host hears the end of the gesture.
            if (dragging_) {
                dragging_ = false;
                editor_.mouseUp(logical(lastX_), logical(lastY_), currentModifiers());
                afterInput();
            }
            return 0;
        case WM_MOUSEWHEEL: {
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};  // screen coordinates
            ScreenToClient(window_, &p);
            const double steps = GET_WHEEL_DELTA_WPARAM(wParam) / static_cast<double>(WHEEL_DELTA);
            editor_.wheel(logical(p.x), logical(p.y), steps, modifiers(GET_KEYSTATE_WPARAM(wParam)));
            afterInput();
            return 0;
        }
        case WM_DESTROY: KillTimer(window_, kTimerId); break;
        case WM_NCDESTROY: {
            // Destroyed from outside, with the host's window: the object lives on without a window,
            // whatever is asked of it then does nothing.
            HWND gone = window_;
            window_ = nullptr;
            if (dragging_) {
                dragging_ = false;
                editor_.mouseUp(logical(lastX_), logical(lastY_), currentModifiers());
            }
            WindowClass::release();
            return DefWindowProcW(gone, message, wParam, lParam);
        }
        default: break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace vornelio::editor
