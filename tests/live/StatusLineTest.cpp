// The status line: the loop's length as it sounds at the server's rate, the position bar and the flags.
#include <gtest/gtest.h>

#include <string>

#include "live/StatusLine.h"

namespace {

using live::StatusView;

// Builds a StatusView, lets each test change the fields it is about, and searches the text that
// formatStatus makes of it. The second argument of formatStatus is the width in characters, and 0
// means no limit. The tests look for pieces rather than whole lines, since the optional pieces
// come and go with the width. What must stand first, such as the state word, is checked with
// rfind(word, 0), which can match only at the start.
StatusView loopOf(std::int32_t length, std::int32_t channels, double rate) {
    StatusView view;
    view.loopLength = length;
    view.channels = channels;
    view.sampleRate = rate;
    view.programName = "Basic";
    // Feedback, loop mix and dry mix, in the order in which the line shows them: "fb 0.95 loop
    // 1.00 dry 0.00".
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
    // Seconds are length / channels / rate: 352800 / 2 / 48000 = 3.675, shown as 3.67, and 44100 /
    // 48000 = 0.919, shown as 0.92. The leading space in each text keeps " 4.00 s" from matching
    // inside "14.00 s".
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
        std::int32_t markPos;
        bool reverse;
        const char* bar;
    };
    // The bar has 16 cells, and a position falls in cell position * 16 / length, rounded down:
    // 88200 of 176400 is cell 8, 11025 is cell 1 and the mark at 132300 is cell 12. Positions past
    // the end are held in the last cell, 15. The cells left of the play position are filled in
    // both directions; only the arrow turns.
    const Case cases[] = {
        {0, 0, false, "[>...............]"},  // the position hides the mark under it
        {88200, 0, false, "[|=======>.......]"},      {176399, 0, true, "[|==============<]"},
        {176399 + 5, 0, false, "[|==============>]"},  // a position past the end (a new loop is being read)
        {11025, 132300, false, "[=>..........|...]"}, {165375, 44100, true, "[====|==========<]"},
        {0, 176399 + 5, false, "[>..............|]"},
    };
    for (const Case& c : cases) {
        StatusView view = loopOf(176400, 1, 44100.0);
        view.playPos = c.playPos;
        view.markPos = c.markPos;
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
    // Fading is still set, so this also checks that recording wins over it in the state word.
    view.recording = true;
    view.octaveDown = true;
    view.program = 7;
    view.values = {0.5f, 0.25f, 1.0f};
    view.xruns = 3;
    view.dspLoad = 12.34f;
    // Seconds, overruns and whether the disk failed, in that order.
    view.take = StatusView::Take{61.3, 2, true};
    const std::string line = live::formatStatus(view, 0);
    for (const char* part : {"REC ", "oct-", "P7 Basic", "fb 0.50 loop 0.25 dry 1.00", "xruns 3", "DSP 12.3%",
                             "take 61.3 s overruns 2 DISK FAILED"}) {
        EXPECT_TRUE(contains(line, part)) << part << " in " << line;
    }
    // A view that was given no take must not show the word at all.
    EXPECT_FALSE(contains(live::formatStatus(loopOf(1, 1, 48000.0), 0), "take"));
}

// The meters in whole decibels of full scale; before the client runs there are none.
TEST(StatusLine, ShowsThePeaksInDecibels) {
    struct Case {
        StatusView::Peaks peaks;
        const char* shown;
    };
    // 20 * log10(peak), rounded: 0.25 gives -12.04, 1.5 gives +3.52 and so +4. 0.999 gives -0.009,
    // which must read "0" and not "-0". Exact silence has no logarithm and reads "-inf", while a
    // tiny peak of 1e-9 still gets its number, -180.
    const Case cases[] = {
        {{0.25f, 1.5f}, "in -12 out +4 dB"},
        {{0.0f, 0.999f}, "in -inf out 0 dB"},
        {{1e-9f, 1.0f}, "in -180 out 0 dB"},
    };
    for (const Case& c : cases) {
        StatusView view = loopOf(176400, 1, 48000.0);
        view.peaks = c.peaks;
        EXPECT_TRUE(contains(live::formatStatus(view, 0), c.shown)) << live::formatStatus(view, 0);
    }
    EXPECT_FALSE(contains(live::formatStatus(loopOf(176400, 1, 48000.0), 0), " dB"));
}

// At 80 columns (79 drawn, so that the cursor never wraps) the line keeps what matters, and whatever else
// it shows it shows whole; with more room it shows everything.
TEST(StatusLine, KeepsWhatMattersAt80ColumnsAndShowsTheRestWhole) {
    StatusView view = loopOf(705600, 2, 48000.0);
    view.recording = true;
    view.octaveDown = true;
    view.reverse = true;
    // Position and mark share cell 8 (352800 of 705600), so only the arrow is drawn there.
    view.playPos = view.markPos = 352800;
    view.program = 31;
    view.programName = "Long Shimmer Wash";
    view.xruns = 3;
    view.dspLoad = 99.9f;
    view.peaks = StatusView::Peaks{0.5f, 0.25f};
    struct Case {
        StatusView::Take take;
        const char* shown;
    };
    // The first take has overruns and a working disk, the second the reverse: a trouble is named
    // only when there is one, and at 79 characters it must not be cut.
    const Case cases[] = {{{3599.9, 17, false}, "take 3599.9 s overruns 17"},
                          {{3599.9, 0, true}, "take 3599.9 s DISK FAILED"}};
    for (const Case& c : cases) {
        view.take = c.take;
        const std::string whole = live::formatStatus(view, 0);
        const std::string line = live::formatStatus(view, 79);
        EXPECT_LE(line.size(), 79u) << line;
        for (const char* part : {"REC ", " 7.35 s", "[========<.......]", " rev", "xruns 3", c.shown}) {
            EXPECT_TRUE(contains(line, part)) << part << " in " << line;
        }
        for (const char* part :
             {"oct-", "DSP 99.9%", "P31 Long Shimmer Wash", "fb 0.95 loop 1.00 dry 0.00"}) {
            EXPECT_TRUE(contains(whole, part)) << part << " in " << whole;
            // The first four characters tell whether a piece was begun, such as "P31 " or "fb 0".
            // Begun and complete must agree: a piece is either there in full or missing
            // altogether, and both are accepted. Each piece listed needs at least four characters
            // for this.
            EXPECT_EQ(contains(line, std::string(part, 4)), contains(line, part)) << "cut: " << line;
        }
    }
    // A plain loop without a take leaves room for the values.
    const std::string plain = live::formatStatus(loopOf(176400, 1, 48000.0), 79);
    for (const char* part : {"play  3.67 s", "fb 0.95 loop 1.00 dry 0.00", "xruns 0"}) {
        EXPECT_TRUE(contains(plain, part)) << part << " in " << plain;
    }
}

TEST(StatusLine, FitsTheTerminalsWidth) {
    const StatusView view = loopOf(176400, 1, 48000.0);
    // The line fills the limit exactly, since uncut it is longer than 30, as the next check makes
    // sure.
    EXPECT_EQ(live::formatStatus(view, 30).size(), 30u);
    EXPECT_GT(live::formatStatus(view, 0).size(), 30u);
}

// The tempo in use, first among the optional pieces where loops count bars, and the free loop's take.
TEST(StatusLine, ShowsTheTempoInUseAndTheFreeTake) {
    // Beats a minute, beats in a bar, the beat's note value, and whether the tempo comes from
    // JACK, which adds the suffix.
    EXPECT_EQ(live::tempoText(90, 3, 4, false), "90 BPM 3/4");
    EXPECT_EQ(live::tempoText(140, 7, 8, true), "140 BPM 7/8 (JACK)");
    StatusView view = loopOf(192000, 1, 48000.0);
    view.tempo = "90 BPM 3/4";
    view.peaks = StatusView::Peaks{0.5f, 0.25f};
    // With the peaks set as well, 60 characters do not hold every piece, so the order decides
    // which are dropped.
    EXPECT_FALSE(contains(live::formatStatus(view, 60), "90 BPM")) << "seconds: the tempo comes last";
    EXPECT_TRUE(contains(live::formatStatus(view, 0), "| 90 BPM 3/4"));
    // The same view at the same width now keeps its tempo: counting in bars moves it to the front
    // of the optional pieces.
    view.lengthInBars = true;
    EXPECT_TRUE(contains(live::formatStatus(view, 60), "90 BPM 3/4")) << live::formatStatus(view, 60);
    // A free take that waits or runs replaces "play" as the state word.
    view.freeTake = StatusView::FreeTake::waiting;
    EXPECT_EQ(live::formatStatus(view, 0).rfind("wait ", 0), 0u);
    view.freeTake = StatusView::FreeTake::taking;
    EXPECT_EQ(live::formatStatus(view, 0).rfind("TAKE ", 0), 0u);
    // The take is over, so the notice of the limit has to show without one running.
    view.freeTake = StatusView::FreeTake::none;
    view.takeAtLimit = true;
    EXPECT_TRUE(contains(live::formatStatus(view, 80), "take hit the limit"));
}

}  // namespace
