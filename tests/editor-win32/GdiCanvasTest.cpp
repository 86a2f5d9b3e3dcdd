// The GDI/GDI+ canvas without a window: what it draws lands in the surface's pixels where the editor's
// logical coordinates times the scale say, translucent colours mix with what lies under them, clips
// nest, lines are smoothed and text is drawn at the scale's size.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "editor/GdiCanvas.h"
#include "editor/Layout.h"

namespace {

using namespace vornelio::editor;

constexpr std::uint32_t kBackground = 0x102030;

class GdiCanvasTest : public ::testing::Test {
protected:
    // A fresh surface of the editor's size at `scale`, filled with the background.
    void start(double scale) {
        scale_ = scale;
        ASSERT_TRUE(gdiPlus_.ok());
        ASSERT_TRUE(surface_.resize(static_cast<int>(kLogicalWidth * scale),
                                    static_cast<int>(kLogicalHeight * scale)));
        GdiCanvas canvas(surface_, scale_);
        canvas.fillRect({0, 0, kLogicalWidth, kLogicalHeight}, Colour::hex(kBackground));
    }
    std::uint32_t at(int x, int y) const { return surface_.pixels()[y * surface_.width() + x] & 0xFFFFFF; }
    int inkIn(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                n += at(x, y) != kBackground ? 1 : 0;
            }
        }
        return n;
    }

    GdiPlusSession gdiPlus_;
    GdiSurface surface_;
    double scale_ = 1.0;
};

TEST_F(GdiCanvasTest, ColumnsFillWholePixelsFromTopToBottomAtTheScale) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        start(scale);
        const float top[] = {100, 150, 120, 180};
        const float bottom[] = {200, 150, 240, 180.25f};
        {
            GdiCanvas canvas(surface_, scale);
            canvas.columns(10, 1.5f, top, bottom, 4, Colour::hex(0xFFFFFF));
        }
        const auto px = [&](double v) { return static_cast<int>(v * scale); };
        // Column 0 spans x 10 to 11.5, y 100 to 200.
        EXPECT_EQ(at(px(10), px(100)), 0xFFFFFFu);
        EXPECT_EQ(at(px(10), px(200) - 1), 0xFFFFFFu);
        EXPECT_EQ(at(px(10), px(200)), kBackground);
        EXPECT_EQ(at(px(10), px(100) - 1), kBackground);
        // Column 1 is empty; column 2 spans x 13 to 14.5.
        EXPECT_EQ(inkIn(px(11.5) + 1, px(140), px(13) - 1, px(160)), 0);
        EXPECT_EQ(at(px(13.5), px(230)), 0xFFFFFFu);
        // A bar a fraction of a pixel high still shows.
        EXPECT_GT(inkIn(px(14.5), px(180) - 1, px(16), px(181) + 1), 0);
        // Nothing left of the first column or right of the last.
        EXPECT_EQ(inkIn(0, 0, px(10), surface_.height()), 0);
        EXPECT_EQ(inkIn(px(16) + 1, 0, surface_.width(), surface_.height()), 0);
    }
}

TEST_F(GdiCanvasTest, TranslucentFillsMixWithWhatIsUnder) {
    start(1.0);
    {
        GdiCanvas canvas(surface_, 1.0);
        canvas.fillRect({10, 10, 20, 20}, Colour::hex(0x00FF00));
        canvas.fillRect({10, 10, 40, 20}, Colour::hex(0x0000FF, 0.5f));
        canvas.columns(100, 2, std::array<float, 1>{10}.data(), std::array<float, 1>{30}.data(), 1,
                       Colour::hex(0xFF0000, 0.5f));
    }
    auto closeTo = [](std::uint32_t got, std::uint32_t want) {
        for (int shift : {0, 8, 16}) {
            if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) >
                2) {
                return false;
            }
        }
        return true;
    };
    EXPECT_PRED2(closeTo, at(15, 20), 0x007F80u);   // blue over green
    EXPECT_PRED2(closeTo, at(40, 20), 0x081098u);   // blue over the background
    EXPECT_PRED2(closeTo, at(100, 20), 0x871018u);  // a translucent column
    EXPECT_EQ(at(55, 20), kBackground);             // past the rectangle
}

TEST_F(GdiCanvasTest, ClipsNestAndEndWithPopClip) {
    start(2.0);
    {
        GdiCanvas canvas(surface_, 2.0);
        canvas.pushClip({100, 100, 100, 100});
        canvas.pushClip({150, 50, 100, 100});  // the part inside the outer clip: 150..200 x 100..150
        canvas.fillRect({0, 0, kLogicalWidth, kLogicalHeight}, Colour::hex(0xFFFFFF));
        canvas.line(0, 120, kLogicalWidth, 120, 2, Colour::hex(0xFFFFFF));
        canvas.popClip();
        canvas.popClip();
        canvas.fillRect({400, 300, 10, 10}, Colour::hex(0xFFFFFF));
    }
    EXPECT_EQ(inkIn(300, 200, 400, 300), 100 * 100);  // 150..200 x 100..150, doubled
    EXPECT_EQ(inkIn(0, 0, surface_.width(), surface_.height()), 100 * 100 + 20 * 20);
}

// Opaque faces are drawn in parts (body and corners), translucent ones whole: both give the same shape.
TEST_F(GdiCanvasTest, RoundedRectanglesHaveRoundCornersAndAFullBody) {
    for (const float alpha : {1.0f, 0.5f}) {
        for (const double scale : {1.0, 1.25}) {
            SCOPED_TRACE(testing::Message() << "alpha " << alpha << ", scale " << scale);
            start(scale);
            {
                GdiCanvas canvas(surface_, scale);
                canvas.fillRoundedRect({100, 100, 80, 40}, 10, Colour::hex(0xFFFFFF, alpha));
            }
            const auto px = [&](double v) { return static_cast<int>(v * scale); };
            const std::uint32_t face = at(px(140), px(120));
            EXPECT_NE(face, kBackground);
            for (const auto& [x, y] :
                 {std::pair{140.5, 100.5}, std::pair{100.5, 120.0}, std::pair{179.5, 120.0},
                  std::pair{140.0, 139.5}, std::pair{104.0, 104.0}, std::pair{176.0, 136.0}}) {
                EXPECT_EQ(at(px(x), px(y)), face) << x << ", " << y;
            }
            // The corners are cut, and nothing lies outside.
            for (const auto& [x, y] : {std::pair{100.5, 100.5}, std::pair{179.5, 100.5},
                                       std::pair{100.5, 139.5}, std::pair{179.5, 139.5}}) {
                EXPECT_EQ(at(px(x), px(y)), kBackground) << x << ", " << y;
            }
            EXPECT_EQ(inkIn(0, 0, surface_.width(), px(100) - 1), 0);
            EXPECT_EQ(inkIn(0, px(140) + 1, surface_.width(), surface_.height()), 0);
        }
    }
}

// GDI+ smooths the edges on Windows; Wine's GDI+ draws them hard, a pixel off at half-pixel positions, so
// the checks here are about where a line lies, not its shades.
TEST_F(GdiCanvasTest, LinesLieOnTheirCoordinatesAtTheScale) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        start(scale);
        {
            GdiCanvas canvas(surface_, scale);
            canvas.line(50, 10, 50, 100, 2, Colour::hex(0xFFFFFF));
            canvas.line(200, 10, 300, 60, 1, Colour::hex(0xFFFFFF));
        }
        const auto px = [&](double v) { return static_cast<int>(v * scale); };
        // Two logical units wide around x = 50, from y = 10 to 100.
        EXPECT_EQ(inkIn(px(49) - 1, px(50), px(51) + 1, px(50) + 1), px(2));
        EXPECT_EQ(inkIn(0, 0, px(48), surface_.height()), 0);
        EXPECT_GT(inkIn(px(49), px(11), px(51), px(12)), 0);
        EXPECT_EQ(inkIn(px(49), px(101), px(51), surface_.height()), 0);
        // The slope: every column on its way has ink within a pixel or two of y = 10 + (x - 200) / 2.
        for (int x = px(201); x < px(299); x += px(7)) {
            const int y = px(10 + (x / scale - 200) / 2);
            EXPECT_GT(inkIn(x, y - 2, x + 1, y + 3), 0) << "at x " << x;
            EXPECT_EQ(inkIn(x, y + 4 * static_cast<int>(scale), x + 1, y + 40), 0) << "at x " << x;
        }
    }
}

TEST_F(GdiCanvasTest, TextIsDrawnInItsBoxAtTheScalesSize) {
    float width[2] = {};
    int ink[2] = {};
    for (int i : {0, 1}) {
        const double scale = i == 0 ? 1.0 : 2.0;
        start(scale);
        {
            GdiCanvas canvas(surface_, scale);
            width[i] = canvas.textWidth("Reverse · C3", 14, Weight::normal);
            canvas.text({100, 100, 200, 30}, "Reverse · C3", 14, Colour::hex(0xFFFFFF), Align::left,
                        Weight::bold);
        }
        const auto px = [&](double v) { return static_cast<int>(v * scale); };
        ink[i] = inkIn(px(100), px(100), px(300), px(130));
        EXPECT_EQ(ink[i], inkIn(0, 0, surface_.width(), surface_.height())) << "text outside its box";
    }
    EXPECT_GT(width[0], 40.0f);
    EXPECT_LT(width[0], 140.0f);
    // Logical widths stay about the same; the pixels drawn grow with the area.
    EXPECT_NEAR(width[1], width[0], 0.15 * width[0]);
    EXPECT_GT(ink[0], 50);
    EXPECT_GT(ink[1], 2.5 * ink[0]);
}

}  // namespace
