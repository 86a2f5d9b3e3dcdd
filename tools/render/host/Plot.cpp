/*
 * Draws a render's lanes, event marks and time axis into an in-memory cairo image and writes it as
 * a PNG to the pending file's temporary path. writePlot builds a Picture, calls draw(), then
 * save(), and returns the label count that drawing left behind. The image height is fixed in the
 * constructor from the same constants that draw() uses to stack the lanes, so a change to the
 * layout has to be made in both. All drawing goes through one cairo context whose colour, dash and
 * line width persist between calls, so each step depends on what earlier ones set.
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

// The layout in pixels. From the top: the title, four label rows and 4 pixels for the ticks, which
// puts the first lane at 28 + 4 * 14 + 4 = 88; then the lanes, each followed by a gap, and the
// axis. Between the side margins 1400 - 70 - 20 = 1310 pixels remain for the time axis.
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
constexpr double kPixelsPerLine = 4.0;  // the densest event lines drawn through the lanes

struct Colour {
    double r, g, b;
};

constexpr Colour kInputColour{0.35, 0.45, 0.55};
constexpr Colour kOutputColour{0.10, 0.40, 0.75};
constexpr Colour kKeyColour{0.80, 0.25, 0.15};
constexpr Colour kControllerColour{0.20, 0.60, 0.25};
constexpr Colour kOtherColour{0.45, 0.45, 0.45};

void setColour(cairo_t* cr, Colour c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a MarkKind is added.
Colour markColour(MarkKind kind) {
    switch (kind) {
        case MarkKind::Key: return kKeyColour;
        case MarkKind::Controller: return kControllerColour;
        case MarkKind::Other: break;
    }
    return kOtherColour;
}

constexpr Colour kClipColour{0.85, 0.10, 0.10};

// One scale for every lane: full scale (1), or, when anything goes beyond it, the next step that holds
// the peak, so that what an integer file would clip shows beyond the full-scale lines.
double commonScale(const std::vector<PlotLane>& lanes) {
    float peak = 0.0f;
    for (const PlotLane& lane : lanes) {
        for (int c = 0; c < lane.waveform->columns(); ++c) {
            peak = std::max({peak, std::fabs(lane.waveform->low(c)), std::fabs(lane.waveform->high(c))});
        }
    }
    double scale = 1.0;
    // The steps are climbed in order until one holds the peak: a peak of 1.2 stops at 1.5, one of
    // 2.5 passes 1.5 and 2 and stops at 3.
    for (double step : {1.5, 2.0, 3.0}) {
        if (scale < peak) {
            scale = step;
        }
    }
    // Beyond 3 the scale doubles, so a peak of 5 gives 6. The upper bound ends the loop for an
    // infinite peak, which no doubling would reach.
    while (scale < peak && scale < 1.0e9) {
        scale *= 2.0;
    }
    return scale;
}

// About ten ticks across any length: steps of 1, 2 or 5 times a power of ten, and of minutes on long
// renders.
double tickStep(double seconds) {
    // The lower limit keeps an empty render from passing zero to log10 below.
    const double wanted = std::max(seconds, 1e-6) / 10.0;
    if (wanted > 30.0) {
        for (double step : {60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0}) {
            if (step >= wanted) {
                return step;
            }
        }
        // Past ten hours the step is a whole number of hours: 50000 seconds want 5000, which
        // rounds up to 7200.
        return 3600.0 * std::ceil(wanted / 3600.0);
    }
    // For 45 seconds, wanted is 4.5 and power is 1, so the factor 5 is the first that is large
    // enough. For 95 seconds, wanted is 9.5, none of the factors reaches it and the result is 10.
    const double power = std::pow(10.0, std::floor(std::log10(wanted)));
    for (double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= wanted) {
            return factor * power;
        }
    }
    return 10.0 * power;
}

// A tick's time with as many decimals as the step needs, or as minutes and seconds.
std::string tickLabel(double t, double step) {
    char text[32];
    if (step >= 60.0) {
        const auto whole = static_cast<long long>(std::llround(t));
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
        return text;
    }
    // A step of 0.5 has a logarithm of about -0.3, whose floor of -1 gives one decimal; 0.05 gives
    // two, and steps from 1 up give none. The small addition keeps a power of ten such as 0.1 from
    // falling just below its whole logarithm and gaining a decimal.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    std::snprintf(text, sizeof text, "%.*f", decimals, t);
    return text;
}

// %g drops trailing zeros, so 1.0 reads "1" and 1.5 reads "1.5".
std::string formatNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Owns the cairo surface and context for one picture, hence no copying. It is used in one order:
// construct, draw() once, then save() and hiddenLabels().
class Picture {
public:
    explicit Picture(const PlotData& data)
        : data_(data), plotWidth_(kWidth - kMarginLeft - kMarginRight), height_(totalHeight(data)) {
        // cairo returns an error object rather than null when it cannot create a surface; its
        // status then comes back from save().
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, height_);
        cr_ = cairo_create(surface_);
        cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr_, kFontSize);
    }
    ~Picture() {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // Paints back to front: lane backgrounds, event lines, waveforms, axis. The lanes are walked
    // twice because the marks have to go between the backgrounds and the waveforms. A second call
    // would add to hiddenLabels_, which is not reset.
    void draw() {
        cairo_set_source_rgb(cr_, 1, 1, 1);
        cairo_paint(cr_);
        cairo_set_source_rgb(cr_, 0.1, 0.1, 0.1);
        text(kMarginLeft, 18, data_.title);

        const int lanesTop = kTitleHeight + kLabelRows * kLabelRowHeight + 4;
        const double scale = commonScale(data_.lanes);
        int top = lanesTop;
        for (const PlotLane& lane : data_.lanes) {
            const int height = lane.isOutput ? kOutputLaneHeight : kInputLaneHeight;
            drawLaneBackground(top, height);
            top += height + kLaneGap;
        }
        // Takes off the gap that the loop added after the last lane, so that event lines end at
        // the lane's edge.
        const int lanesBottom = top - kLaneGap;
        // The event lines go under the waveforms, so that many of them never hide what they mark.
        drawMarks(lanesTop, lanesBottom);
        top = lanesTop;
        for (const PlotLane& lane : data_.lanes) {
            const int height = lane.isOutput ? kOutputLaneHeight : kInputLaneHeight;
            drawWaveform(lane, top, height, scale);
            top += height + kLaneGap;
        }
        drawAxis(lanesBottom);
    }

    int hiddenLabels() const { return hiddenLabels_; }

    cairo_status_t save(const std::string& path) {
        return cairo_surface_write_to_png(surface_, path.c_str());
    }

private:
    // Must add up the same heights and gaps as the loops in draw(), or the axis would fall outside
    // the image. Two input and two output lanes give 120 + 2 * 118 + 2 * 158 = 672 pixels.
    static int totalHeight(const PlotData& data) {
        int height = kTitleHeight + kLabelRows * kLabelRowHeight + 4 + kAxisHeight;
        for (const PlotLane& lane : data.lanes) {
            height += (lane.isOutput ? kOutputLaneHeight : kInputLaneHeight) + kLaneGap;
        }
        return height;
    }

    // Maps frame 0 to x = 70 and totalFrames to x = 1380. An empty render counts as one frame to
    // avoid dividing by zero.
    double xOfFrame(std::int64_t frame) const {
        const double total = static_cast<double>(std::max<std::int64_t>(data_.totalFrames, 1));
        return kMarginLeft + plotWidth_ * static_cast<double>(frame) / total;
    }

    void text(double x, double y, const std::string& words) {
        cairo_move_to(cr_, x, y);
        cairo_show_text(cr_, words.c_str());
    }

    // Measures the advance in the font that the constructor selected, so it matches what text()
    // draws.
    double textWidth(const std::string& words) {
        cairo_text_extents_t extents;
        cairo_text_extents(cr_, words.c_str(), &extents);
        return extents.x_advance;
    }

    void drawLaneBackground(int top, int height) {
        cairo_set_source_rgb(cr_, 0.96, 0.96, 0.96);
        cairo_rectangle(cr_, kMarginLeft, top, plotWidth_, height);
        cairo_fill(cr_);
        cairo_set_source_rgb(cr_, 0.80, 0.80, 0.80);
        cairo_set_line_width(cr_, 1.0);
        const double middle = top + height / 2.0;
        // cairo centres a stroke on its path, so a line one pixel wide needs a half-pixel
        // coordinate to fill one row instead of blurring over two.
        cairo_move_to(cr_, kMarginLeft, middle + 0.5);
        cairo_line_to(cr_, kMarginLeft + plotWidth_, middle + 0.5);
        cairo_stroke(cr_);
    }

    // Needs a lane whose waveform pointer is set, and relies on the line width of 1.0 that
    // drawMarks leaves behind.
    void drawWaveform(const PlotLane& lane, int top, int height, double scale) {
        const double middle = top + height / 2.0;
        const double half = height / 2.0 - 2.0;
        // Two pixels stay free at the top and bottom of the lane. In an output lane half is 73, so
        // at a scale of 1.5 the value 1.0 lies about 48.7 pixels above the middle.
        const auto y = [&](double value) { return middle - std::clamp(value / scale, -1.0, 1.0) * half; };
        // Full scale, dashed: beyond it an integer file clips.
        const double dashes[] = {4.0, 3.0};
        cairo_set_dash(cr_, dashes, 2, 0.0);
        setColour(cr_, kClipColour, 0.6);
        for (double level : {1.0, -1.0}) {
            cairo_move_to(cr_, kMarginLeft, std::round(y(level)) + 0.5);
            cairo_line_to(cr_, kMarginLeft + plotWidth_, std::round(y(level)) + 0.5);
        }
        cairo_stroke(cr_);
        // The dash pattern stays in the context, so without this reset the waveforms and the axis
        // would be dashed too.
        cairo_set_dash(cr_, nullptr, 0, 0.0);

        const Waveform& wave = *lane.waveform;
        // Adds one column's vertical line to the path, or nothing when the range is empty, as in
        // silence, where the lane's middle line stays visible. The half pixels at both ends keep a
        // very small range visible.
        const auto segment = [&](int column, double from, double to) {
            if (to > from) {
                const double x = kMarginLeft + (column + 0.5) * plotWidth_ / wave.columns();
                cairo_move_to(cr_, x, y(to) - 0.5);
                cairo_line_to(cr_, x, y(from) + 0.5);
            }
        };
        setColour(cr_, lane.isOutput ? kOutputColour : kInputColour);
        // Each column is split at full scale: one from -0.5 to 1.3 gets the lane's colour from
        // -0.5 to 1.0 here and the clip colour from 1.0 to 1.3 in the next loop. Each loop builds
        // one path and strokes it once.
        for (int column = 0; column < wave.columns(); ++column) {
            segment(column, std::max<double>(wave.low(column), -1.0),
                    std::min<double>(wave.high(column), 1.0));
        }
        cairo_stroke(cr_);
        setColour(cr_, kClipColour);
        for (int column = 0; column < wave.columns(); ++column) {
            segment(column, 1.0, wave.high(column));
            segment(column, wave.low(column), -1.0);
        }
        cairo_stroke(cr_);

        cairo_set_source_rgb(cr_, 0.1, 0.1, 0.1);
        text(6, top + 14, lane.name);
        cairo_set_source_rgb(cr_, 0.4, 0.4, 0.4);
        text(6, top + 28, "\xC2\xB1" + formatNumber(scale));
    }

    void drawMarks(int lanesTop, int lanesBottom) {
        // A label goes into the first row where it runs into no other label; when every row is taken
        // it is left out (and counted), but its line is still drawn.
        // Marks closer than a few pixels on average would cover the lanes; then only their ticks above
        // the lanes are drawn.
        const bool lines = static_cast<double>(data_.marks.size()) * kPixelsPerLine <= plotWidth_;
        // Holds the x at which each row becomes free again; the start value leaves every row free.
        // Only right ends are compared, so marks should come in frame order: one that lies before
        // a label already placed counts as colliding with it.
        std::vector<double> rowEnd(kLabelRows, -1.0e9);
        cairo_set_line_width(cr_, 1.0);
        for (const EventMark& mark : data_.marks) {
            const double x = std::round(xOfFrame(mark.frame)) + 0.5;
            if (lines) {
                setColour(cr_, markColour(mark.kind), 0.35);
                cairo_move_to(cr_, x, lanesTop);
                cairo_line_to(cr_, x, lanesBottom);
                cairo_stroke(cr_);
            }

            const double width = textWidth(mark.label);
            // Near the right edge the label is pushed left to stay in the picture: a mark at x =
            // 1380.5 with a label 60 wide starts at 1338 instead of 1382.5.
            const double left = std::min(x + 2.0, kWidth - 2.0 - width);
            std::size_t row = 0;
            while (row < rowEnd.size() && rowEnd[row] > left) {
                ++row;
            }
            setColour(cr_, markColour(mark.kind));
            if (row == rowEnd.size()) {
                ++hiddenLabels_;
            } else {
                // The 6 pixels separate neighbours: a label at 100 that is 40 wide keeps the row
                // taken up to 146.
                rowEnd[row] = left + width + 6.0;
                text(left, kTitleHeight + (static_cast<double>(row) + 1) * kLabelRowHeight - 2, mark.label);
            }
            cairo_move_to(cr_, x, lanesTop - 4);
            cairo_line_to(cr_, x, lanesTop);
            cairo_stroke(cr_);
        }
        // Comes after the loop, when the count is final, and shares the title's line at the right
        // margin.
        if (hiddenLabels_ > 0) {
            const std::string note = "+" + std::to_string(hiddenLabels_) + " labels not shown";
            cairo_set_source_rgb(cr_, 0.4, 0.4, 0.4);
            text(kWidth - kMarginRight - textWidth(note), 18, note);
        }
    }

    void drawAxis(int lanesBottom) {
        const double seconds = static_cast<double>(data_.totalFrames) / data_.sampleRate;
        const double step = tickStep(seconds);
        cairo_set_source_rgb(cr_, 0.3, 0.3, 0.3);
        cairo_set_line_width(cr_, 1.0);
        // Each time is computed from i rather than by adding up steps, so rounding errors do not
        // grow. The tolerance keeps the last tick when the length is a multiple of the step: 10
        // seconds give 11 ticks, 0 to 10.
        for (int i = 0; i * step <= seconds * (1.0 + 1e-9); ++i) {
            const double t = i * step;
            // Goes through frames and xOfFrame like the event marks, so a tick and an event at the
            // same time share the same x.
            const double x = std::round(xOfFrame(std::llround(t * data_.sampleRate))) + 0.5;
            cairo_move_to(cr_, x, lanesBottom + 2);
            cairo_line_to(cr_, x, lanesBottom + 7);
            cairo_stroke(cr_);
            const std::string label = tickLabel(t, step);
            text(x - textWidth(label) / 2.0, lanesBottom + 19, label);
        }
        // The limit of 60 has to match the one in tickLabel, or the unit would not fit the labels.
        const std::string unit = step >= 60.0 ? "minutes:seconds" : "seconds";
        text(kMarginLeft + plotWidth_ - textWidth(unit), lanesBottom + 30, unit);
    }

    // A reference, so the PlotData must outlive the Picture.
    const PlotData& data_;
    int plotWidth_;
    int height_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    int hiddenLabels_ = 0;
};

}  // namespace

// Gives 1310. A waveform gathered at this width has one column for each pixel of the plot.
int plotColumns() { return kWidth - kMarginLeft - kMarginRight; }

// cairo opens the temporary file by its path, so the pending file's descriptor is not used. It
// does not commit: the target appears only once the caller does that. Errors name the target
// rather than the temporary path.
int writePlot(PendingFile& file, const PlotData& data) {
    Picture picture(data);
    picture.draw();
    const cairo_status_t status = picture.save(file.temporaryPath());
    if (status != CAIRO_STATUS_SUCCESS) {
        throw RenderError("cannot write " + file.target() + ": " + cairo_status_to_string(status));
    }
    return picture.hiddenLabels();
}

}  // namespace render
