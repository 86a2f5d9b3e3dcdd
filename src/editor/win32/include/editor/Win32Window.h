// The editor in a Win32 child window: embedded into a parent window that the host owns (WS_CHILD, then
// SetParent), painted double-buffered from a GdiSurface, paced by a timer of its own, and turning the
// mouse into the editor's pointer calls in logical coordinates.
//
// Main thread only: the thread that creates the window receives its messages, so every method, the
// owner's tick and every Editor call run there; nothing here waits for the audio thread.
#pragma once

#include "editor/GdiSurface.h"

#include <functional>
#include <memory>

namespace vornelio::editor {

class Editor;

class Win32Window {
public:
    // The timer's period: 40 redraws a second at most, as on X11 (fewer where Windows' timer is coarser).
    static constexpr UINT kTimerPeriodMs = 25;

    // A hidden child of `parent` showing `editor` at `scale` (physical pixels per logical one). `tick` runs
    // on each timer tick before the window asks the editor whether it changed (the owner feeds the editor
    // its snapshot there). Null when Windows refuses the window. Neither `editor` nor `tick`'s targets may
    // go before the window does.
    static std::unique_ptr<Win32Window> create(HWND parent, Editor& editor, double scale,
                                               std::function<void()> tick) noexcept;
    ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Null once the window is gone: destroyed with the host's window, which takes its children along.
    HWND handle() const noexcept { return window_; }
    // The size in physical pixels for a scale: the logical size times the scale, rounded.
    static int physicalWidth(double scale) noexcept;
    static int physicalHeight(double scale) noexcept;
    int width() const noexcept { return physicalWidth(scale_); }
    int height() const noexcept { return physicalHeight(scale_); }

    // Resizes the window to the scale's size and draws it anew.
    bool setScale(double scale) noexcept;
    // Moves the window into another parent.
    bool setParent(HWND parent) noexcept;
    void show() noexcept;
    void hide() noexcept;

    // What the timer does: the owner's tick, then a new picture if the editor says it changed. Public so
    // that a test can drive it without waiting for the timer.
    void tick() noexcept;
    // The picture as last drawn (what the next paint copies to the screen).
    const GdiSurface& surface() const noexcept { return surface_; }

private:
    Win32Window(Editor& editor, double scale, std::function<void()> tick) noexcept;
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    // Draws the editor into the surface and asks Windows to paint the window.
    void redraw() noexcept;
    void afterInput() noexcept;
    double logical(int physical) const noexcept { return physical / scale_; }

    HWND window_ = nullptr;
    Editor& editor_;
    double scale_;
    std::function<void()> tick_;
    GdiPlusSession gdiPlus_;
    GdiSurface surface_;
    bool dragging_ = false;
    int lastX_ = 0;
    int lastY_ = 0;
};

}  // namespace vornelio::editor
