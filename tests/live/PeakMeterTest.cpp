// The peak meter's arithmetic: the highest absolute sample of the last 100 to 110 ms, over every channel,
// whatever the blocks' sizes, falling back once the loud moment has left the window.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "live/PeakMeter.h"

namespace {

constexpr double kRate = 48000.0;  // slices of 480 frames

// Feeds `frames` frames of silence in blocks of `block`, with `left` and `right` at `at` (counted from
// this call's first frame; none when negative), and returns the meter after every block.
std::vector<float> feed(live::PeakMeter& meter, int frames, int block, int at = -1, float left = 0.0f,
                        float right = 0.0f) {
    std::vector<float> peaks;
    std::vector<float> l(static_cast<std::size_t>(block)), r(static_cast<std::size_t>(block));
    for (int start = 0; start < frames; start += block) {
        const int count = std::min(block, frames - start);
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        if (at >= start && at < start + count) {
            l[static_cast<std::size_t>(at - start)] = left;
            r[static_cast<std::size_t>(at - start)] = right;
        }
        const float* channels[] = {l.data(), r.data()};
        meter.add(channels, 2, static_cast<std::uint32_t>(count));
        peaks.push_back(meter.peak());
    }
    return peaks;
}

TEST(PeakMeter, HoldsThePeakOfTheLast100MsThenFallsBack) {
    for (const int block : {1, 64, 256, 480, 1000, 4096}) {
        live::PeakMeter meter;
        meter.prepare(kRate);
        EXPECT_EQ(meter.peak(), 0.0f);
        feed(meter, 777, block);  // the spike falls anywhere in a slice
        // A negative sample on the right channel counts by its size.
        const int frames = 6000;
        const std::vector<float> peaks = feed(meter, frames, block, 10, 0.25f, -0.5f);
        for (std::size_t i = 0; i < peaks.size(); ++i) {
            // Frames fed after the spike once the block is in: 100 ms of them hold it, 110 ms let it go.
            const int after = std::min(static_cast<int>(i + 1) * block, frames) - 11;
            const float expected = after < 0 ? 0.0f : after < 4800 ? 0.5f : after >= 5280 ? 0.0f : -1.0f;
            if (expected >= 0.0f) {
                EXPECT_EQ(peaks[i], expected)
                    << "block " << block << ", " << after << " frames after the spike";
            }
        }
        EXPECT_EQ(peaks.back(), 0.0f) << "block " << block;
    }
}

TEST(PeakMeter, ALouderMomentReplacesTheHeldPeakAndNaNCountsAsNothing) {
    live::PeakMeter meter;
    meter.prepare(kRate);
    feed(meter, 256, 256, 5, 0.25f, 0.0f);
    EXPECT_EQ(meter.peak(), 0.25f);
    feed(meter, 256, 256, 5, 0.0f, 1.5f);
    EXPECT_EQ(meter.peak(), 1.5f);
    feed(meter, 256, 256, 5, std::numeric_limits<float>::quiet_NaN(), 0.125f);
    EXPECT_EQ(meter.peak(), 1.5f);
    // Prepared again, it forgets.
    meter.prepare(44100.0);
    EXPECT_EQ(meter.peak(), 0.0f);
    feed(meter, 256, 256);
    EXPECT_EQ(meter.peak(), 0.0f);
}

}  // namespace
