// A peak meter for the status line: the highest absolute sample of the last 100 ms (to 10 ms, the
// length of the slices it keeps), which falls back once a loud moment is that far behind.
//
// Threads: prepare runs on the control thread before any block; add runs on the audio thread, once a
// block, and allocates, locks and waits for nothing; peak may be read on any thread at any time.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace live {

class PeakMeter {
public:
    // Ten finished slices and the one being filled: the window covers 100 to 110 ms.
    static constexpr int kSlices = 10;
    static constexpr double kSliceSeconds = 0.01;

    // Forgets what was measured.
    void prepare(double sampleRate) noexcept {
        sliceFrames_ = std::max<std::int64_t>(1, std::llround(sampleRate * kSliceSeconds));
        slices_.fill(0.0f);
        current_ = 0.0f;
        filled_ = 0;
        next_ = 0;
        peak_.store(0.0f, std::memory_order_relaxed);
    }

    // Measures one block of `channelCount` channels and publishes the window's peak. A NaN counts as
    // nothing.
    void add(const float* const* channels, int channelCount, std::uint32_t frames) noexcept {
        std::uint32_t done = 0;
        while (done < frames) {
            const auto run =
                static_cast<std::uint32_t>(std::min<std::int64_t>(frames - done, sliceFrames_ - filled_));
            for (int c = 0; c < channelCount; ++c) {
                for (std::uint32_t i = done; i < done + run; ++i) {
                    current_ = std::max(current_, std::fabs(channels[c][i]));
                }
            }
            done += run;
            filled_ += run;
            if (filled_ == sliceFrames_) {
                slices_[static_cast<std::size_t>(next_)] = current_;
                next_ = (next_ + 1) % kSlices;
                current_ = 0.0f;
                filled_ = 0;
            }
        }
        peak_.store(std::max(current_, *std::max_element(slices_.begin(), slices_.end())),
                    std::memory_order_relaxed);
    }

    float peak() const noexcept { return peak_.load(std::memory_order_relaxed); }

private:
    std::int64_t sliceFrames_ = 480;
    std::array<float, kSlices> slices_{};
    float current_ = 0.0f;
    std::int64_t filled_ = 0;
    int next_ = 0;
    std::atomic<float> peak_{0.0f};
    static_assert(std::atomic<float>::is_always_lock_free);
};

}  // namespace live
