/*
 * Draws the editor's shapes and text into a GdiSurface, whose one bitmap is written by two
 * libraries: GDI for opaque rectangles, columns and text, GDI+ for translucent fills, curves and
 * lines. Both may hold drawing back in a queue, so the drawing methods first go through useGdi()
 * or useGdiPlus(), which empties the other side's queue and so keeps the order of painting.
 * Coordinates come in logical units and are multiplied by the scale on their way to pixels. Clips
 * form a stack of pixel rectangles, each already cut to the one around it, and are set on both
 * sides alike.
 */
#include "editor/GdiCanvas.h"

// GDI+ needs the COM declarations that WIN32_LEAN_AND_MEAN leaves out of windows.h.
#include <objidl.h>

#include <gdiplus.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace vornelio::editor {

namespace {

// Rounds instead of cutting off: 0.5 gives 127.5 and so 128. Values outside 0 to 1 are held to the
// ends, since the cast to a byte would wrap them.
BYTE channel(float v) { return static_cast<BYTE>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// A COLORREF carries no alpha, so callers use this for opaque colours only; a translucent one goes
// to GDI+ or through blendedOver().
COLORREF gdiColour(Colour c) { return RGB(channel(c.r), channel(c.g), channel(c.b)); }

Gdiplus::Color gdipColour(Colour c) {
    return Gdiplus::Color(channel(c.a), channel(c.r), channel(c.g), channel(c.b));
}

bool opaque(Colour c) { return c.a >= 1.0f; }

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf8.size());
    // The first call only counts the UTF-16 units, the second fills the string. The size is passed
    // because a string_view need not end in a zero, and empty text has returned above because the
    // function treats a size of 0 as an error.
    const int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(count, 0)), L'\0');
    if (count > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), count);
    }
    return wide;
}

// Keeps the fractions that pixelRect() rounds away: GDI+ smooths an edge that lies within a pixel.
Gdiplus::RectF rectF(const Rect& r, double scale) {
    return Gdiplus::RectF(static_cast<Gdiplus::REAL>(r.x * scale), static_cast<Gdiplus::REAL>(r.y * scale),
                          static_cast<Gdiplus::REAL>(r.w * scale), static_cast<Gdiplus::REAL>(r.h * scale));
}

// A rectangle with quarter circles of `radius` at its corners (0: square ones).
void roundedPath(Gdiplus::GraphicsPath& path, const Gdiplus::RectF& r, Gdiplus::REAL radius) {
    // Held to half the shorter side so that the corner circles never overlap: 15 on a 100 x 20
    // rectangle becomes 10.
    radius = std::min({radius, r.Width / 2, r.Height / 2});
    if (radius <= 0) {
        path.AddRectangle(r);
        return;
    }
    const Gdiplus::REAL d = 2 * radius;
    // Angles are in degrees, clockwise from the x axis, so 180 to 270 is the top left corner. GDI+
    // joins each arc to the next with a straight line, and CloseFigure adds the left side.
    path.AddArc(r.X, r.Y, d, d, 180, 90);
    path.AddArc(r.X + r.Width - d, r.Y, d, d, 270, 90);
    path.AddArc(r.X + r.Width - d, r.Y + r.Height - d, d, d, 0, 90);
    path.AddArc(r.X, r.Y + r.Height - d, d, d, 90, 90);
    path.CloseFigure();
}

}  // namespace

// Clears whatever clip is still set on the surface, which is only borrowed here; the canvas starts
// with an empty clip stack to match.
GdiCanvas::GdiCanvas(GdiSurface& surface, double scale) noexcept : surface_(surface), scale_(scale) {
    if (surface_.dc() != nullptr) {
        SelectClipRgn(surface_.dc(), nullptr);
    }
    if (Gdiplus::Graphics* g = surface_.graphics()) {
        g->ResetClip();
    }
}

GdiCanvas::~GdiCanvas() {
    // Empties both queues, so the bitmap is complete for whoever reads it next. The graphics
    // object needs no null check: side_ becomes gdiPlus only after useGdiPlus() has got one.
    if (side_ == Side::gdiPlus) {
        surface_.graphics()->Flush(Gdiplus::FlushIntentionSync);
    }
    GdiFlush();
    if (surface_.dc() != nullptr) {
        SelectClipRgn(surface_.dc(), nullptr);
    }
}

// Call before drawing with GDI; false means there is no device context and nothing may be drawn.
// Waiting for GDI+ to finish keeps its earlier shapes beneath what GDI draws next.
bool GdiCanvas::useGdi() noexcept {
    if (surface_.dc() == nullptr) {
        return false;
    }
    if (side_ == Side::gdiPlus) {
        surface_.graphics()->Flush(Gdiplus::FlushIntentionSync);
    }
    side_ = Side::gdi;
    return true;
}

// The counterpart of useGdi(): null means that GDI+ is not available, and side_ then stays as it
// was.
Gdiplus::Graphics* GdiCanvas::useGdiPlus() noexcept {
    Gdiplus::Graphics* g = surface_.graphics();
    if (g == nullptr) {
        return nullptr;
    }
    if (side_ == Side::gdi) {
        GdiFlush();
    }
    side_ = Side::gdiPlus;
    return g;
}

// Rounds the edges, not the size, so that neighbours sharing an edge leave neither gap nor
// overlap. At a scale of 1.5, edges at 1 and 3 fall on pixels 2 and 5, and a rectangle starting at
// 3 starts on 5 as well.
RECT GdiCanvas::pixelRect(const Rect& r) const noexcept {
    return {static_cast<LONG>(std::lround(r.x * scale_)), static_cast<LONG>(std::lround(r.y * scale_)),
            static_cast<LONG>(std::lround(r.right() * scale_)),
            static_cast<LONG>(std::lround(r.bottom() * scale_))};
}

// Returns 0xRRGGBB, the colour mixed with the pixel at x, y, or black without a bitmap.
std::uint32_t GdiCanvas::blendedOver(Colour c, int x, int y) noexcept {
    const std::uint32_t* pixels = surface_.pixels();
    if (pixels == nullptr) {
        return 0;
    }
    // The pixel is read straight from memory, so drawing still queued on either side has to land
    // first.
    GdiFlush();
    if (side_ == Side::gdiPlus) {
        surface_.graphics()->Flush(Gdiplus::FlushIntentionSync);
    }
    // The point is the middle of a text box, which may lie outside the surface.
    x = std::clamp(x, 0, surface_.width() - 1);
    y = std::clamp(y, 0, surface_.height() - 1);
    const std::uint32_t under = pixels[static_cast<std::size_t>(y) * surface_.width() + x];
    const float a = std::clamp(c.a, 0.0f, 1.0f);
    // Per channel: 1.0 at an alpha of 0.25 over 100 gives 63.75 + 75, rounded to 139.
    auto mix = [a](float top, std::uint32_t bottom) {
        return static_cast<std::uint32_t>(
            std::lround(top * 255.0f * a + static_cast<float>(bottom) * (1 - a)));
    };
    return mix(c.r, (under >> 16) & 0xff) << 16 | mix(c.g, (under >> 8) & 0xff) << 8 | mix(c.b, under & 0xff);
}

// Opaque colours fill whole pixels through GDI, whose brush knows no alpha; translucent ones keep
// their fractional edges in GDI+.
void GdiCanvas::fillRect(const Rect& rect, Colour colour) {
    if (!opaque(colour)) {
        if (Gdiplus::Graphics* g = useGdiPlus()) {
            Gdiplus::SolidBrush brush(gdipColour(colour));
            g->FillRectangle(&brush, rectF(rect, scale_));
        }
        return;
    }
    if (!useGdi()) {
        return;
    }
    const RECT r = pixelRect(rect);
    if (HBRUSH brush = CreateSolidBrush(gdiColour(colour))) {
        FillRect(surface_.dc(), &r, brush);
        DeleteObject(brush);
    }
}

void GdiCanvas::fillRoundedRect(const Rect& rect, float radius, Colour colour) {
    const float r = std::min({radius, rect.w / 2, rect.h / 2});
    // Only for opaque colours: the crossed rectangles overlap in the middle, where a translucent
    // colour would be blended twice.
    if (opaque(colour) && r > 0) {
        // The body as two crossed rectangles in GDI, and only the four corners as smoothed quarter
        // circles in GDI+, whose fills cost by their area (a button's face is many times its corners).
        fillRect({rect.x + r, rect.y, rect.w - 2 * r, rect.h}, colour);
        fillRect({rect.x, rect.y + r, rect.w, rect.h - 2 * r}, colour);
        if (Gdiplus::Graphics* g = useGdiPlus()) {
            Gdiplus::SolidBrush brush(gdipColour(colour));
            const auto s = static_cast<Gdiplus::REAL>(scale_);
            const Gdiplus::REAL d = 2 * r * s;
            const Gdiplus::REAL left = rect.x * s, top = rect.y * s;
            // FillPie takes the box of the whole circle, so the far corners start one diameter
            // before the edge: with a right edge at 220 pixels and d = 32, at 188.
            const Gdiplus::REAL right = rect.right() * s - d, bottom = rect.bottom() * s - d;
            g->FillPie(&brush, left, top, d, d, 180, 90);
            g->FillPie(&brush, right, top, d, d, 270, 90);
            g->FillPie(&brush, right, bottom, d, d, 0, 90);
            g->FillPie(&brush, left, bottom, d, d, 90, 90);
        }
        return;
    }
    // Translucent colours and square corners: a single path blends each pixel once.
    if (Gdiplus::Graphics* g = useGdiPlus()) {
        Gdiplus::GraphicsPath path;
        roundedPath(path, rectF(rect, scale_), static_cast<Gdiplus::REAL>(radius * scale_));
        Gdiplus::SolidBrush brush(gdipColour(colour));
        g->FillPath(&brush, &path);
    }
}

// The pen is centred on the outline, so half of `width` falls outside `rect`.
void GdiCanvas::strokeRoundedRect(const Rect& rect, float radius, float width, Colour colour) {
    if (Gdiplus::Graphics* g = useGdiPlus()) {
        Gdiplus::GraphicsPath path;
        roundedPath(path, rectF(rect, scale_), static_cast<Gdiplus::REAL>(radius * scale_));
        Gdiplus::Pen pen(gdipColour(colour), static_cast<Gdiplus::REAL>(width * scale_));
        g->DrawPath(&pen, &path);
    }
}

void GdiCanvas::line(float x0, float y0, float x1, float y1, float width, Colour colour) {
    if (Gdiplus::Graphics* g = useGdiPlus()) {
        Gdiplus::Pen pen(gdipColour(colour), static_cast<Gdiplus::REAL>(width * scale_));
        const auto s = static_cast<Gdiplus::REAL>(scale_);
        g->DrawLine(&pen, x0 * s, y0 * s, x1 * s, y1 * s);
    }
}

// `from` and `to` are radians, while GDI+ wants degrees and a sweep: 0 to pi/2 becomes start 0,
// sweep 90, from the right down to the bottom. The round caps reach half the width beyond both
// ends.
void GdiCanvas::arc(float cx, float cy, float radius, float from, float to, float width, Colour colour) {
    if (Gdiplus::Graphics* g = useGdiPlus()) {
        Gdiplus::Pen pen(gdipColour(colour), static_cast<Gdiplus::REAL>(width * scale_));
        pen.SetStartCap(Gdiplus::LineCapRound);
        pen.SetEndCap(Gdiplus::LineCapRound);
        const auto s = static_cast<Gdiplus::REAL>(scale_);
        constexpr float kDegrees = 180.0f / std::numbers::pi_v<float>;
        // Both measure angles clockwise from the x axis with y downwards.
        g->DrawArc(&pen, (cx - radius) * s, (cy - radius) * s, 2 * radius * s, 2 * radius * s,
                   from * kDegrees, (to - from) * kDegrees);
    }
}

// `top` and `bottom` hold `count` entries each, with y growing downwards, so a bar has its bottom
// above its top in value.
void GdiCanvas::columns(float x, float columnWidth, const float* top, const float* bottom, int count,
                        Colour colour) {
    if (count <= 0) {
        return;
    }
    if (!opaque(colour)) {
        if (Gdiplus::Graphics* g = useGdiPlus()) {
            Gdiplus::SolidBrush brush(gdipColour(colour));
            for (int i = 0; i < count; ++i) {
                g->FillRectangle(
                    &brush, rectF({x + i * columnWidth, top[i], columnWidth, bottom[i] - top[i]}, scale_));
            }
        }
        return;
    }
    if (!useGdi()) {
        return;
    }
    HBRUSH brush = CreateSolidBrush(gdiColour(colour));
    if (brush == nullptr) {
        return;
    }
    // Whole pixels, edge to edge: each column runs from its rounded left edge to the next one's, and a
    // bar of any height keeps at least one pixel, so that a quiet stretch of the loop still shows.
    for (int i = 0; i < count; ++i) {
        // Written as a negation so that a NaN is skipped too, along with empty and inverted bars.
        if (!(bottom[i] > top[i])) {
            continue;
        }
        // The height is rounded outwards: 10.2 to 10.4 pixels covers row 10.
        RECT r{static_cast<LONG>(std::lround((x + i * columnWidth) * scale_)),
               static_cast<LONG>(std::floor(top[i] * scale_)),
               static_cast<LONG>(std::lround((x + (i + 1) * columnWidth) * scale_)),
               static_cast<LONG>(std::ceil(bottom[i] * scale_))};
        // Columns narrower than a pixel can round to no width. At half a pixel each, column 1 runs
        // from 1 to 1 and is widened to 2; column 2 then covers the same pixel, which does no harm
        // in one opaque colour.
        r.right = std::max(r.right, r.left + 1);
        r.bottom = std::max(r.bottom, r.top + 1);
        FillRect(surface_.dc(), &r, brush);
    }
    DeleteObject(brush);
}

// Selects the first face that has a glyph for all of `text` and returns the object the context
// held before, which the caller must select again. Null means that no font was selected. The
// context must exist.
HGDIOBJ GdiCanvas::selectFontFor(const std::wstring& text, float size, Weight weight) noexcept {
    HDC dc = surface_.dc();
    const int pixels = std::max(1, static_cast<int>(std::lround(size * scale_)));
    const bool bold = weight == Weight::bold;
    HGDIOBJ previous = nullptr;
    std::vector<WORD> glyphs(text.size());
    for (int face = 0; face < GdiSurface::kFaceCount; ++face) {
        HFONT font = surface_.font(pixels, bold, face);
        if (font == nullptr) {
            continue;
        }
        HGDIOBJ before = SelectObject(dc, font);
        // Only the first SelectObject returns the caller's object; later ones return the face
        // tried before.
        previous = previous != nullptr ? previous : before;
        // Missing glyphs come back as 0xFFFF, and one of them rules the face out.
        const bool complete = GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs.data(),
                                               GGI_MARK_NONEXISTING_GLYPHS) != GDI_ERROR &&
                              std::find(glyphs.begin(), glyphs.end(), WORD{0xFFFF}) == glyphs.end();
        if (complete) {
            return previous;
        }
    }
    // No face has them all: the first one draws what it has.
    if (HFONT font = surface_.font(pixels, bold, 0)) {
        SelectObject(dc, font);
    }
    return previous;
}

void GdiCanvas::text(const Rect& box, std::string_view text, float size, Colour colour, Align align,
                     Weight weight) {
    if (text.empty() || !useGdi()) {
        return;
    }
    RECT r = pixelRect(box);
    // GDI draws text opaque: a translucent colour becomes its mix with what lies under the box's middle.
    const COLORREF ink = opaque(colour) ? gdiColour(colour) : [&] {
        const std::uint32_t rgb = blendedOver(colour, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        return RGB((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
    }();
    const std::wstring wide = widen(text);
    HDC dc = surface_.dc();
    HGDIOBJ previous = selectFontFor(wide, size, weight);
    if (previous == nullptr) {
        return;
    }
    SetTextColor(dc, ink);
    // DT_NOPREFIX draws an ampersand as it is; DT_NOCLIP lets long text run past its box, so only
    // the clip stack cuts it.
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_NOCLIP;
    format |= align == Align::left ? DT_LEFT : align == Align::centre ? DT_CENTER : DT_RIGHT;
    DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &r, format);
    // Leaves no cached font selected, since GdiSurface::font() may delete it when it reuses the
    // slot.
    SelectObject(dc, previous);
}

// Measures with the font text() would draw with, at its pixel size, then goes back to logical
// units: 45 pixels at a scale of 1.5 are 30. Nothing is drawn, so side_ stays as it is.
float GdiCanvas::textWidth(std::string_view text, float size, Weight weight) {
    HDC dc = surface_.dc();
    if (text.empty() || dc == nullptr) {
        return 0.0f;
    }
    const std::wstring wide = widen(text);
    HGDIOBJ previous = selectFontFor(wide, size, weight);
    if (previous == nullptr) {
        return 0.0f;
    }
    SIZE extent{};
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &extent);
    SelectObject(dc, previous);
    return static_cast<float>(extent.cx / scale_);
}

void GdiCanvas::pushClip(const Rect& rect) {
    RECT r = pixelRect(rect);
    if (!clips_.empty()) {
        const RECT& outer = clips_.back();
        r = {std::max(r.left, outer.left), std::max(r.top, outer.top), std::min(r.right, outer.right),
             std::min(r.bottom, outer.bottom)};
        // Clips that don't meet give an empty rectangle, not an inverted one: 120 to 150 inside 0
        // to 100 becomes 120 to 120.
        r.right = std::max(r.right, r.left);
        r.bottom = std::max(r.bottom, r.top);
    }
    clips_.push_back(r);
    applyClip();
}

// Goes back to the enclosing clip, or to the whole surface once the stack is empty.
void GdiCanvas::popClip() {
    if (!clips_.empty()) {
        clips_.pop_back();
    }
    applyClip();
}

void GdiCanvas::applyClip() noexcept {
    // Both sides' queues are drawn under the clip they were given: empty them before it changes.
    if (side_ == Side::gdiPlus) {
        surface_.graphics()->Flush(Gdiplus::FlushIntentionSync);
    }
    GdiFlush();
    // With both queues empty, the next drawing call has nothing to flush, whichever side it takes.
    side_ = Side::none;
    HDC dc = surface_.dc();
    Gdiplus::Graphics* g = surface_.graphics();
    if (clips_.empty()) {
        if (dc != nullptr) {
            SelectClipRgn(dc, nullptr);
        }
        if (g != nullptr) {
            g->ResetClip();
        }
        return;
    }
    const RECT& r = clips_.back();
    if (dc != nullptr) {
        if (HRGN region = CreateRectRgnIndirect(&r)) {
            // The context keeps a copy of the region, so ours can be deleted at once.
            SelectClipRgn(dc, region);
            DeleteObject(region);
        }
    }
    if (g != nullptr) {
        g->SetClip(Gdiplus::Rect(r.left, r.top, r.right - r.left, r.bottom - r.top));
    }
}

}  // namespace vornelio::editor
