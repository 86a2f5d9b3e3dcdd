// The editor's window on Linux: an X11 child of the host's window, whose connection the host watches
// (clap.posix-fd-support) and whose redraws the host's timer paces (clap.timer-support).
#include <cstring>
#include <new>

#include "ClapGuiWindow.h"
#include "editor/X11Window.h"

namespace vornelio {

namespace {

class X11GuiWindow final : public ClapGuiWindow {
public:
    X11GuiWindow(std::unique_ptr<editor::X11Window> window, ClapGuiClient& client) noexcept
        : window_(std::move(window)), client_(client) {}

    bool setScale(double scale) noexcept override { return window_->setScale(scale); }
    std::uint32_t width() const noexcept override { return window_->width(); }
    std::uint32_t height() const noexcept override { return window_->height(); }
    bool setParent(const clap::clap_window_t& parent) noexcept override { return window_->embed(parent.x11); }
    bool show() noexcept override {
        window_->show();
        return window_->window() != 0;
    }
    bool hide() noexcept override {
        window_->hide();
        return window_->window() != 0;
    }
    int fd() const noexcept override { return window_->fd(); }
    void onFd() noexcept override { window_->serve(); }
    void onTimer() noexcept override {
        // What arrived since the last call first (a host may call on_fd late or not at all), then the
        // editor's news, then a drawing only if something changed.
        window_->serve();
        client_.refreshEditor();
        window_->tick();
    }

private:
    std::unique_ptr<editor::X11Window> window_;
    ClapGuiClient& client_;
};

}  // namespace

ClapGuiPlatform ClapGuiWindow::platform() noexcept { return {clap::CLAP_WINDOW_API_X11, true}; }

std::unique_ptr<ClapGuiWindow> ClapGuiWindow::create(editor::Editor& editor, ClapGuiClient& client) noexcept {
    std::unique_ptr<editor::X11Window> window = editor::X11Window::connect(editor);
    if (!window) {
        return nullptr;
    }
    return std::unique_ptr<ClapGuiWindow>(new (std::nothrow) X11GuiWindow(std::move(window), client));
}

}  // namespace vornelio
