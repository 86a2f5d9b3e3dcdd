// Standard MIDI Files of the layouts that the format allows (and a few it does not), written byte by
// byte and played through the test plug-in, which marks every event at the frame where it arrives.
#include "RenderTestSupport.h"

namespace rendertest {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using namespace smfbytes;

// At 48000 Hz and 960 pulses per quarter note, 120 beats per minute make one pulse 25 frames.
constexpr int kRate = 48'000;
constexpr int kPpqn = 960;

struct Mark {
    std::int64_t frame;
    int key;  // the event's first data byte, as the plug-in marks it on the left channel

    bool operator==(const Mark&) const = default;
};

void PrintTo(const Mark& mark, std::ostream* out) { *out << "key " << mark.key << " at " << mark.frame; }

Bytes note(int key) { return {0x90, static_cast<unsigned char>(key), 0x40}; }

class MidiFileTest : public RenderTest {
protected:
    // Plays `bytes` as perf.mid and returns the marks in the left output channel.
    std::vector<Mark> play(const Bytes& bytes, std::vector<std::string> extra = {}) {
        writeBytes(file("perf.mid"), bytes);
        std::vector<std::string> arguments = {"--midi", "perf.mid", "--rate",   std::to_string(kRate),
                                              "--tail", "0",        "--plugin", RENDER_PASS_THROUGH,
                                              "-o",     "out.wav",  "-f",       "float"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        last_ = run(arguments);
        EXPECT_LT(last_.exitCode, 128) << "an error at most, never a crash: " << last_.err;
        std::vector<Mark> marks;
        if (last_.exitCode != 0) {
            return marks;
        }
        const Audio out = readAudio(file("out.wav"));
        for (std::size_t frame = 0; frame < out.channels[0].size(); ++frame) {
            if (out.channels[0][frame] != 0.0f) {
                marks.push_back({static_cast<std::int64_t>(frame),
                                 static_cast<int>(std::lround(out.channels[0][frame] * 128.0f))});
            }
        }
        return marks;
    }

    ToolRun last_;
};

TEST_F(MidiFileTest, TempoInALaterTrackTimesTheWholeFile) {
    // The performance in track 1, the tempo (60 beats per minute) in track 2: one quarter note is a
    // second, so the note at pulse 960 falls on frame 48000.
    const Bytes bytes =
        join({header(1, 2, kPpqn), track({{0, note(40)}, {960, note(41)}}), track({{0, tempo(1'000'000)}})});

    EXPECT_EQ(play(bytes), (std::vector<Mark>{{0, 40}, {48'000, 41}})) << last_.err;
    EXPECT_THAT(last_.out, HasSubstr("events   2 delivered"));
}

TEST_F(MidiFileTest, UnknownChunksAreSkipped) {
    const Bytes bytes = join({header(1, 2, kPpqn), chunk("XFIH", {1, 2, 3, 4, 5}), track({{0, note(40)}}),
                              chunk("MTrx", {0x00, 0x90, 0x40}), track({{4, note(42)}})});

    EXPECT_EQ(play(bytes), (std::vector<Mark>{{0, 40}, {100, 42}})) << last_.err;
    EXPECT_EQ(last_.err, "");
}

TEST_F(MidiFileTest, RunningStatusCarriesOverEveryChannelMessage) {
    // Note-ons, then a controller and a program change, each followed by data bytes alone.
    const Bytes bytes = join({header(0, 1, kPpqn), chunk("MTrk", trackBody({{0, {0x90, 40, 0x40}},
                                                                            {1, {41, 0x40}},
                                                                            {1, {0xB0, 42, 0x10}},
                                                                            {1, {43, 0x10}},
                                                                            {1, {0xC0, 44}},
                                                                            {1, {45}}}))});

    EXPECT_EQ(play(bytes), (std::vector<Mark>{{0, 40}, {25, 41}, {50, 42}, {75, 43}, {100, 44}, {125, 45}}))
        << last_.err;
    EXPECT_EQ(last_.err, "");
}

TEST_F(MidiFileTest, RunningStatusAfterAMetaEventIsPlayedWithAWarning) {
    // The rules end running status at a meta or system-exclusive event; files that rely on it anyway
    // are played as they mean it, and the user is told.
    const Bytes bytes = join({header(0, 1, kPpqn), chunk("MTrk", trackBody({{0, {0x90, 40, 0x40}},
                                                                            {1, {0xFF, 0x01, 0x02, 'h', 'i'}},
                                                                            {1, {41, 0x40}},
                                                                            {1, {0xF0, 0x02, 0x01, 0xF7}},
                                                                            {1, {42, 0x40}}}))});

    EXPECT_EQ(play(bytes), (std::vector<Mark>{{0, 40}, {50, 41}, {100, 42}})) << last_.err;
    EXPECT_THAT(last_.err, HasSubstr("warning: "));
    EXPECT_THAT(last_.err, HasSubstr("running status"));
}

TEST_F(MidiFileTest, SystemExclusivePacketsAndEscapesAreSkippedAndCounted) {
    // A message sent in two packets (F0 without its end, then an F7 continuation), an F7 escape of a
    // real-time byte, and an F7 escape that carries a whole note-on, which is played.
    const Bytes bytes =
        join({header(0, 1, kPpqn), chunk("MTrk", trackBody({{0, {0xF0, 0x03, 0x7E, 0x7F, 0x09}},
                                                            {1, {0xF7, 0x02, 0x01, 0xF7}},
                                                            {1, {0xF7, 0x01, 0xF8}},
                                                            {1, note(40)},
                                                            {1, {0xF7, 0x03, 0x90, 41, 0x40}}}))});

    EXPECT_EQ(play(bytes), (std::vector<Mark>{{75, 40}, {100, 41}})) << last_.err;
    EXPECT_THAT(last_.out, HasSubstr("2 delivered from perf.mid, 2 skipped"));
}

TEST_F(MidiFileTest, LongerHeaderIsReadByItsLength) {
    const Bytes bytes = join({header(0, 1, kPpqn, 8), track({{4, note(40)}})});

    EXPECT_EQ(play(bytes), (std::vector<Mark>{{100, 40}})) << last_.err;
}

TEST_F(MidiFileTest, TrackWithoutEndOfTrackIsPlayedWithAWarning) {
    const Bytes bytes =
        join({header(0, 1, kPpqn), chunk("MTrk", trackBody({{0, note(40)}, {4, note(41)}}, false))});

    EXPECT_EQ(play(bytes), (std::vector<Mark>{{0, 40}, {100, 41}})) << last_.err;
    EXPECT_THAT(last_.err, HasSubstr("warning: "));
    EXPECT_THAT(last_.err, HasSubstr("End of Track"));
}

TEST_F(MidiFileTest, WhatIsNotPlayedIsCalledUnsupported) {
    struct Case {
        std::string what;
        Bytes bytes;
        std::string message;
    };
    const Bytes notes = track({{0, note(40)}});
    const std::vector<Case> cases = {
        {"type 2", join({header(2, 1, kPpqn), notes}), "unsupported: type 2"},
        // 25 frames a second, 40 ticks a frame: the high byte is -25.
        {"SMPTE time", join({header(0, 1, 0xE728), notes}), "unsupported: SMPTE time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THAT(play(c.bytes), IsEmpty());
        EXPECT_EQ(last_.exitCode, 1);
        EXPECT_THAT(last_.err, HasSubstr("perf.mid: " + c.message));
        EXPECT_THAT(last_.err, ::testing::Not(HasSubstr("not a Standard MIDI File")));
    }
}

}  // namespace
}  // namespace rendertest
