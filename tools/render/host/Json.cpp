/*
 * Turns text into quoted JSON strings and doubles into JSON number text, both returned to the
 * caller to place in its output.
 */
#include "Json.h"

#include <cmath>
#include <cstdio>

namespace render {

std::string jsonText(const std::string& text) {
    std::string quoted = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            quoted += escape;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

std::string jsonNumber(double value) {
    if (!std::isfinite(value)) {
        return "null";
    }
    char text[32];
    // Six significant digits at most: 44100 stays 44100, and 0.123456789 becomes 0.123457.
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

}  // namespace render
