// The smallest and largest element of a stretch of the loop, per channel: what a display of the loop's
// waveform draws for one column. Runs on the audio thread, which keeps the display's overview, so it is
// written to run four or eight elements at a time; extentOfPlain is its plain twin.
#pragma once

#include <cstdint>

#include "loop/Realtime.h"

namespace vornelio {

struct Extent {
    float min[2] = {0.0f, 0.0f};
    float max[2] = {0.0f, 0.0f};
};

// Elements [from, to) of `loop`. In stereo element e belongs to channel e % 2; in mono both channels get
// every element. A channel with no element in the range gets 0 and 0.
Extent extentOf(const float* loop, std::int32_t from, std::int32_t to,
                std::int32_t channels) noexcept VORNELIO_NONBLOCKING;
Extent extentOfPlain(const float* loop, std::int32_t from, std::int32_t to, std::int32_t channels) noexcept;

// How extentOf runs: element by element, four lanes of a vector, or eight (x86-64 processors with AVX).
// It takes the widest this processor has, chosen once when the program starts.
enum class ExtentKernel { plain, fourLanes, eightLanes };
ExtentKernel extentKernel() noexcept;
bool hasExtentKernel(ExtentKernel kernel) noexcept;
// With a given kernel, or element by element where this processor or build has not got it.
Extent extentOf(ExtentKernel kernel, const float* loop, std::int32_t from, std::int32_t to,
                std::int32_t channels) noexcept;

}  // namespace vornelio
