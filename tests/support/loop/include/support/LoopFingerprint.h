// A loop's content, positions and switches folded into one number, so that thread tests can tell whether
// a captured image is the loop exactly as it stood at some moment they recorded.
#pragma once

#include <cstdint>
#include <cstring>

#include "loop/LoopEngine.h"
#include "loop/LoopImage.h"

namespace vornelio {

inline std::uint64_t loopFingerprint(const float* content, std::int32_t length, std::int32_t playPos,
                                     std::int32_t markPos, bool reverse, bool octaveDown) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(static_cast<std::uint64_t>(length));
    mix(static_cast<std::uint64_t>(playPos));
    mix(static_cast<std::uint64_t>(markPos));
    mix(reverse ? 1 : 0);
    mix(octaveDown ? 1 : 0);
    for (std::int32_t i = 0; i < length; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &content[i], sizeof(bits));
        mix(bits);
    }
    return h;
}

inline std::uint64_t loopFingerprint(const LoopState& s) {
    return loopFingerprint(s.loopBuffer.data(), s.loopLength, s.playPos, s.markPos, s.reverse, s.octaveDown);
}

inline std::uint64_t loopFingerprint(const LoopImage& image) {
    return loopFingerprint(image.content.data(), image.length(), image.playPos, image.markPos, image.reverse,
                           image.octaveDown);
}

}  // namespace vornelio
