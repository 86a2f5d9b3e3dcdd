// A progress bar on standard error for renders that take a while. It shows only when it is enabled (not
// --quiet), standard error is a terminal and the render has already run for half a second, so scripts
// and short renders see nothing.
#pragma once

#include <chrono>
#include <cstdint>

namespace render {

class ProgressBar {
public:
    ProgressBar(std::int64_t totalFrames, double sampleRate, bool enabled);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(std::int64_t framesDone);
    // Removes the bar from the terminal.
    void finish();

private:
    using Clock = std::chrono::steady_clock;

    std::int64_t totalFrames_;
    double sampleRate_;
    bool enabled_;
    bool shown_ = false;
    Clock::time_point started_ = Clock::now();
    Clock::time_point lastDrawn_{};
};

}  // namespace render
