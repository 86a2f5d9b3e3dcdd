/*
 * Calls one callback repeatedly, by one of two means chosen at compile time. Outside Windows,
 * start registers handler_ with a run loop borrowed from a host object, and a set runLoop_ is what
 * marks the timer as running. On Windows, start files the callback in a list shared by the timers,
 * timerProc looks it up by id, and stop takes it out again. Both forms of start begin with stop,
 * so a restart replaces the earlier registration.
 */
#include "Vst3Timer.h"

#if defined(_WIN32)
#include <windows.h>

#include <mutex>
#include <vector>
#endif

namespace vornelio::vst3plugin {

UiTimer::UiTimer(vst3::FUnknown* owner, Callback callback, void* context) noexcept
    : owner_(owner), callback_(callback), context_(context) {}

#if !defined(_WIN32)

vst3::tresult UiTimer::Handler::queryInterface(const vst3::TUID iid, void** obj) {
    if (obj == nullptr) {
        return vst3::kInvalidArgument;
    }
    if (vst3::FUnknown::iid.matches(iid) || vst3::ITimerHandler::iid.matches(iid)) {
        *obj = static_cast<vst3::ITimerHandler*>(this);
        // The count raised is that of owner_, as the handler has none of its own.
        addRef();
        return vst3::kResultOk;
    }
    *obj = nullptr;
    return vst3::kNoInterface;
}

bool UiTimer::start(vst3::FUnknown* const* hosts, int count, std::uint32_t milliseconds) noexcept {
    stop();
    for (int i = 0; i < count && runLoop_ == nullptr; ++i) {
        void* found = nullptr;
        if (hosts[i] != nullptr &&
            hosts[i]->queryInterface(vst3::IRunLoop::iid.bytes, &found) == vst3::kResultOk &&
            found != nullptr) {
            auto* loop = static_cast<vst3::IRunLoop*>(found);
            // A host whose loop refuses the timer does not end the search: its reference is given
            // back and the next host is asked.
            if (loop->registerTimer(&handler_, milliseconds) == vst3::kResultOk) {
                runLoop_ = loop;
            } else {
                loop->release();
            }
        }
    }
    return runLoop_ != nullptr;
}

void UiTimer::stop() noexcept {
    if (runLoop_ != nullptr) {
        // Unregistering comes before the release, which may drop the last reference to the loop.
        runLoop_->unregisterTimer(&handler_);
        runLoop_->release();
        runLoop_ = nullptr;
    }
}

bool UiTimer::running() const noexcept { return runLoop_ != nullptr; }

#else

namespace {

// The system calls a thread timer back with its id only: the running timers by id.
std::mutex timersLock;

struct Fire {
    UiTimer::Callback callback;
    void* context;
};
std::vector<std::pair<UINT_PTR, Fire> > fires;

void CALLBACK timerProc(HWND, UINT, UINT_PTR id, DWORD) {
    // The entry is copied under the lock and called after it, because the callback may itself call
    // start or stop, which take the same non-recursive mutex.
    Fire fire{nullptr, nullptr};
    {
        const std::lock_guard<std::mutex> lock(timersLock);
        for (const auto& [key, value] : fires) {
            if (key == id) {
                fire = value;
            }
        }
    }
    if (fire.callback != nullptr) {
        fire.callback(fire.context);
    }
}

}  // namespace

bool UiTimer::start(vst3::FUnknown* const*, int, std::uint32_t milliseconds) noexcept {
    stop();
    const UINT_PTR id = SetTimer(nullptr, 0, milliseconds, timerProc);
    if (id == 0) {
        return false;
    }
    // push_back can throw and start is noexcept; the timer is killed so that none runs without an
    // entry.
    try {
        const std::lock_guard<std::mutex> lock(timersLock);
        fires.push_back({id, Fire{callback_, context_}});
    } catch (...) {
        KillTimer(nullptr, id);
        return false;
    }
    timerId_ = id;
    return true;
}

void UiTimer::stop() noexcept {
    if (timerId_ != 0) {
        KillTimer(nullptr, timerId_);
        const std::lock_guard<std::mutex> lock(timersLock);
        // KillTimer does not withdraw a tick already posted; with the entry gone, timerProc finds
        // no callback for it. The search reads timerId_, so that is cleared only afterwards.
        std::erase_if(fires, [this](const auto& entry) { return entry.first == timerId_; });
        timerId_ = 0;
    }
}

bool UiTimer::running() const noexcept { return timerId_ != 0; }

#endif

}  // namespace vornelio::vst3plugin
