// The editor drawn into a cairo image surface: the play head stands at its column, the waveform shows
// where the loop has sound and not where it is silent, and recording frames the loop in its colour.
// Pixels are read at the places the layout names, not compared with a whole picture, so that a font
// makes no difference.
#include <gtest/gtest.h>

#include <cairo.h>

#include <memory>

#include "editor/CairoCanvas.h"
#include "editor/Editor.h"

namespace vornelio::editor {
namespace {

class NoHost final : public EditorHost {
public:
    bool sendMidi(std::uint8_t, std::uint8_t, std::uint8_t) override { return true; }
    void beginEdit(std::int32_t) override {}
    void setParameter(std::int32_t, float) override {}
    void endEdit(std::int32_t) override {}
    std::int32_t parameterCount() const override { return 3; }
    std::string parameterName(std::int32_t) const override { return "Value"; }
    float parameterDefault(std::int32_t) const override { return 0.5f; }
    std::string parameterText(std::int32_t, float) const override { return "0.50"; }
    std::int32_t parameterSteps(std::int32_t) const override { return 0; }
};

struct Rgb {
    int r, g, b;
};

// The editor drawn at `scale`, its pixels kept.
class Picture {
public:
    Picture(Editor& editor, double scale)
        : scale_(scale),
          surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(kLogicalWidth * scale),
                                              static_cast<int>(kLogicalHeight * scale)),
                   &cairo_surface_destroy) {
        cairo_t* cairo = cairo_create(surface_.get());
        {
            CairoCanvas canvas(cairo, scale);
            editor.draw(canvas);
        }
        cairo_destroy(cairo);
        cairo_surface_flush(surface_.get());
    }
    // The pixel at logical (x, y).
    Rgb at(double x, double y) const {
        const unsigned char* data = cairo_image_surface_get_data(surface_.get());
        const int stride = cairo_image_surface_get_stride(surface_.get());
        const auto px = static_cast<int>(x * scale_);
        const auto py = static_cast<int>(y * scale_);
        const auto pixel = *reinterpret_cast<const std::uint32_t*>(data + py * stride + px * 4);
        return {static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
                static_cast<int>(pixel & 0xFF)};
    }

private:
    double scale_;
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface_;
};

bool white(Rgb c) { return c.r > 230 && c.g > 230 && c.b > 230; }
// The waveform's teal: much more green than red.
bool wave(Rgb c) { return c.g > 150 && c.g > c.r + 80; }
bool red(Rgb c) { return c.r > 180 && c.g < 110 && c.b < 120; }

// A mono loop with sound (a full-scale square) in its first half only.
DisplaySnapshot halfSounding() {
    DisplaySnapshot s;
    s.serial = 1;
    s.loopLength = 96000;
    s.loopFrames = 96000;
    s.sampleRate = 48000.0;
    s.parameterCount = 3;
    s.currentColumns = kOverviewColumns;
    for (int c = 0; c < kOverviewColumns; ++c) {
        s.columnCurrent[c] = true;
        const float level = c < kOverviewColumns / 2 ? 0.9f : 0.0f;
        for (OverviewChannel& channel : s.overview) {
            channel.min[c] = -level;
            channel.max[c] = level;
        }
    }
    return s;
}

TEST(EditorDrawing, ThePlayHeadStandsAtItsColumnAndTheWaveformWhereTheLoopSounds) {
    for (const double scale : {1.0, 2.0}) {
        NoHost host;
        Editor editor(host);
        DisplaySnapshot s = halfSounding();
        s.playPos = 96000 * 3 / 4;  // in the silent half
        editor.update(s, 0.0);
        const Picture picture(editor, scale);
        const Rect& w = editor.layout().waveform;
        // Where the painter puts the plot: the panel less its margins, one lane in mono.
        const Rect plot = w.inset(10.0f, 22.0f);
        const double columnW = plot.w / kOverviewColumns;
        const double headX = plot.x + (editor.view().playColumn + 0.5) * columnW;
        EXPECT_EQ(editor.view().playColumn, kOverviewColumns * 3 / 4);
        const double y = plot.y + plot.h * 0.3;
        EXPECT_TRUE(white(picture.at(headX, y))) << "scale " << scale;
        EXPECT_FALSE(white(picture.at(headX + 4 * columnW, y))) << "scale " << scale;
        // Sound in the first half, up to near the top of the lane; silence after.
        for (const double fraction : {0.05, 0.25, 0.45}) {
            EXPECT_TRUE(wave(picture.at(plot.x + fraction * plot.w, y))) << fraction << " at scale " << scale;
        }
        for (const double fraction : {0.55, 0.7, 0.95}) {
            EXPECT_FALSE(wave(picture.at(plot.x + fraction * plot.w, y)))
                << fraction << " at scale " << scale;
        }
        EXPECT_FALSE(red(picture.at(w.x + 1, w.centreY()))) << "no recording, no red frame";
    }
}

TEST(EditorDrawing, StereoShowsTwoLanesAndRecordingFramesTheLoop) {
    NoHost host;
    Editor editor(host);
    DisplaySnapshot s = halfSounding();
    s.channels = 2;
    s.loopFrames = s.loopLength / 2;
    // Channel 1 silent throughout.
    for (int c = 0; c < kOverviewColumns; ++c) {
        s.overview[1].min[c] = s.overview[1].max[c] = 0.0f;
    }
    s.recording = true;
    s.recordGain = 1.0f;
    editor.update(s, 0.0);
    const Picture picture(editor, 1.0);
    const Rect plot = editor.layout().waveform.inset(10.0f, 22.0f);
    const double x = plot.x + 0.25 * plot.w;
    EXPECT_TRUE(wave(picture.at(x, plot.y + plot.h * 0.15))) << "channel 0 in the upper lane";
    EXPECT_FALSE(wave(picture.at(x, plot.y + plot.h * 0.65))) << "channel 1 silent in the lower lane";
    EXPECT_TRUE(red(picture.at(editor.layout().waveform.x + 0.8, editor.layout().waveform.centreY())));

    // Columns not rebuilt yet show no waveform.
    std::fill(std::begin(s.columnCurrent), std::end(s.columnCurrent), false);
    s.currentColumns = 0;
    s.serial = 2;
    editor.update(s, 0.0);
    const Picture rebuilding(editor, 1.0);
    EXPECT_FALSE(wave(rebuilding.at(x, plot.y + plot.h * 0.15)));
}

}  // namespace
}  // namespace vornelio::editor
