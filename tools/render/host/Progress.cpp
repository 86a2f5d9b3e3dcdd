/*
 * Draws a progress bar on stderr, and only when that is a terminal. update() redraws one line in
 * place at a limited rate, and finish() or the destructor erases it.
 */
#include "Progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace render {

namespace {
// A render that ends within this time shows no bar at all.
constexpr auto kQuietStart = std::chrono::milliseconds(500);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 40;
}  // namespace

ProgressBar::ProgressBar(std::int64_t totalFrames, double sampleRate, bool enabled)
    : totalFrames_(totalFrames > 0 ? totalFrames : 1),
      sampleRate_(sampleRate),
      enabled_(enabled && ::isatty(STDERR_FILENO) != 0) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(std::int64_t framesDone) {
    if (!enabled_) {
        return;
    }
    const Clock::time_point now = Clock::now();
    if (now - started_ < kQuietStart || now - lastDrawn_ < kRedrawInterval) {
        return;
    }
    lastDrawn_ = now;
    shown_ = true;
    const double fraction = static_cast<double>(framesDone) / static_cast<double>(totalFrames_);
    // Half done gives 20 of 40 characters. framesDone must not exceed totalFrames_, because the
    // rest of the bar is cast to an unsigned length.
    const int filled = static_cast<int>(fraction * kBarWidth);
    const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                            std::string(static_cast<std::size_t>(kBarWidth - filled), '-');
    std::fprintf(stderr, "\r[%s] %3d%%  %.1f of %.1f s", bar.c_str(), static_cast<int>(fraction * 100.0),
                 static_cast<double>(framesDone) / sampleRate_,
                 static_cast<double>(totalFrames_) / sampleRate_);
    std::fflush(stderr);
}

void ProgressBar::finish() {
    // Nothing is written if no bar was drawn, and a second call does nothing.
    if (shown_) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        shown_ = false;
    }
}

}  // namespace render
