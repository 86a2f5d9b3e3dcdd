// The plug-in's editor as CLAP hosts see it: clap.gui (embedded only), and on Linux the host's timer and
// file-descriptor services that the X11 window lives on. It owns the editor and its platform window
// (ClapGuiWindow), opens the core's display while the editor exists, and is the editor's way to the
// instrument: keys and the pedal go on the core's event path, parameter edits are applied at once and told
// to the host as gestures (ClapParamOutbox), which the next process or flush hands over.
//
// Threads: everything here runs on the main thread, as clap.gui, the timer and the descriptor calls do.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "ClapGuiWindow.h"
#include "ClapParamOutbox.h"
#include "clap/ClapExtensions.h"
#include "clap/ClapGui.h"
#include "editor/CoreHost.h"
#include "instrument/InstrumentCore.h"

namespace vornelio {

namespace editor {
class Editor;
}

class ClapGui final : public editor::CoreHost, public ClapGuiClient {
public:
    // What the editor reaches: the instance's core, the outbox its process drains, and whether the host is
    // processing (if not, a parameter edit asks the host for a flush).
    ClapGui(const clap::clap_host_t* host, InstrumentCore& core, ClapParamOutbox& outbox,
            const std::atomic<bool>& processing) noexcept;
    ~ClapGui();
    ClapGui(const ClapGui&) = delete;
    ClapGui& operator=(const ClapGui&) = delete;

    // Whether clap.gui is offered at all: this build has a window for the platform, and the host offers
    // what that window needs (on Linux its timer and its watch of descriptors).
    bool offered() const noexcept;

    // ---- clap.gui ----
    bool isApiSupported(const char* api, bool floating) const noexcept;
    bool preferredApi(const char** api, bool* floating) const noexcept;
    bool create(const char* api, bool floating) noexcept;
    void destroy() noexcept;
    bool setScale(double scale) noexcept;
    bool size(std::uint32_t* width, std::uint32_t* height) const noexcept;
    bool resizeHints(clap::clap_gui_resize_hints_t* hints) const noexcept;
    bool adjustSize(std::uint32_t* width, std::uint32_t* height) const noexcept;
    bool setSize(std::uint32_t width, std::uint32_t height) noexcept;
    bool setParent(const clap::clap_window_t* parent) noexcept;
    bool show() noexcept;
    bool hide() noexcept;

    // ---- clap.timer-support, clap.posix-fd-support ----
    void onTimer(clap::clap_id id) noexcept;
    void onFd(int fd, std::uint32_t flags) noexcept;

    // ---- What the editor calls: the core's host, whose edits are also told to the host ----
    void beginEdit(std::int32_t index) override;
    void setParameter(std::int32_t index, float value) override;
    void endEdit(std::int32_t index) override;

    // ---- ClapGuiClient ----
    void refreshEditor() noexcept override;

    // The records that get_extension hands out.
    static const clap::clap_plugin_gui_t* guiExtension() noexcept;
    static const clap::clap_plugin_timer_support_t* timerExtension() noexcept;
    static const clap::clap_plugin_posix_fd_support_t* fdExtension() noexcept;

private:
    void requestFlush() noexcept;
    void closeEditor() noexcept;

    const clap::clap_host_t* host_;
    ClapParamOutbox& outbox_;
    const std::atomic<bool>& processing_;
    const clap::clap_host_params_t* hostParams_ = nullptr;
    const clap::clap_host_timer_support_t* hostTimer_ = nullptr;
    const clap::clap_host_posix_fd_support_t* hostFd_ = nullptr;

    // While the editor exists (create to destroy).
    std::unique_ptr<editor::Editor> editor_;
    std::unique_ptr<ClapGuiWindow> window_;
    std::unique_ptr<DisplaySnapshot> snapshot_;
    // The host hears of a gesture once it has a value: a click on a control that changes nothing tells
    // it nothing. The parameter whose begin waits for a value, and the one whose gesture is open.
    std::int32_t beginWaits_ = -1;
    std::int32_t gestureOpen_ = -1;
    bool timerRegistered_ = false;
    clap::clap_id timer_ = 0;
    int watchedFd_ = -1;
};

}  // namespace vornelio
