// A timer on the host's UI thread, for the calls a plug-in may make only there. On Linux the host lends
// its run loop (IRunLoop, asked of the objects it gave the plug-in); on Windows a thread timer of the
// thread that starts it, which the host's message loop serves. UI thread only.
#pragma once

#include <cstdint>

#include "vst3/Vst3Interfaces.h"

namespace vornelio::vst3plugin {

class UiTimer {
public:
    using Callback = void (*)(void* context) noexcept;
    // `owner` is the plug-in object that the timer's handler keeps alive for the host (Linux).
    UiTimer(vst3::FUnknown* owner, Callback callback, void* context) noexcept;
    ~UiTimer() { stop(); }
    UiTimer(const UiTimer&) = delete;
    UiTimer& operator=(const UiTimer&) = delete;

    // Starts calling back every `milliseconds`. On Linux the first of `hosts` that offers a run loop
    // serves it; false if none does (or, on Windows, the system gives no timer).
    bool start(vst3::FUnknown* const* hosts, int count, std::uint32_t milliseconds) noexcept;
    void stop() noexcept;
    bool running() const noexcept;

private:
#if !defined(_WIN32)
    class Handler final : public vst3::ITimerHandler {
    public:
        explicit Handler(UiTimer& timer) : timer_(timer) {}
        vst3::tresult VST3_CALL queryInterface(const vst3::TUID iid, void** obj) override;
        vst3::uint32 VST3_CALL addRef() override { return timer_.owner_->addRef(); }
        vst3::uint32 VST3_CALL release() override { return timer_.owner_->release(); }
        void VST3_CALL onTimer() override { timer_.callback_(timer_.context_); }

    private:
        UiTimer& timer_;
    };
    Handler handler_{*this};
    vst3::IRunLoop* runLoop_ = nullptr;  // kept with a reference while running
#else
    std::uintptr_t timerId_ = 0;
#endif
    vst3::FUnknown* owner_;
    Callback callback_;
    void* context_;
};

}  // namespace vornelio::vst3plugin
