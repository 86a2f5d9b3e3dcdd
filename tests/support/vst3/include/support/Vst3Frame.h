// The host's side of an open editor view: its frame (IPlugFrame), which keeps the sizes the view asks
// for, and on Linux a run loop of its own (IRunLoop) with the descriptor watch and the timers that the
// view registers, served by pump() as a host's UI thread serves them. On Windows pump() runs the thread's
// messages, which serve the view's own window and timer.
#pragma once

#include <atomic>
#include <chrono>
#include <vector>

#include "vst3/Vst3Interfaces.h"

namespace vst3test {

class EditorFrame final : public vst3::IPlugFrame
#if !defined(_WIN32)
    ,
                          public vst3::IRunLoop
#endif
{
public:
    EditorFrame() = default;
    EditorFrame(const EditorFrame&) = delete;
    EditorFrame& operator=(const EditorFrame&) = delete;

    // References the plug-in holds now (the test's own object is not counted).
    int heldReferences() const { return references_.load(); }
    // The sizes the view asked for through resizeView, in order.
    std::vector<vst3::ViewRect> resizes;

    // The host's UI thread for `duration`: on Linux onFDIsSet whenever a registered descriptor is
    // readable and onTimer at each timer's period; returns the onFDIsSet calls. On Windows the thread's
    // messages; returns 0.
    int pump(std::chrono::milliseconds duration);

    vst3::tresult VST3_CALL queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 VST3_CALL addRef() override { return static_cast<vst3::uint32>(++references_); }
    vst3::uint32 VST3_CALL release() override { return static_cast<vst3::uint32>(--references_); }
    // Keeps the size and, as a host does, tells the view its new size in the same call.
    vst3::tresult VST3_CALL resizeView(vst3::IPlugView* view, vst3::ViewRect* newSize) override;

#if !defined(_WIN32)
    vst3::tresult VST3_CALL registerEventHandler(vst3::IEventHandler* handler, int fd) override;
    vst3::tresult VST3_CALL unregisterEventHandler(vst3::IEventHandler* handler) override;
    vst3::tresult VST3_CALL registerTimer(vst3::ITimerHandler* handler, vst3::uint64 milliseconds) override;
    vst3::tresult VST3_CALL unregisterTimer(vst3::ITimerHandler* handler) override;

    struct Watch {
        vst3::IEventHandler* handler;
        int fd;
    };
    struct Timer {
        vst3::ITimerHandler* handler;
        std::chrono::milliseconds period;
        std::chrono::steady_clock::time_point next;
    };
    // What is registered now.
    std::vector<Watch> watches;
    std::vector<Timer> timers;
#endif

private:
    std::atomic<int> references_{0};
};

}  // namespace vst3test
