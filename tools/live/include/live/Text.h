// Small text helpers the live tool's screen and command line share.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

namespace live {

// `text` in lower case (ASCII), for names compared or shown in any case.
inline std::string lowercase(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lowered;
}

// How long `elements` loop elements last as they sound: one element per channel per frame at the
// server's rate (0 without a rate).
inline double elementSeconds(std::int64_t elements, std::int32_t channels, double sampleRate) {
    return sampleRate > 0.0 ? elements / static_cast<double>(channels == 2 ? 2 : 1) / sampleRate : 0.0;
}

}  // namespace live
