// What the editor draws with: a few primitives in logical coordinates (the editor's 720 x 360), which a
// platform's backend scales to its pixels. The editor knows no toolkit; cairo on X11 and GDI on Windows
// are each one class behind this interface.
#pragma once

#include <cstdint>
#include <string_view>

namespace vornelio::editor {

struct Colour {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
    // From 0xRRGGBB.
    static constexpr Colour hex(std::uint32_t rgb, float alpha = 1.0f) noexcept {
        return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
                static_cast<float>((rgb >> 8) & 0xFF) / 255.0f, static_cast<float>(rgb & 0xFF) / 255.0f,
                alpha};
    }
    constexpr Colour withAlpha(float alpha) const noexcept { return {r, g, b, alpha}; }
    friend constexpr bool operator==(const Colour&, const Colour&) = default;
};

struct Rect {
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    constexpr float right() const noexcept { return x + w; }
    constexpr float bottom() const noexcept { return y + h; }
    constexpr float centreX() const noexcept { return x + w / 2; }
    constexpr float centreY() const noexcept { return y + h / 2; }
    constexpr bool contains(double px, double py) const noexcept {
        return px >= x && px < x + w && py >= y && py < y + h;
    }
    constexpr Rect inset(float dx, float dy) const noexcept {
        return {x + dx, y + dy, w - 2 * dx, h - 2 * dy};
    }
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

enum class Align : std::uint8_t { left, centre, right };

enum class Weight : std::uint8_t { normal, bold };

// Every call draws at once; the backend keeps no list. Coordinates and sizes are logical; the backend
// multiplies them by its scale. Main (editor) thread.
class Canvas {
public:
    virtual ~Canvas() = default;

    virtual void fillRect(const Rect& rect, Colour colour) = 0;
    virtual void fillRoundedRect(const Rect& rect, float radius, Colour colour) = 0;
    virtual void strokeRoundedRect(const Rect& rect, float radius, float width, Colour colour) = 0;
    virtual void line(float x0, float y0, float x1, float y1, float width, Colour colour) = 0;
    // An arc of a circle, angles in radians clockwise from the positive x axis (y grows downwards).
    virtual void arc(float cx, float cy, float radius, float from, float to, float width, Colour colour) = 0;
    // `count` vertical bars side by side from `x` on, each `columnWidth` wide, bar i from top[i] down to
    // bottom[i] (a waveform's minimum and maximum per column).
    virtual void columns(float x, float columnWidth, const float* top, const float* bottom, int count,
                         Colour colour) = 0;
    // Text on one line within `box`: centred vertically, aligned horizontally, `size` the font's height
    // in logical units. Drawn by the platform's font machinery; clipped to nothing, so keep it short.
    virtual void text(const Rect& box, std::string_view text, float size, Colour colour, Align align,
                      Weight weight = Weight::normal) = 0;
    virtual float textWidth(std::string_view text, float size, Weight weight = Weight::normal) = 0;
    // Nested clips: drawing stays inside the innermost rectangle until the matching popClip.
    virtual void pushClip(const Rect& rect) = 0;
    virtual void popClip() = 0;
};

}  // namespace vornelio::editor
