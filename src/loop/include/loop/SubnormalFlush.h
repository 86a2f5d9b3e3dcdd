// Flushing subnormal floats to zero while a block runs. A loop that decays into subnormal values (silence
// recorded with a feedback below 1, lap after lap) or a host that sends them would otherwise make every
// operation on them several times as costly on many processors. While the flush is on, subnormal operands
// read as zero and results too small to be normal come out as zero; an operation on normal values with a
// normal result gives the same bits as without it.
//
// The flush lives in the SSE control register, which belongs to the calling thread: the audio callback
// sets it on entry and puts the host's value back on exit. Processors without that register (or builds
// for other architectures) run without the flush.
#pragma once

#include <cstdint>

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
#include <xmmintrin.h>
#define VORNELIO_HAVE_MXCSR 1
#else
#define VORNELIO_HAVE_MXCSR 0
#endif

namespace vornelio {

// The control bits that flush subnormals on this processor: flush-to-zero for results always, and
// denormals-are-zero for operands where the processor has it (every 64-bit one; among 32-bit processors
// with SSE2 the earliest lack it, and setting it there would fault). Asks the processor, so call it once,
// away from the audio path.
inline std::uint32_t subnormalFlushBits() noexcept {
#if VORNELIO_HAVE_MXCSR
    constexpr std::uint32_t kFlushToZero = 0x8000;
    constexpr std::uint32_t kDenormalsAreZero = 0x0040;
#if defined(__x86_64__) || defined(_M_X64)
    return kFlushToZero | kDenormalsAreZero;
#elif defined(__GNUC__)
    // The register's writable bits are in the FXSAVE area at byte 28; 0 there means the old default mask,
    // which lacks denormals-are-zero.
    alignas(16) unsigned char area[512] = {};
    __asm__ __volatile__("fxsave %0" : "=m"(area));
    std::uint32_t mask = 0;
    for (int i = 3; i >= 0; --i) {
        mask = (mask << 8) | area[28 + i];
    }
    return kFlushToZero | ((mask & kDenormalsAreZero) != 0 ? kDenormalsAreZero : 0);
#else
    return kFlushToZero;
#endif
#else
    return 0;
#endif
}

// Turns the flush on for as long as it lives and restores the caller's control state when it ends.
class ScopedSubnormalFlush {
public:
    explicit ScopedSubnormalFlush(std::uint32_t flushBits) noexcept {
#if VORNELIO_HAVE_MXCSR
        saved_ = _mm_getcsr();
        _mm_setcsr(saved_ | flushBits);
#else
        (void)flushBits;
#endif
    }
    ~ScopedSubnormalFlush() {
#if VORNELIO_HAVE_MXCSR
        _mm_setcsr(saved_);
#endif
    }
    ScopedSubnormalFlush(const ScopedSubnormalFlush&) = delete;
    ScopedSubnormalFlush& operator=(const ScopedSubnormalFlush&) = delete;

private:
    [[maybe_unused]] std::uint32_t saved_ = 0;
};

}  // namespace vornelio
