// The editor's Canvas on Windows, drawing one frame into a GdiSurface: opaque rectangles and the
// waveform's columns with GDI, text with GDI's ClearType fonts, and everything that needs anti-aliasing
// or transparency (lines, arcs, rounded rectangles, translucent fills) with GDI+. Logical coordinates are
// multiplied by the scale; pixel i covers [i, i + 1).
//
// Main (window) thread. The frame is complete in the surface's pixels when the canvas is destroyed.
#pragma once

#include <string>
#include <vector>

#include "editor/Canvas.h"
#include "editor/GdiSurface.h"

namespace vornelio::editor {

class GdiCanvas final : public Canvas {
public:
    GdiCanvas(GdiSurface& surface, double scale) noexcept;
    ~GdiCanvas() override;
    GdiCanvas(const GdiCanvas&) = delete;
    GdiCanvas& operator=(const GdiCanvas&) = delete;

    void fillRect(const Rect& rect, Colour colour) override;
    void fillRoundedRect(const Rect& rect, float radius, Colour colour) override;
    void strokeRoundedRect(const Rect& rect, float radius, float width, Colour colour) override;
    void line(float x0, float y0, float x1, float y1, float width, Colour colour) override;
    void arc(float cx, float cy, float radius, float from, float to, float width, Colour colour) override;
    void columns(float x, float columnWidth, const float* top, const float* bottom, int count,
                 Colour colour) override;
    void text(const Rect& box, std::string_view text, float size, Colour colour, Align align,
              Weight weight) override;
    float textWidth(std::string_view text, float size, Weight weight) override;
    void pushClip(const Rect& rect) override;
    void popClip() override;

private:
    // GDI and GDI+ write the same pixels, each through a queue of its own: before one draws, the
    // other's queue is emptied.
    enum class Side { none, gdi, gdiPlus };
    bool useGdi() noexcept;
    Gdiplus::Graphics* useGdiPlus() noexcept;
    void applyClip() noexcept;
    RECT pixelRect(const Rect& rect) const noexcept;
    // The first of the surface's faces that has a glyph for every character of `text` (else the first),
    // selected into the surface's DC; returns what was selected before, to put back.
    HGDIOBJ selectFontFor(const std::wstring& text, float size, Weight weight) noexcept;
    // Stands in for transparency where GDI has none: the colour over the pixel at (x, y).
    std::uint32_t blendedOver(Colour colour, int x, int y) noexcept;

    GdiSurface& surface_;
    double scale_;
    Side side_ = Side::none;
    std::vector<RECT> clips_;  // physical, each inside the one before
};

}  // namespace vornelio::editor
