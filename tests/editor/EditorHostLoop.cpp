/*
 * Plays the host's part for a CLAP plugin editor in tests, with an event loop that runs only while
 * a test asks for it. The plugin registers timers and file descriptors through the callback
 * tables, which record them in the EditorHost. EditorSession::pump then reads those same records
 * to decide how long to wait and what to call back. A session is opened before it is pumped and
 * closed at the end. The counters let a test compare registrations with unregistrations.
 */
#include "EditorHostLoop.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace editortest {

using namespace clap;

namespace {

// host_data is a void pointer to the TestHost base, so it is cast back to that type first and only
// then down to EditorHost. The host behind it must therefore really be an EditorHost.
EditorHost& hostOf(const clap_host_t* host) {
    return *static_cast<EditorHost*>(static_cast<claptest::TestHost*>(host->host_data));
}

bool registerTimer(const clap_host_t* host, std::uint32_t periodMs, clap_id* id) {
    EditorHost& h = hostOf(host);
    ++h.registrations;
    *id = h.nextTimer++;
    // The first call falls due one whole period after registration, not at once.
    h.timers[*id] = {periodMs, std::chrono::steady_clock::now() + std::chrono::milliseconds(periodMs)};
    return true;
}
bool unregisterTimer(const clap_host_t* host, clap_id id) {
    ++hostOf(host).unregistrations;
    return hostOf(host).timers.erase(id) == 1;
}
constexpr clap_host_timer_support_t kTimers = {registerTimer, unregisterTimer};

bool registerFd(const clap_host_t* host, int fd, std::uint32_t flags) {
    ++hostOf(host).registrations;
    // A descriptor already registered is refused and keeps its old flags, though the attempt is
    // still counted.
    return hostOf(host).fds.emplace(fd, flags).second;
}
bool modifyFd(const clap_host_t* host, int fd, std::uint32_t flags) {
    auto found = hostOf(host).fds.find(fd);
    if (found == hostOf(host).fds.end()) {
        return false;
    }
    found->second = flags;
    return true;
}
bool unregisterFd(const clap_host_t* host, int fd) {
    ++hostOf(host).unregistrations;
    return hostOf(host).fds.erase(fd) == 1;
}
constexpr clap_host_posix_fd_support_t kFds = {registerFd, modifyFd, unregisterFd};

void resizeHintsChanged(const clap_host_t*) {}
// The request is counted and refused, so the frame keeps its size.
bool requestResize(const clap_host_t* host, std::uint32_t, std::uint32_t) {
    ++hostOf(host).resizeRequests;
    return false;
}
bool requestShow(const clap_host_t*) { return false; }
bool requestHide(const clap_host_t*) { return false; }
void closed(const clap_host_t* host, bool) { ++hostOf(host).closedCalls; }
constexpr clap_host_gui_t kGui = {resizeHintsChanged, requestResize, requestShow, requestHide, closed};

}  // namespace

EditorHost::EditorHost(bool offersLoop) {
    // Without offersLoop the plugin still finds the GUI extension but gets null for timers and
    // descriptors, as from a host with no event loop to share.
    moreExtensions = [offersLoop](const char* id) -> const void* {
        if (std::strcmp(id, CLAP_EXT_GUI) == 0) {
            return &kGui;
        }
        if (offersLoop && std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) {
            return &kTimers;
        }
        if (offersLoop && std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) {
            return &kFds;
        }
        return nullptr;
    };
}

// Any of the three lookups may yield null; open() checks them before using one.
EditorSession::EditorSession(EditorHost& host, claptest::ClapInstance& instance)
    : host_(host), instance_(instance) {
    const clap_plugin_t* plugin = instance.plugin();
    gui_ = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
    timer_ = static_cast<const clap_plugin_timer_support_t*>(
        plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
    fd_ = static_cast<const clap_plugin_posix_fd_support_t*>(
        plugin->get_extension(plugin, CLAP_EXT_POSIX_FD_SUPPORT));
}

bool EditorSession::open(Window frame, double scale) {
    const clap_plugin_t* plugin = instance_.plugin();
    // The order matters: the short-circuit stops at the first failure, and the scale is set before
    // the size is read below.
    if (gui_ == nullptr || timer_ == nullptr || fd_ == nullptr ||
        !gui_->is_api_supported(plugin, CLAP_WINDOW_API_X11, false) ||
        !gui_->create(plugin, CLAP_WINDOW_API_X11, false) || !gui_->set_scale(plugin, scale)) {
        return false;
    }
    // An editor that says it can be resized counts as a failure here.
    if (gui_->can_resize(plugin) || !gui_->get_size(plugin, &width, &height)) {
        return false;
    }
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = frame;
    return gui_->set_parent(plugin, &window) && gui_->show(plugin);
}

void EditorSession::close() { gui_->destroy(instance_.plugin()); }

// Returns the number of on_fd calls made; timer calls are not counted.
int EditorSession::pump(std::chrono::milliseconds duration) {
    const clap_plugin_t* plugin = instance_.plugin();
    const auto end = std::chrono::steady_clock::now() + duration;
    int served = 0;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) {
            return served;
        }
        auto wake = end;
        for (const auto& [id, timer] : host_.timers) {
            wake = std::min(wake, timer.next);
        }
        std::vector<pollfd> watched;
        for (const auto& [fd, flags] : host_.fds) {
            // Reading is what is polled for, whatever flags were registered; poll reports errors
            // and hang-ups unasked.
            watched.push_back({fd, POLLIN, 0});
        }
        // Rounded up: a wait cut to 0 ms would spin until the timer is due.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
        // An overdue timer makes the wait negative, which poll would take as no time limit, hence
        // the floor of 0. With no descriptors this is a plain sleep.
        if (::poll(watched.data(), watched.size(), static_cast<int>(std::max<long long>(wait, 0))) > 0) {
            for (const pollfd& p : watched) {
                if ((p.revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
                    fd_->on_fd(plugin, p.fd,
                               (p.revents & POLLIN) != 0 ? CLAP_POSIX_FD_READ : CLAP_POSIX_FD_ERROR);
                    ++served;
                }
            }
        }
        // Copied first: a timer call may register or unregister timers.
        std::vector<clap_id> due;
        for (auto& [id, timer] : host_.timers) {
            if (std::chrono::steady_clock::now() >= timer.next) {
                // Stepping from the due time rather than from now keeps the average rate. With a
                // 16 ms period, a timer due at 100 and seen at 140 moves to 116, then 132, then
                // 148, firing once per pass until it has caught up.
                timer.next += std::chrono::milliseconds(timer.periodMs);
                due.push_back(id);
            }
        }
        for (clap_id id : due) {
            timer_->on_timer(plugin, id);
        }
    }
}

}  // namespace editortest
