// A host's main loop for the CLAP editor, as the tests and the CPU probe run it: the host record offers
// clap.timer-support, clap.posix-fd-support and clap.gui, keeps what the plug-in registers, and pump()
// serves the descriptors (on_fd when readable) and the timers (on_timer at their period). The editor is
// embedded in a frame window of the test's own, on an X server of the test's own.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "clap/ClapGui.h"
#include "support/ClapHost.h"
#include "support/XScreen.h"

namespace editortest {

class EditorHost : public claptest::TestHost {
public:
    // offersLoop false: the host has neither timers nor a watch of descriptors.
    explicit EditorHost(bool offersLoop = true);

    struct Timer {
        std::uint32_t periodMs;
        std::chrono::steady_clock::time_point next;
    };
    std::map<clap::clap_id, Timer> timers;
    std::map<int, std::uint32_t> fds;  // descriptor: flags
    clap::clap_id nextTimer = 7;
    int resizeRequests = 0;
    int closedCalls = 0;
    // Calls the plug-in made of the timer and descriptor records.
    int registrations = 0;
    int unregistrations = 0;
};

// The plug-in's clap.gui and its host-loop extensions, and the loop that serves them.
class EditorSession {
public:
    EditorSession(EditorHost& host, claptest::ClapInstance& instance);
    const clap::clap_plugin_gui_t* gui() const { return gui_; }

    // create, set_scale, can_resize, get_size, set_parent (in `frame`), show: the host's order. False
    // as soon as a step fails.
    bool open(Window frame, double scale = 1.0);
    void close();  // destroy

    // The host's main loop for `duration`: on_fd whenever a descriptor is readable, on_timer at each
    // timer's period. Returns the on_fd calls made.
    int pump(std::chrono::milliseconds duration);

    std::uint32_t width = 0;
    std::uint32_t height = 0;

private:
    EditorHost& host_;
    claptest::ClapInstance& instance_;
    const clap::clap_plugin_gui_t* gui_ = nullptr;
    const clap::clap_plugin_timer_support_t* timer_ = nullptr;
    const clap::clap_plugin_posix_fd_support_t* fd_ = nullptr;
};

}  // namespace editortest
