// Reads a fuzzer's bytes as a host's choices: small numbers most of the time, now and then any value.
// Past the end every read answers 0, so any input, however short, is a complete session.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace fuzz {

// A broken promise of the instrument: say what and stop, so the fuzzer keeps the input.
[[noreturn]] inline void fail(const char* what, long long detail = 0) {
    std::fprintf(stderr, "instrument check failed: %s (%lld)\n", what, detail);
    std::abort();
}

inline void check(bool ok, const char* what, long long detail = 0) {
    if (!ok) {
        fail(what, detail);
    }
}

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ >= size_; }

    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    std::int32_t int32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v |= static_cast<std::uint32_t>(byte()) << (8 * i);
        }
        return static_cast<std::int32_t>(v);
    }

    // Mostly -4 to 35 (the parameter indices, the program numbers and just past both), else any value.
    std::int32_t smallInt() {
        const std::uint8_t b = byte();
        return b < 0xF0 ? static_cast<std::int32_t>(b % 40) - 4 : int32();
    }

    // Mostly values a host would send, some of them hostile, else any bit pattern.
    float value() {
        static constexpr float kTable[16] = {0.0f,
                                             0.5f,
                                             1.0f,
                                             0.95f,
                                             -1.0f,
                                             2.0f,
                                             1e30f,
                                             -0.0f,
                                             std::numeric_limits<float>::infinity(),
                                             std::numeric_limits<float>::quiet_NaN(),
                                             std::numeric_limits<float>::denorm_min(),
                                             0.25f,
                                             1.75f,
                                             1e-3f,
                                             100.0f,
                                             -0.5f};
        const std::uint8_t b = byte();
        if (b < 0xF0) {
            return kTable[b % 16];
        }
        const std::int32_t bits = int32();
        float f;
        std::memcpy(&f, &bits, sizeof(f));
        return f;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Bit patterns, so that NaN compares equal to the same NaN. Compared as integers: the checks run once per
// sample, and a call of memcmp would be one of the fuzzer's intercepted, traced calls.
inline bool sameBits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// Equal values, or both NaN: arithmetic may carry either operand's NaN payload.
inline bool sameSample(float a, float b) { return sameBits(a, b) || (a != a && b != b); }

}  // namespace fuzz
