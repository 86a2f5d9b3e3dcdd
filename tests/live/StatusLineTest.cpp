// The status line: the loop's length as it sounds at the server's rate, the position bar and the flags.
#include <gtest/gtest.h>

#include <string>

#include "live/StatusLine.h"

namespace {

using live::StatusView;

StatusView loopOf(std::int32_t length, std::int32_t channels, double rate) {
    StatusView view;
    view.loopLength = length;
    view.channels = channels;
    view.sampleRate = rate;
    view.programName = "Basic";
    view.values = {0.95f, 1.0f, 0.0f};
    return view;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The loop counts 44100 elements a second per channel, whatever the server's rate.
TEST(StatusLine, ShowsTheLoopLengthAsItSoundsAtTheServersRate) {
    struct Case {
        std::int32_t length;
        std::int32_t channels;
        double rate;
        const char* shown;
    };
    const Case cases[] = {
        {176400, 1, 44100.0, " 4.00 s"}, {176400, 1, 48000.0, " 3.67 s"}, {352800, 2, 48000.0, " 3.67 s"},
        {44100, 1, 48000.0, " 0.92 s"},  {705600, 2, 96000.0, " 3.67 s"}, {176400, 2, 44100.0, " 2.00 s"},
    };
    for (const Case& c : cases) {
        const std::string line = live::formatStatus(loopOf(c.length, c.channels, c.rate), 0);
        EXPECT_TRUE(contains(line, c.shown))
            << c.length << " elements, " << c.channels << " channels at " << c.rate << " Hz: " << line;
    }
}

TEST(StatusLine, DrawsThePositionPointingTheWayTheLoopPlays) {
    struct Case {
        std::int32_t playPos;
        bool reverse;
        const char* bar;
    };
    const Case cases[] = {
        {0, false, "[>...............]"},
        {88200, false, "[========>.......]"},
        {176399, true, "[===============<]"},
        {176399 + 5, false, "[===============>]"},  // a position past the end (a new loop is being read)
    };
    for (const Case& c : cases) {
        StatusView view = loopOf(176400, 1, 44100.0);
        view.playPos = c.playPos;
        view.reverse = c.reverse;
        const std::string line = live::formatStatus(view, 0);
        EXPECT_TRUE(contains(line, c.bar)) << line;
        EXPECT_TRUE(contains(line, c.reverse ? " rev " : " fwd ")) << line;
    }
}

TEST(StatusLine, TellsTheRecordingStateOctaveProgramValuesAndTake) {
    StatusView view = loopOf(176400, 1, 48000.0);
    EXPECT_EQ(live::formatStatus(view, 0).rfind("play", 0), 0u);
    view.fading = true;
    EXPECT_EQ(live::formatStatus(view, 0).rfind("fade", 0), 0u);
    view.recording = true;
    view.octaveDown = true;
    view.program = 7;
    view.values = {0.5f, 0.25f, 1.0f};
    view.xruns = 3;
    view.dspLoad = 12.34f;
    view.take = StatusView::Take{61.3, 2, true};
    const std::string line = live::formatStatus(view, 0);
    for (const char* part : {"REC ", "oct-", "P7 Basic", "fb 0.50 loop 0.25 dry 1.00", "xruns 3", "DSP 12.3%",
                             "take 61.3 s overruns 2 DISK FAILED"}) {
        EXPECT_TRUE(contains(line, part)) << part << " in " << line;
    }
    EXPECT_FALSE(contains(live::formatStatus(loopOf(1, 1, 48000.0), 0), "take"));
}

TEST(StatusLine, FitsTheTerminalsWidth) {
    const StatusView view = loopOf(176400, 1, 48000.0);
    EXPECT_EQ(live::formatStatus(view, 30).size(), 30u);
    EXPECT_GT(live::formatStatus(view, 0).size(), 30u);
}

}  // namespace
