/*
 * Draws the waveforms of a render, with event marks and a time axis, into a PNG. The picture's
 * height is worked out from the lanes before the surface is created; drawing then goes from the
 * title through the lanes to the marks and the axis. Marks and axis share one mapping from frames
 * to x, so they line up. The image is saved to the pending file's temporary path, and a cairo
 * error there becomes a RenderError.
 */
#include "Plot.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "PendingFile.h"
#include "RenderError.h"

namespace render {

namespace {

constexpr int kWidth = 1400;
constexpr int kMarginLeft = 70;
constexpr int kMarginRight = 20;
constexpr int kTitleHeight = 28;
constexpr int kLabelRowHeight = 14;
constexpr int kLabelRows = 4;
constexpr int kInputLaneHeight = 110;
constexpr int kOutputLaneHeight = 150;
constexpr int kLaneGap = 8;
constexpr int kAxisHeight = 32;
constexpr double kFontSize = 11.0;

struct Colour {
    double r, g, b;
};

constexpr Colour kInputColour{0.35, 0.45, 0.55};
constexpr Colour kOutputColour{0.10, 0.40, 0.75};
constexpr Colour kKeyColour{0.80, 0.25, 0.15};
constexpr Colour kControllerColour{0.20, 0.60, 0.25};
constexpr Colour kOtherColour{0.45, 0.45, 0.45};

void setColour(cairo_t* cr, Colour c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

Colour markColour(MarkKind kind) {
    switch (kind) {
        case MarkKind::Key: return kKeyColour;
        case MarkKind::Controller: return kControllerColour;
        case MarkKind::Other: break;
    }
    return kOtherColour;
}

// The full-scale value a group of lanes is drawn at: 1, or the next power of two above their peak, so
// that quiet recordings stay visible and loud loops are not cut off.
double laneScale(const std::vector<PlotLane>& lanes, bool outputs) {
    float peak = 0.0f;
    for (const PlotLane& lane : lanes) {
        if (lane.isOutput != outputs) {
            continue;
        }
        for (int c = 0; c < lane.waveform->columns(); ++c) {
            peak = std::max({peak, std::fabs(lane.waveform->low(c)), std::fabs(lane.waveform->high(c))});
        }
    }
    double scale = 1.0;
    while (scale < peak && scale < 1.0e6) {
        scale *= 2.0;
    }
    while (scale / 2.0 >= peak && scale > 0.125) {
        scale /= 2.0;
    }
    return scale;
}

// Picks the smallest step that splits the duration into at most 20 parts. For 45 seconds, a step
// of 2 would give 22.5 parts, so the result is 5. Beyond 12000 seconds it is 1200.
double tickStep(double seconds) {
    for (double step : {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 30.0, 60.0, 120.0, 300.0, 600.0}) {
        if (seconds / step <= 20.0) {
            return step;
        }
    }
    return 1200.0;
}

std::string formatNumber(double value) {
    char text[32];
    // %g keeps six significant digits and drops trailing zeros, so a tick computed as
    // 0.30000000000000004 reads "0.3".
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Owns the cairo surface and context for one picture and keeps only a reference to the data, which
// must outlive it. If cairo cannot create the surface, it returns one in an error state rather
// than null; drawing then has no effect and save() returns that error.
class Picture {
public:
    explicit Picture(const PlotData& data)
        : data_(data), plotWidth_(kWidth - kMarginLeft - kMarginRight), height_(totalHeight(data)) {
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, height_);
        cr_ = cairo_create(surface_);
        cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr_, kFontSize);
    }
    ~Picture() {
        // The context goes first, since it draws on the surface.
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    void draw() {
        cairo_set_source_rgb(cr_, 1, 1, 1);
        cairo_paint(cr_);
        cairo_set_source_rgb(cr_, 0.1, 0.1, 0.1);
        text(kMarginLeft, 18, data_.title);

        // Leaves room for the title and all label rows: 28 + 4 * 14 + 4 = 88. totalHeight() adds
        // up the same parts, so a change to the layout has to be made in both places.
        const int lanesTop = kTitleHeight + kLabelRows * kLabelRowHeight + 4;
        int top = lanesTop;
        const double inputScale = laneScale(data_.lanes, false);
        const double outputScale = laneScale(data_.lanes, true);
        for (const PlotLane& lane : data_.lanes) {
            const int height = lane.isOutput ? kOutputLaneHeight : kInputLaneHeight;
            drawLane(lane, top, height, lane.isOutput ? outputScale : inputScale);
            top += height + kLaneGap;
        }
        const int lanesBottom = top - kLaneGap;
        // Marks come after the lanes, as the lane backgrounds would otherwise cover their lines.
        drawMarks(lanesTop, lanesBottom);
        drawAxis(lanesBottom);
    }

    cairo_status_t save(const std::string& path) {
        return cairo_surface_write_to_png(surface_, path.c_str());
    }

private:
    // An input and an output lane make 120 + 118 + 158 = 396 pixels. The gap after the last lane
    // is counted too and stays as extra room below the axis.
    static int totalHeight(const PlotData& data) {
        int height = kTitleHeight + kLabelRows * kLabelRowHeight + 4 + kAxisHeight;
        for (const PlotLane& lane : data.lanes) {
            height += (lane.isOutput ? kOutputLaneHeight : kInputLaneHeight) + kLaneGap;
        }
        return height;
    }

    // Frame 0 falls at x = 70 and totalFrames at 1380. The minimum of 1 avoids dividing by zero
    // for an empty render.
    double xOfFrame(std::int64_t frame) const {
        const double total = static_cast<double>(std::max<std::int64_t>(data_.totalFrames, 1));
        return kMarginLeft + plotWidth_ * static_cast<double>(frame) / total;
    }

    void text(double x, double y, const std::string& words) {
        cairo_move_to(cr_, x, y);
        cairo_show_text(cr_, words.c_str());
    }

    double textWidth(const std::string& words) {
        cairo_text_extents_t extents;
        cairo_text_extents(cr_, words.c_str(), &extents);
        // The advance, unlike the inked width, includes the spacing around the letters, which
        // suits placing one text after another.
        return extents.x_advance;
    }

    void drawLane(const PlotLane& lane, int top, int height, double scale) {
        cairo_set_source_rgb(cr_, 0.96, 0.96, 0.96);
        cairo_rectangle(cr_, kMarginLeft, top, plotWidth_, height);
        cairo_fill(cr_);
        const double middle = top + height / 2.0;
        cairo_set_source_rgb(cr_, 0.80, 0.80, 0.80);
        cairo_set_line_width(cr_, 1.0);
        // A line one pixel wide is sharp when its centre lies on a half coordinate; on a whole one
        // it would blur over two pixels.
        cairo_move_to(cr_, kMarginLeft, middle + 0.5);
        cairo_line_to(cr_, kMarginLeft + plotWidth_, middle + 0.5);
        cairo_stroke(cr_);

        const Waveform& wave = *lane.waveform;
        const double half = height / 2.0 - 2.0;
        setColour(cr_, lane.isOutput ? kOutputColour : kInputColour);
        for (int column = 0; column < wave.columns(); ++column) {
            // With plotColumns() columns, each is one pixel wide and its line falls on the pixel's
            // centre.
            const double x = kMarginLeft + (column + 0.5) * plotWidth_ / wave.columns();
            const double high = std::clamp(wave.high(column) / scale, -1.0, 1.0);
            const double low = std::clamp(wave.low(column) / scale, -1.0, 1.0);
            // The extra half pixel at either end keeps silence visible: where high and low are
            // both 0, the line would have no length and nothing would be drawn.
            cairo_move_to(cr_, x, middle - high * half - 0.5);
            cairo_line_to(cr_, x, middle - low * half + 0.5);
        }
        cairo_stroke(cr_);

        cairo_set_source_rgb(cr_, 0.1, 0.1, 0.1);
        text(6, top + 14, lane.name);
        cairo_set_source_rgb(cr_, 0.4, 0.4, 0.4);
        // Shows the sample value that the lane's full height stands for.
        text(6, top + 28, "\xC2\xB1" + formatNumber(scale));
    }

    void drawMarks(int lanesTop, int lanesBottom) {
        // Labels go into the first row where they do not run into the previous label of that row.
        std::vector<double> rowEnd(kLabelRows, -1.0e9);
        for (const EventMark& mark : data_.marks) {
            // The line is partly transparent so that the waveform shows through, while the label
            // below is drawn in full colour.
            const double x = std::round(xOfFrame(mark.frame)) + 0.5;
            setColour(cr_, markColour(mark.kind), 0.55);
            cairo_set_line_width(cr_, 1.0);
            cairo_move_to(cr_, x, lanesTop - 2);
            cairo_line_to(cr_, x, lanesBottom);
            cairo_stroke(cr_);

            const double width = textWidth(mark.label);
            int row = 0;
            // A label at 100.5 that is 40 wide occupies its row up to 146.5, so one at 120.5 moves
            // down a row and one at 150.5 fits the first again. This relies on marks in time
            // order. The last row takes whatever is left, even if labels overlap there.
            while (row < kLabelRows - 1 && rowEnd[static_cast<std::size_t>(row)] > x) {
                ++row;
            }
            rowEnd[static_cast<std::size_t>(row)] = x + width + 6.0;
            setColour(cr_, markColour(mark.kind));
            text(x + 2, kTitleHeight + (row + 1) * kLabelRowHeight - 2, mark.label);
        }
    }

    void drawAxis(int lanesBottom) {
        const double seconds = static_cast<double>(data_.totalFrames) / data_.sampleRate;
        const double step = tickStep(seconds);
        cairo_set_source_rgb(cr_, 0.3, 0.3, 0.3);
        cairo_set_line_width(cr_, 1.0);
        // Ticks are multiplied out, not summed, so rounding errors do not build up. The small
        // tolerance keeps the last tick when its product lands just above the duration.
        for (int i = 0; i * step <= seconds + 1e-9; ++i) {
            const double t = i * step;
            const double x = std::round(xOfFrame(std::llround(t * data_.sampleRate))) + 0.5;
            cairo_move_to(cr_, x, lanesBottom + 2);
            cairo_line_to(cr_, x, lanesBottom + 7);
            cairo_stroke(cr_);
            const std::string label = formatNumber(t);
            text(x - textWidth(label) / 2.0, lanesBottom + 19, label);
        }
        text(kMarginLeft + plotWidth_ - textWidth("seconds"), lanesBottom + 30, "seconds");
    }

    const PlotData& data_;
    int plotWidth_;
    int height_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
};

}  // namespace

// The width of the plot area in pixels, 1310; a waveform with this many columns gets one pixel for
// each.
int plotColumns() { return kWidth - kMarginLeft - kMarginRight; }

void writePlot(PendingFile& file, const PlotData& data) {
    Picture picture(data);
    picture.draw();
    // The picture goes to the temporary path and is not committed here, while the error names the
    // target, the path the user knows.
    const cairo_status_t status = picture.save(file.temporaryPath());
    if (status != CAIRO_STATUS_SUCCESS) {
        throw RenderError("cannot write " + file.target() + ": " + cairo_status_to_string(status));
    }
}

}  // namespace render
