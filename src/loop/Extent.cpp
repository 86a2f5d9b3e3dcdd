#include "loop/Extent.h"

#include <cstring>

// Where the compiler offers vectors of four floats (GCC and Clang, on every target) the extent is taken
// four lanes at a time; on x86-64 processors with AVX, eight. The eight-lane kernel is compiled for AVX
// alone and chosen when the program starts, by what the processor says it can do. Nothing else of the
// build needs AVX, and a minimum or maximum gives the same bits in either kernel.
#if defined(__GNUC__) && defined(__has_builtin)
#if __has_builtin(__builtin_shufflevector)
#define VORNELIO_EXTENT_VECTORS 1
#if defined(__x86_64__)
#define VORNELIO_EXTENT_EIGHT 1
#endif
#endif
#endif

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

#if VORNELIO_EXTENT_VECTORS

namespace {

using Float4 = float __attribute__((vector_size(16)));
inline Float4 load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The running extent of elements [from, next) in four lanes: lane k has seen elements from + k,
// from + k + 4, ..., so in stereo lanes k and k + 2 hold the same channel, (from + k) % 2.
struct Lanes {
    Float4 low;
    Float4 high;
    std::int32_t next;
};
// Each kernel takes at least the first eight elements and leaves fewer than eight.
using Kernel = Lanes (*)(const float* loop, std::int32_t from, std::int32_t to) noexcept VORNELIO_NONBLOCKING;

Lanes fourLanes(const float* loop, std::int32_t from, std::int32_t to) noexcept {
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
    return {low, high, e};
}

#if VORNELIO_EXTENT_EIGHT
using Float8 = float __attribute__((vector_size(32)));
__attribute__((target("avx"))) inline Float8 load8(const float* p) {
    Float8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// As fourLanes, eight elements a vector: lane k sees from + k, from + k + 8, ..., and lanes k and k + 4
// together are lane k of four. Sixteen registers hold the eight accumulators and the loads, so nothing of
// 32 bytes goes through the stack (whose alignment the Windows compiler cannot raise that far).
__attribute__((target("avx"))) Lanes eightLanes(const float* loop, std::int32_t from,
                                                std::int32_t to) noexcept {
    Float8 low = load8(loop + from);
    Float8 high = low;
    std::int32_t e = from + 8;
    if (to - e >= 32) {
        Float8 low0 = low, low1 = low, low2 = low, low3 = low;
        Float8 high0 = high, high1 = high, high2 = high, high3 = high;
        for (; e + 32 <= to; e += 32) {
            const Float8 v0 = load8(loop + e);
            const Float8 v1 = load8(loop + e + 8);
            const Float8 v2 = load8(loop + e + 16);
            const Float8 v3 = load8(loop + e + 24);
            low0 = low0 < v0 ? low0 : v0;
            high0 = high0 > v0 ? high0 : v0;
            low1 = low1 < v1 ? low1 : v1;
            high1 = high1 > v1 ? high1 : v1;
            low2 = low2 < v2 ? low2 : v2;
            high2 = high2 > v2 ? high2 : v2;
            low3 = low3 < v3 ? low3 : v3;
            high3 = high3 > v3 ? high3 : v3;
        }
        const Float8 low01 = low1 < low0 ? low1 : low0;
        const Float8 low23 = low3 < low2 ? low3 : low2;
        low = low23 < low01 ? low23 : low01;
        const Float8 high01 = high1 > high0 ? high1 : high0;
        const Float8 high23 = high3 > high2 ? high3 : high2;
        high = high23 > high01 ? high23 : high01;
    }
    for (; e + 8 <= to; e += 8) {
        const Float8 v = load8(loop + e);
        low = low < v ? low : v;
        high = high > v ? high : v;
    }
    const Float4 lowFirst = __builtin_shufflevector(low, low, 0, 1, 2, 3);
    const Float4 lowSecond = __builtin_shufflevector(low, low, 4, 5, 6, 7);
    const Float4 highFirst = __builtin_shufflevector(high, high, 0, 1, 2, 3);
    const Float4 highSecond = __builtin_shufflevector(high, high, 4, 5, 6, 7);
    return {lowSecond < lowFirst ? lowSecond : lowFirst, highSecond > highFirst ? highSecond : highFirst, e};
}
#endif

Kernel kernelFor(ExtentKernel kernel) noexcept {
#if VORNELIO_EXTENT_EIGHT
    if (kernel == ExtentKernel::eightLanes) {
        return eightLanes;
    }
#endif
    (void)kernel;
    return fourLanes;
}

// Chosen once, while the program or module loads.
ExtentKernel bestKernel() noexcept {
#if VORNELIO_EXTENT_EIGHT
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx")) {
        return ExtentKernel::eightLanes;
    }
#endif
    return ExtentKernel::fourLanes;
}
const ExtentKernel chosenKernel = bestKernel();
const Kernel chosen = kernelFor(chosenKernel);

Extent finish(Lanes lanes, const float* loop, std::int32_t from, std::int32_t to,
              std::int32_t channels) noexcept {
    std::int32_t e = lanes.next;
    for (; e + 4 <= to; e += 4) {
        const Float4 v = load4(loop + e);
        lanes.low = lanes.low < v ? lanes.low : v;
        lanes.high = lanes.high > v ? lanes.high : v;
    }
    float lo[4], hi[4];
    std::memcpy(lo, &lanes.low, sizeof lo);
    std::memcpy(hi, &lanes.high, sizeof hi);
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
}

}  // namespace

Extent extentOf(const float* loop, std::int32_t from, std::int32_t to, std::int32_t channels) noexcept {
    if (to - from < 8) {
        return extentOfPlain(loop, from, to, channels);
    }
    return finish(chosen(loop, from, to), loop, from, to, channels);
}

Extent extentOf(ExtentKernel kernel, const float* loop, std::int32_t from, std::int32_t to,
                std::int32_t channels) noexcept {
    if (to - from < 8 || kernel == ExtentKernel::plain || !hasExtentKernel(kernel)) {
        return extentOfPlain(loop, from, to, channels);
    }
    return finish(kernelFor(kernel)(loop, from, to), loop, from, to, channels);
}

ExtentKernel extentKernel() noexcept { return chosenKernel; }

bool hasExtentKernel(ExtentKernel kernel) noexcept {
    return kernel == ExtentKernel::plain || kernel == ExtentKernel::fourLanes ||
           (kernel == ExtentKernel::eightLanes && chosenKernel == ExtentKernel::eightLanes);
}

#else

Extent extentOf(const float* loop, std::int32_t from, std::int32_t to, std::int32_t channels) noexcept {
    return extentOfPlain(loop, from, to, channels);
}

Extent extentOf(ExtentKernel, const float* loop, std::int32_t from, std::int32_t to,
                std::int32_t channels) noexcept {
    return extentOfPlain(loop, from, to, channels);
}

ExtentKernel extentKernel() noexcept { return ExtentKernel::plain; }

bool hasExtentKernel(ExtentKernel kernel) noexcept { return kernel == ExtentKernel::plain; }

#endif

}  // namespace vornelio
