// Texts into the host's fixed-size buffers: the interface promises a buffer of a known size for each
// request, and a text handed over must end inside it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace vst {

// Writes `text` with its terminator into `buffer`, cut so that both fit `capacity` bytes. Nothing is
// written when there is no buffer or no room at all.
inline void copyHostText(char* buffer, std::string_view text, std::size_t capacity) noexcept {
    if (buffer == nullptr || capacity == 0) {
        return;
    }
    const std::size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

// A text the host passes in, read no further than `limit` bytes even when it lacks its terminator there.
inline std::string_view hostText(const char* text, std::size_t limit) noexcept {
    return text != nullptr ? std::string_view(text, strnlen(text, limit)) : std::string_view{};
}

}  // namespace vst
