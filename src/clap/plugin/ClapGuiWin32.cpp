// The editor's window on Windows: a child window embedded in the host's, which paces its redraws with a
// timer of its own and gets its input from the host's message loop, so it needs none of the host's
// timer or descriptor services. The window is made when the host gives its parent.
#include <cstring>

#include "ClapGuiWindow.h"
#include "editor/Editor.h"
#include "editor/Win32Window.h"

namespace vornelio {

namespace {

class ClapGuiWin32 final : public ClapGuiWindow {
public:
    ClapGuiWin32(editor::Editor& editor, ClapGuiClient& client) noexcept : editor_(editor), client_(client) {}

    bool setScale(double scale) noexcept override {
        if (!(scale > 0.0)) {
            return false;
        }
        scale_ = scale;
        return window_ == nullptr || window_->setScale(scale);
    }
    std::uint32_t width() const noexcept override {
        return static_cast<std::uint32_t>(editor::Win32Window::physicalWidth(scale_));
    }
    std::uint32_t height() const noexcept override {
        return static_cast<std::uint32_t>(editor::Win32Window::physicalHeight(scale_));
    }

    bool setParent(const clap::clap_window_t& parent) noexcept override {
        if (parent.api == nullptr || std::strcmp(parent.api, clap::CLAP_WINDOW_API_WIN32) != 0 ||
            parent.win32 == nullptr) {
            return false;
        }
        auto* hwnd = static_cast<HWND>(parent.win32);
        if (window_ != nullptr && window_->handle() != nullptr) {
            return window_->setParent(hwnd);
        }
        // The first parent, or a new one after the host destroyed the last (and the editor's window with
        // it).
        window_.reset();
        window_ = editor::Win32Window::create(hwnd, editor_, scale_, [this] { client_.refreshEditor(); });
        if (window_ == nullptr) {
            return false;
        }
        if (visible_) {
            window_->show();
        }
        return true;
    }

    // A show before the parent is kept for when the window is made.
    bool show() noexcept override {
        visible_ = true;
        if (window_ != nullptr) {
            window_->show();
        }
        return true;
    }
    bool hide() noexcept override {
        visible_ = false;
        if (window_ != nullptr) {
            window_->hide();
        }
        return true;
    }

private:
    editor::Editor& editor_;
    ClapGuiClient& client_;
    double scale_ = 1.0;
    bool visible_ = false;
    std::unique_ptr<editor::Win32Window> window_;
};

}  // namespace

ClapGuiPlatform ClapGuiWindow::platform() noexcept { return {clap::CLAP_WINDOW_API_WIN32, false}; }

std::unique_ptr<ClapGuiWindow> ClapGuiWindow::create(editor::Editor& editor, ClapGuiClient& client) noexcept {
    return std::unique_ptr<ClapGuiWindow>(new (std::nothrow) ClapGuiWin32(editor, client));
}

}  // namespace vornelio
