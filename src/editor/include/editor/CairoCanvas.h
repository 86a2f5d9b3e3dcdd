// A Canvas over any cairo context: an image surface in the tests and the preview tool, an Xlib surface
// on screen. Text goes through cairo's font machinery (FreeType and fontconfig), in a sans-serif face.
#pragma once

#include <cairo.h>

#include "editor/Canvas.h"

namespace vornelio::editor {

class CairoCanvas final : public Canvas {
public:
    // Draws into `cairo` (not owned), logical units scaled by `scale` to the context's units.
    CairoCanvas(cairo_t* cairo, double scale);
    ~CairoCanvas() override;
    CairoCanvas(const CairoCanvas&) = delete;
    CairoCanvas& operator=(const CairoCanvas&) = delete;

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
    void setColour(Colour colour);
    void roundedPath(const Rect& rect, float radius);
    void selectFont(float size, Weight weight);

    cairo_t* cairo_;
    double scale_;
    int clips_ = 0;
};

// Draws `editor` into a new ARGB image of its logical size times `scale` and writes it as a PNG; false
// if the file cannot be written. For tests and the README's picture.
class Editor;
bool writeEditorPng(Editor& editor, double scale, const char* path);

}  // namespace vornelio::editor
