// The host's fixed-size text fields: 8-bit ones and UTF-16 ones, filled with as much as fits and always
// terminated.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "vst3/Vst3Base.h"

namespace vornelio::vst3plugin {

template <std::size_t N>
void copyText(char (&field)[N], std::string_view text) noexcept {
    const std::size_t n = std::min(text.size(), N - 1);
    for (std::size_t i = 0; i < n; ++i) {
        field[i] = text[i];
    }
    for (std::size_t i = n; i < N; ++i) {
        field[i] = '\0';
    }
}

// Our texts are ASCII, so each character is one UTF-16 unit.
inline void copyText(vst3::char16* field, std::size_t capacity, std::string_view text) noexcept {
    const std::size_t n = std::min(text.size(), capacity - 1);
    for (std::size_t i = 0; i < n; ++i) {
        field[i] = static_cast<vst3::char16>(static_cast<unsigned char>(text[i]));
    }
    field[n] = 0;
}

template <std::size_t N>
void copyText(vst3::char16 (&field)[N], std::string_view text) noexcept {
    copyText(field, N, text);
    for (std::size_t i = std::min(text.size(), N - 1) + 1; i < N; ++i) {
        field[i] = 0;
    }
}

// A host's UTF-16 text of at most `capacity` units, as ASCII; nothing if it holds anything else.
inline std::optional<std::string> asciiText(const vst3::char16* text, std::size_t capacity) {
    std::string out;
    for (std::size_t i = 0; i < capacity && text[i] != 0; ++i) {
        if (text[i] > 0x7F) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(text[i]));
    }
    return out;
}

}  // namespace vornelio::vst3plugin
