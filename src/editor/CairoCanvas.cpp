/*
 * Paints the editor's shapes and text through a Cairo context, in logical units that the scale
 * given at construction turns into device pixels. Each drawing call sets its own colour, and its
 * line width or font where it needs one, so calls carry no style over to one another. Clips nest
 * on Cairo's save and restore stack and are counted, so that destruction can unwind those still
 * open. The PNG writer at the end runs the same painting into an image in memory.
 */
#include "editor/CairoCanvas.h"

#include <cmath>
#include <string>

#include "editor/Editor.h"

namespace vornelio::editor {

// The context is borrowed: this save pairs with the destructor's last restore, which hands it back
// without the scale.
CairoCanvas::CairoCanvas(cairo_t* cairo, double scale) : cairo_(cairo), scale_(scale) {
    cairo_save(cairo_);
    cairo_scale(cairo_, scale_, scale_);
}

CairoCanvas::~CairoCanvas() {
    // Clips left open lie above the constructor's save on Cairo's stack, so they must go first for
    // the last restore to reach it.
    for (; clips_ > 0; --clips_) {
        cairo_restore(cairo_);
    }
    cairo_restore(cairo_);
}

void CairoCanvas::setColour(Colour colour) {
    cairo_set_source_rgba(cairo_, colour.r, colour.g, colour.b, colour.a);
}

void CairoCanvas::roundedPath(const Rect& rect, float radius) {
    // Capped at half the shorter side, so that opposite corners never overlap: a bar 1.8 wide and
    // 4 high with radius 2 gets 0.9.
    const double r = std::fmin(radius, std::fmin(rect.w, rect.h) / 2.0);
    const double x = rect.x, y = rect.y, w = rect.w, h = rect.h;
    // Without a new sub-path the first arc would be joined by a line to any current point. The
    // arcs run clockwise from the top right corner, and Cairo adds the straight sides between
    // them.
    cairo_new_sub_path(cairo_);
    cairo_arc(cairo_, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cairo_, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cairo_, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cairo_, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cairo_);
}

void CairoCanvas::fillRect(const Rect& rect, Colour colour) {
    setColour(colour);
    cairo_rectangle(cairo_, rect.x, rect.y, rect.w, rect.h);
    cairo_fill(cairo_);
}

void CairoCanvas::fillRoundedRect(const Rect& rect, float radius, Colour colour) {
    setColour(colour);
    roundedPath(rect, radius);
    cairo_fill(cairo_);
}

void CairoCanvas::strokeRoundedRect(const Rect& rect, float radius, float width, Colour colour) {
    setColour(colour);
    cairo_set_line_width(cairo_, width);
    // Inside the rectangle, so that a border never spills over its neighbour.
    roundedPath(rect.inset(width / 2, width / 2), radius);
    cairo_stroke(cairo_);
}

void CairoCanvas::line(float x0, float y0, float x1, float y1, float width, Colour colour) {
    setColour(colour);
    cairo_set_line_width(cairo_, width);
    cairo_set_line_cap(cairo_, CAIRO_LINE_CAP_BUTT);
    cairo_move_to(cairo_, x0, y0);
    cairo_line_to(cairo_, x1, y1);
    cairo_stroke(cairo_);
}

void CairoCanvas::arc(float cx, float cy, float radius, float from, float to, float width, Colour colour) {
    setColour(colour);
    cairo_set_line_width(cairo_, width);
    cairo_set_line_cap(cairo_, CAIRO_LINE_CAP_ROUND);
    cairo_new_sub_path(cairo_);
    cairo_arc(cairo_, cx, cy, radius, from, to);
    cairo_stroke(cairo_);
    cairo_set_line_cap(cairo_, CAIRO_LINE_CAP_BUTT);
}

void CairoCanvas::columns(float x, float columnWidth, const float* top, const float* bottom, int count,
                          Colour colour) {
    setColour(colour);
    for (int i = 0; i < count; ++i) {
        // A column with no height is left out, which lets a caller switch single columns off by
        // passing equal ends. The rest share one path and one fill.
        if (bottom[i] > top[i]) {
            cairo_rectangle(cairo_, x + static_cast<float>(i) * columnWidth, top[i], columnWidth,
                            bottom[i] - top[i]);
        }
    }
    cairo_fill(cairo_);
}

void CairoCanvas::selectFont(float size, Weight weight) {
    cairo_select_font_face(cairo_, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           weight == Weight::bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cairo_, size);
}

void CairoCanvas::text(const Rect& box, std::string_view text, float size, Colour colour, Align align,
                       Weight weight) {
    // Cairo wants a terminated string, which a string_view does not promise.
    const std::string line(text);
    selectFont(size, weight);
    cairo_text_extents_t extents;
    cairo_text_extents(cairo_, line.c_str(), &extents);
    cairo_font_extents_t font;
    cairo_font_extents(cairo_, &font);
    double x = box.x;
    // The advance, not the inked width, places the text: with an advance of 30 in a box from 100
    // to 200, centred text starts at 135 and right-aligned text at 170.
    if (align == Align::centre) {
        x = box.x + (box.w - extents.x_advance) / 2;
    } else if (align == Align::right) {
        x = box.right() - extents.x_advance;
    }
    // The line's ascent and descent centred in the box.
    const double y = box.y + (box.h + font.ascent - font.descent) / 2;
    setColour(colour);
    // The starting point snaps to a whole device pixel: at scale 1.5, x = 10.5 becomes 15.75,
    // rounds to 16 and goes back as 10.67.
    cairo_move_to(cairo_, std::round(x * scale_) / scale_, std::round(y * scale_) / scale_);
    cairo_show_text(cairo_, line.c_str());
    // Showing text leaves a current point behind; clearing it keeps the next path from starting
    // there.
    cairo_new_path(cairo_);
}

float CairoCanvas::textWidth(std::string_view text, float size, Weight weight) {
    const std::string line(text);
    selectFont(size, weight);
    cairo_text_extents_t extents;
    cairo_text_extents(cairo_, line.c_str(), &extents);
    return static_cast<float>(extents.x_advance);
}

// The new clip is intersected with the one in force, so a nested clip can only narrow the area.
void CairoCanvas::pushClip(const Rect& rect) {
    cairo_save(cairo_);
    ++clips_;
    cairo_rectangle(cairo_, rect.x, rect.y, rect.w, rect.h);
    cairo_clip(cairo_);
}

void CairoCanvas::popClip() {
    // An unmatched pop is ignored; it would otherwise undo the constructor's save and lose the
    // scale.
    if (clips_ > 0) {
        cairo_restore(cairo_);
        --clips_;
    }
}

bool writeEditorPng(Editor& editor, double scale, const char* path) {
    const int width = static_cast<int>(std::lround(kLogicalWidth * scale));
    const int height = static_cast<int>(std::lround(kLogicalHeight * scale));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cairo = cairo_create(surface);
    {
        // The inner block ends the canvas before the context is destroyed, because its destructor
        // still restores that context.
        CairoCanvas canvas(cairo, scale);
        editor.draw(canvas);
    }
    cairo_destroy(cairo);
    // A surface that could not be created carries its error status to this call, so that failure
    // also returns false.
    const bool written = cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

}  // namespace vornelio::editor
