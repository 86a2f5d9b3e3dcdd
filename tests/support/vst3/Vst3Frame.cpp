/*
 * Plays the host's side of an editor window: it answers interface queries, records resize requests
 * and passes them on to the view. Outside Windows it also keeps the descriptor watches and timers
 * that get registered, holding a reference on each handler until it is unregistered. None of them
 * fires by itself: pump() waits and calls the handlers on its caller's thread. On Windows pump()
 * dispatches the thread's window messages instead.
 */
#include "support/Vst3Frame.h"

#include <algorithm>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <poll.h>
#endif

namespace vst3test {

using namespace vst3;

tresult EditorFrame::queryInterface(const TUID iid, void** obj) {
    if (FUnknown::iid.matches(iid) || IPlugFrame::iid.matches(iid)) {
        *obj = static_cast<IPlugFrame*>(this);
#if !defined(_WIN32)
    } else if (IRunLoop::iid.matches(iid)) {
        *obj = static_cast<IRunLoop*>(this);
#endif
    } else {
        *obj = nullptr;
        return kNoInterface;
    }
    addRef();
    return kResultOk;
}

tresult EditorFrame::resizeView(IPlugView* view, ViewRect* newSize) {
    if (view == nullptr || newSize == nullptr) {
        return kInvalidArgument;
    }
    resizes.push_back(*newSize);
    // The view hears of its new size inside its own request, and its answer becomes the request's
    // result.
    return view->onSize(newSize);
}

#if !defined(_WIN32)

tresult EditorFrame::registerEventHandler(IEventHandler* handler, int fd) {
    if (handler == nullptr || fd < 0) {
        return kInvalidArgument;
    }
    handler->addRef();
    watches.push_back({handler, fd});
    return kResultOk;
}

tresult EditorFrame::unregisterEventHandler(IEventHandler* handler) {
    const auto found =
        std::find_if(watches.begin(), watches.end(), [&](const Watch& w) { return w.handler == handler; });
    // Only the first entry of a handler goes, so one registered for two descriptors takes two
    // calls.
    if (found == watches.end()) {
        return kResultFalse;
    }
    // Erased before the release, so the list no longer holds the pointer if this was the last
    // reference.
    watches.erase(found);
    handler->release();
    return kResultOk;
}

tresult EditorFrame::registerTimer(ITimerHandler* handler, uint64 milliseconds) {
    if (handler == nullptr || milliseconds == 0) {
        return kInvalidArgument;
    }
    handler->addRef();
    const std::chrono::milliseconds period(milliseconds);
    // The first call is due one full period after registering, not at once.
    timers.push_back({handler, period, std::chrono::steady_clock::now() + period});
    return kResultOk;
}

tresult EditorFrame::unregisterTimer(ITimerHandler* handler) {
    const auto found =
        std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.handler == handler; });
    if (found == timers.end()) {
        return kResultFalse;
    }
    timers.erase(found);
    handler->release();
    return kResultOk;
}

// Each round sleeps until a descriptor is ready, the earliest timer is due or the time is up. The
// result counts descriptor calls only, not timer calls.
int EditorFrame::pump(std::chrono::milliseconds duration) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + duration;
    int calls = 0;
    for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
        Clock::time_point wake = end;
        for (const Timer& t : timers) {
            wake = std::min(wake, t.next);
        }
        std::vector<pollfd> polled;
        for (const Watch& w : watches) {
            polled.push_back({w.fd, POLLIN, 0});
        }
        // Rounded up, because 0.4 ms cut down to 0 would make the loop spin until the timer is
        // due. The floor of 0 matters as well: poll takes a negative timeout as no limit.
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(std::max(wake - now, Clock::duration(0)));
        ::poll(polled.data(), polled.size(), static_cast<int>(wait.count()));
        // A handler may unregister itself or another: each call works on a copy of the lists.
        for (const pollfd& p : polled) {
            if ((p.revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
                const std::vector<Watch> current = watches;
                for (const Watch& w : current) {
                    if (w.fd == p.fd) {
                        w.handler->onFDIsSet(w.fd);
                        ++calls;
                    }
                }
            }
        }
        now = Clock::now();
        const std::vector<Timer> current = timers;
        for (const Timer& t : current) {
            if (t.next <= now) {
                for (Timer& kept : timers) {
                    if (kept.handler == t.handler) {
                        // Set in the live list, since t is a copy, and counted from now: a 10 ms
                        // timer that is 35 ms late fires once instead of catching up.
                        kept.next = now + kept.period;
                    }
                }
                t.handler->onTimer();
            }
        }
    }
    return calls;
}

#else

int EditorFrame::pump(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Without this pause the loop would keep a core busy between messages.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

#endif

}  // namespace vst3test
