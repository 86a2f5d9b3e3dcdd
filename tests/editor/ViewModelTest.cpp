// What the editor shows, from display snapshots: the play head's column, the direction, the recording
// state with its gain, the octave, the length at the host's rate.
#include <gtest/gtest.h>

#include "editor/ViewModel.h"

namespace vornelio::editor {
namespace {

// The length counts elements over both channels, so the frames are its quotient by the channel
// count: 352800 elements in stereo are 176400 frames, 4.00 s at 44100 Hz, while the same length in
// mono lasts 8.00 s.
DisplaySnapshot loop(std::int32_t length, std::int32_t channels, double rate) {
    DisplaySnapshot s;
    s.serial = 1;
    s.loopLength = length;
    s.channels = channels;
    s.loopFrames = length / channels;
    s.sampleRate = rate;
    return s;
}

TEST(ViewModel, FromSnapshots) {
    struct Case {
        const char* what;
        DisplaySnapshot snapshot;
        std::int32_t playColumn;
        bool reverse, octaveDown;
        RecordState record;
        const char* length;
        const char* channels;
    };
    // 176400 / 48000 is 3.675, and the double nearest to that lies just below it, so the two
    // decimals expected are 3.67 and not 3.68.
    DisplaySnapshot start = loop(176400, 1, 48000.0);
    DisplaySnapshot last = loop(176400, 1, 44100.0);
    last.playPos = 176399;
    DisplaySnapshot middleBackwards = loop(352800, 2, 44100.0);
    // Positions count elements like the length, so 176400 of 352800 is the middle column, although
    // the loop has only 176400 frames.
    middleBackwards.playPos = 176400;
    middleBackwards.reverse = true;
    DisplaySnapshot recording = loop(352800, 1, 44100.0);
    recording.recording = true;
    recording.recordGain = 0.3f;
    recording.playPos = 352800 / kOverviewColumns * 7 - 1;  // the last element of column 6
    DisplaySnapshot fading = loop(352800, 1, 44100.0);
    // A gain above zero with recording off is what makes the state fading; the copy below differs
    // in its gain alone and must show as playing.
    fading.recordGain = 0.4f;
    fading.octaveDown = true;
    DisplaySnapshot played = fading;
    played.recordGain = 0.0f;
    const Case cases[] = {
        {"start", start, 0, false, false, RecordState::playing, "3.67 s", "Mono"},
        {"last element", last, kOverviewColumns - 1, false, false, RecordState::playing, "4.00 s", "Mono"},
        {"middle, backwards", middleBackwards, kOverviewColumns / 2, true, false, RecordState::playing,
         "4.00 s", "Stereo"},
        {"recording", recording, 6, false, false, RecordState::recording, "8.00 s", "Mono"},
        {"fading, octave down", fading, 0, false, true, RecordState::fading, "8.00 s", "Mono"},
        {"faded out", played, 0, false, true, RecordState::playing, "8.00 s", "Mono"},
    };
    for (const Case& c : cases) {
        const ViewModel v = makeViewModel(c.snapshot);
        EXPECT_TRUE(v.valid) << c.what;
        EXPECT_EQ(v.playColumn, c.playColumn) << c.what;
        EXPECT_EQ(v.reverse, c.reverse) << c.what;
        EXPECT_EQ(v.octaveDown, c.octaveDown) << c.what;
        EXPECT_EQ(v.record, c.record) << c.what;
        EXPECT_EQ(v.lengthText, c.length) << c.what;
        EXPECT_EQ(v.channelsText, c.channels) << c.what;
    }
    EXPECT_FLOAT_EQ(makeViewModel(recording).recordGain, 0.3f);
    EXPECT_FLOAT_EQ(makeViewModel(fading).recordGain, 0.4f) << "the fade shows as its gain";
    // A default snapshot has had none of the fields set that loop() fills in, and must not pass
    // for a loop.
    EXPECT_FALSE(makeViewModel(DisplaySnapshot{}).valid);
}

TEST(ViewModel, SecondsAndMinutes) {
    EXPECT_EQ(secondsText(0.0), "0.00 s");
    EXPECT_EQ(secondsText(7.349), "7.35 s");
    // 349.525 is 5 * 60 + 49.525: with minutes shown, the seconds keep one decimal and lose their
    // unit. The length at which the form changes is not pinned here.
    EXPECT_EQ(secondsText(349.525), "5:49.5");
}

}  // namespace
}  // namespace vornelio::editor
