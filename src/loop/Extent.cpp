#include "loop/Extent.h"

#include <cstring>

namespace vornelio {

namespace {

// The comparisons are written as a < b ? a : b with the running extent first, which is exactly what the
// processor's packed minimum computes into its first operand, so that the vector lanes give the scalar
// results and the running extent stays in its register.
inline float smaller(float a, float b) { return a < b ? a : b; }
inline float larger(float a, float b) { return a > b ? a : b; }

}  // namespace

Extent extentOfPlain(const float* loop, std::int32_t from, std::int32_t to, std::int32_t channels) noexcept {
    Extent extent;
    bool seen[2] = {false, false};
    for (std::int32_t e = from; e < to; ++e) {
        const int channel = channels == 2 ? static_cast<int>(e & 1) : 0;
        if (!seen[channel]) {
            extent.min[channel] = extent.max[channel] = loop[e];
            seen[channel] = true;
        } else {
            extent.min[channel] = smaller(extent.min[channel], loop[e]);
            extent.max[channel] = larger(extent.max[channel], loop[e]);
        }
    }
    if (channels != 2) {
        extent.min[1] = extent.min[0];
        extent.max[1] = extent.max[0];
    }
    return extent;
}

#if defined(__GNUC__)
// Four floats in one vector register (GCC and Clang, on every target); a < b ? a : b on two of them is the
// packed minimum, lane by lane, with the scalar comparison's results.
using Float4 = float __attribute__((vector_size(16)));
inline Float4 load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
#endif

Extent extentOf(const float* loop, std::int32_t from, std::int32_t to, std::int32_t channels) noexcept {
#if defined(__GNUC__)
    if (to - from < 8) {
        return extentOfPlain(loop, from, to, channels);
    }
    // Four lanes: lane k sees the elements from + k, from + k + 4, ..., so in stereo lanes k and k + 2
    // hold the same channel, (from + k) % 2.
    Float4 low = load4(loop + from);
    Float4 high = low;
    std::int32_t e = from + 4;
    // Four vectors at a time into four accumulators, which all keep the lanes' channels (4 is even), so
    // that each comparison waits for no other.
    if (to - e >= 16) {
        Float4 lows[4] = {low, low, low, low};
        Float4 highs[4] = {high, high, high, high};
        for (; e + 16 <= to; e += 16) {
            for (int a = 0; a < 4; ++a) {
                const Float4 v = load4(loop + e + 4 * a);
                lows[a] = lows[a] < v ? lows[a] : v;
                highs[a] = highs[a] > v ? highs[a] : v;
            }
        }
        const Float4 low01 = lows[1] < lows[0] ? lows[1] : lows[0];
        const Float4 low23 = lows[3] < lows[2] ? lows[3] : lows[2];
        low = low23 < low01 ? low23 : low01;
        const Float4 high01 = highs[1] > highs[0] ? highs[1] : highs[0];
        const Float4 high23 = highs[3] > highs[2] ? highs[3] : highs[2];
        high = high23 > high01 ? high23 : high01;
    }
    for (; e + 4 <= to; e += 4) {
        const Float4 v = load4(loop + e);
        low = low < v ? low : v;
        high = high > v ? high : v;
    }
    float lo[4], hi[4];
    std::memcpy(lo, &low, sizeof lo);
    std::memcpy(hi, &high, sizeof hi);
    Extent extent;
    if (channels == 2) {
        const int even = static_cast<int>(from & 1);  // the lane of channel 0 among lanes 0 and 1
        for (int channel = 0; channel < 2; ++channel) {
            const int k = channel == 0 ? even : 1 - even;
            extent.min[channel] = smaller(lo[k + 2], lo[k]);
            extent.max[channel] = larger(hi[k + 2], hi[k]);
        }
        for (; e < to; ++e) {
            const int channel = static_cast<int>(e & 1);
            extent.min[channel] = smaller(extent.min[channel], loop[e]);
            extent.max[channel] = larger(extent.max[channel], loop[e]);
        }
    } else {
        float a = smaller(smaller(lo[0], lo[1]), smaller(lo[2], lo[3]));
        float b = larger(larger(hi[0], hi[1]), larger(hi[2], hi[3]));
        for (; e < to; ++e) {
            a = smaller(a, loop[e]);
            b = larger(b, loop[e]);
        }
        extent.min[0] = extent.min[1] = a;
        extent.max[0] = extent.max[1] = b;
    }
    return extent;
#else
    return extentOfPlain(loop, from, to, channels);
#endif
}

}  // namespace vornelio
