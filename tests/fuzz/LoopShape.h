// The loop's length as controller 127 and the keys change it, with what decides it: the channel count of
// the last block and the octave switch. The sessions follow it message by message to know, before they
// send one, how many elements it will write, so that they can keep the work of one input small; where
// the loop state can be seen, they also check that the loop has the length it predicts.
#pragma once

#include <algorithm>
#include <cstdint>

#include "loop/LoopEngine.h"

namespace fuzz {

struct LoopShape {
    // The engine refuses to stretch a loop past this length.
    static constexpr std::int32_t kMaxStretch = 1 << 24;

    std::int32_t length = vornelio::kInitialLoopLength;
    std::int32_t channels = 1;
    bool octaveDown = false;

    // The longest loop controller 127, repeat and mirror make.
    std::int32_t maxLength() const {
        return channels * vornelio::kMaxLoopSeconds * vornelio::kSamplesPerSecond;
    }

    // The elements a message (channel bits cleared, data bytes signed) writes: the new loop's length for a
    // rewrite or a new loop, the loop's for clear and mix, and 0 for one that rewrites nothing, also where
    // the engine refuses (a loop of one element cannot be halved; repeat, mirror and stretch have limits;
    // controller 127 ignores a value byte of 0x80 or more).
    std::int64_t written(std::int32_t status, std::int8_t data1, std::int8_t data2) const {
        const std::int64_t n = length;
        if (status == 0xB0 && data1 == 127 && data2 >= 0) {
            const std::int64_t seconds =
                data2 == 0 ? 4 : std::min<std::int64_t>(data2, vornelio::kMaxLoopSeconds);
            return channels * seconds * vornelio::kSamplesPerSecond;
        }
        if (status != 0x90 || data2 <= 0) {
            return 0;
        }
        switch (data1) {
            case 36:
            case 91: return n;
            case 55: return octaveDown ? n / 2 : (n <= kMaxStretch / 2 ? 2 * n : 0);
            case 82: return n / 2;
            case 84:
            case 87: return 2 * n <= maxLength() ? 2 * n : 0;
            default: return 0;
        }
    }

    // The length and the octave switch after the message.
    void apply(std::int32_t status, std::int8_t data1, std::int8_t data2) {
        const std::int64_t n = written(status, data1, data2);
        if (status == 0xB0 && data1 == 127 && data2 >= 0) {
            length = static_cast<std::int32_t>(n);
            octaveDown = false;
        } else if (status == 0x90 && data2 > 0 && n > 0) {
            switch (data1) {
                case 36: octaveDown = false; break;
                case 55:
                    length = static_cast<std::int32_t>(n);
                    octaveDown = !octaveDown;
                    break;
                case 82:
                case 84:
                case 87: length = static_cast<std::int32_t>(n); break;
                default: break;
            }
        }
    }
};

}  // namespace fuzz
