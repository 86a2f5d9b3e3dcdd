// The Standard MIDI File reader and the tempo map on their own, with the rules a file of the wild may
// bend: what is read, what is warned about, and what is refused with which message.
#include "RenderTestSupport.h"
#include "midifile/MidiFile.h"
#include "midifile/TempoMap.h"

namespace rendertest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using namespace smfbytes;
using midifile::ReadError;

midifile::Sequence read(const Bytes& bytes) { return midifile::readSequence(bytes); }

// One type 0 track of raw events (delta, bytes), closed by End of Track unless told otherwise.
Bytes oneTrack(const std::vector<std::pair<std::uint32_t, Bytes>>& events, bool endOfTrack = true) {
    return join({header(0, 1, 96), chunk("MTrk", trackBody(events, endOfTrack))});
}

std::vector<std::string> messagesOf(const midifile::Sequence& sequence) {
    std::vector<std::string> texts;
    for (const midifile::ChannelMessage& m : sequence.messages) {
        std::string text = std::to_string(m.tick) + ":";
        for (int i = 0; i < m.size; ++i) {
            text += " " + std::to_string(m.bytes[static_cast<std::size_t>(i)]);
        }
        texts.push_back(text);
    }
    return texts;
}

TEST(MidiReader, TracksMergeInTimeOrderAndTheLatestEndOfTrackEndsTheFile) {
    // Track 2 ends at tick 500 without an End of Track event of its own at that time; track 3's End of
    // Track lies later than its last event.
    const Bytes bytes =
        join({header(1, 3, 96), chunk("MTrk", trackBody({{10, {0x90, 1, 1}}, {20, {0x80, 1, 0}}})),
              chunk("MTrk", trackBody({{10, {0x91, 2, 2}}, {490, {0x81, 2, 0}}}, false)),
              chunk("MTrk", trackBody({{0, {0xC2, 3}}, {700, {0xFF, 0x2F, 0x00}}}, false))});

    const midifile::Sequence sequence = read(bytes);

    EXPECT_EQ(sequence.type, 1);
    EXPECT_EQ(sequence.tracks, 3);
    EXPECT_EQ(sequence.ticksPerQuarter, 96);
    EXPECT_THAT(messagesOf(sequence),
                ElementsAre("0: 194 3", "10: 144 1 1", "10: 145 2 2", "30: 128 1 0", "500: 129 2 0"));
    EXPECT_EQ(sequence.endTick, 700u);
    EXPECT_THAT(sequence.warnings, ElementsAre(HasSubstr("track 2: no End of Track")));
}

TEST(MidiReader, SystemExclusiveAndEscapesFollowTheRules) {
    const midifile::Sequence sequence = read(oneTrack({
        {0, {0xF0, 0x02, 0x7E, 0xF7}},        // a whole message: one
        {0, {0xF0, 0x01, 0x7E}},              // a message in packets: one, however many packets
        {0, {0xF8}},                          // a real-time byte without an escape, skipped
        {0, {0xF7, 0x01, 0x7F}},              // still inside the message: a continuation
        {0, {0xF7, 0x02, 0x7F, 0xF7}},        // the last packet
        {0, {0xF7, 0x02, 0xF2, 0x00}},        // an escape of a system message: one more
        {0, {0xF7, 0x03, 0xB0, 0x40, 0x7F}},  // an escape of a whole channel message: played
        {0, {0xF7, 0x03, 0xB0, 0x40, 0x80}},  // not a channel message (a status byte for data): one
        {0, {0xF7, 0x00}},                    // an empty escape: one
    }));

    EXPECT_THAT(messagesOf(sequence), ElementsAre("0: 176 64 127"));
    EXPECT_EQ(sequence.systemExclusive, 6);
    EXPECT_THAT(sequence.warnings, ElementsAre(HasSubstr("system message 0xF8")));
}

TEST(MidiReader, MetaAndSystemExclusiveEventsEndRunningStatus) {
    // Running status carries over channel messages; after a meta or sysex event a data byte borrows the
    // status from before it, with one warning for the track.
    const midifile::Sequence sequence = read(oneTrack({{0, {0x92, 60, 1}},
                                                       {1, {61, 2}},
                                                       {1, {0xFF, 0x06, 0x01, 'm'}},
                                                       {1, {62, 3}},
                                                       {1, {63, 4}},
                                                       {1, {0xF0, 0x01, 0xF7}},
                                                       {1, {64, 5}}}));

    EXPECT_THAT(messagesOf(sequence),
                ElementsAre("0: 146 60 1", "1: 146 61 2", "3: 146 62 3", "4: 146 63 4", "6: 146 64 5"));
    EXPECT_THAT(sequence.warnings,
                ElementsAre(HasSubstr("track 1: 2 events use running status after a meta")));
}

TEST(MidiReader, TempoAndMeterEventsOfEveryTrackAreGathered) {
    const Bytes bytes =
        join({header(1, 2, 96),
              chunk("MTrk", trackBody({{0, tempo(400'000)},
                                       {96, {0xFF, 0x58, 0x04, 3, 3, 24, 8}},
                                       {0, {0xFF, 0x51, 0x02, 0x01, 0x02}}})),
              chunk("MTrk", trackBody({{48, tempo(600'000)}, {0, {0xFF, 0x58, 0x04, 0, 2, 24, 8}}}))});

    const midifile::Sequence sequence = read(bytes);

    ASSERT_EQ(sequence.tempoChanges.size(), 2u);
    EXPECT_EQ(sequence.tempoChanges[0].tick, 0u);
    EXPECT_EQ(sequence.tempoChanges[0].microsecondsPerQuarter, 400'000u);
    EXPECT_EQ(sequence.tempoChanges[1].tick, 48u);
    EXPECT_EQ(sequence.tempoChanges[1].microsecondsPerQuarter, 600'000u);
    ASSERT_EQ(sequence.timeSignatures.size(), 1u);
    EXPECT_EQ(sequence.timeSignatures[0].tick, 96u);
    EXPECT_EQ(sequence.timeSignatures[0].numerator, 3);
    EXPECT_EQ(sequence.timeSignatures[0].denominator, 8);
    EXPECT_THAT(sequence.warnings,
                ElementsAre(HasSubstr("Set Tempo event at byte"), HasSubstr("Time Signature")));
}

TEST(MidiReader, ChunksAndBytesAroundTheTracks) {
    const Bytes track = chunk("MTrk", trackBody({{0, {0x90, 1, 1}}}));
    struct Case {
        std::string what;
        Bytes bytes;
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases = {
        {"a longer header and an unknown chunk",
         join({header(0, 1, 96, 12), chunk("Junk", {1, 2}), track}),
         {}},
        {"bytes after the last chunk",
         join({header(0, 1, 96), track, Bytes{1, 2, 3}}),
         {"3 bytes after the last"}},
        {"a cut chunk after the last track",
         join({header(0, 1, 96), track, Bytes{'X', 'Y', 'Z', 'W', 0, 0, 0, 9, 1}}),
         {"ends inside a chunk after its last track"}},
        {"more tracks than declared",
         join({header(0, 1, 96), track, track}),
         {"holds 2 tracks, its header declares 1"}},
        {"a type 0 file of two tracks",
         join({header(0, 2, 96), track, track}),
         {"type 0 file with 2 tracks"}},
        {"bytes after End of Track",
         join(
             {header(0, 1, 96), chunk("MTrk", join({trackBody({{0, {0x90, 1, 1}}}), Bytes{0, 0x90, 2, 2}}))}),
         {"4 bytes after End of Track"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const midifile::Sequence sequence = read(c.bytes);
        EXPECT_THAT(messagesOf(sequence), ::testing::Contains("0: 144 1 1"));
        ASSERT_EQ(sequence.warnings.size(), c.warnings.size()) << ::testing::PrintToString(sequence.warnings);
        for (std::size_t i = 0; i < c.warnings.size(); ++i) {
            EXPECT_THAT(sequence.warnings[i], HasSubstr(c.warnings[i]));
        }
    }
}

TEST(MidiReader, BrokenFilesAreRefusedWithTheirPlace) {
    struct Case {
        std::string what;
        Bytes bytes;
        ReadError::Kind kind;
        std::string message;
    };
    using Kind = ReadError::Kind;
    const std::vector<Case> cases = {
        {"nothing", {}, Kind::NotMidi, "no MThd header"},
        {"a RIFF file", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E'}, Kind::NotMidi, "no MThd"},
        {"a short header", header(0, 1, 96, 4), Kind::Damaged, "holds 4 bytes, not 6"},
        {"a header past the end", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0}, Kind::Damaged,
         "inside the header"},
        {"no ticks", join({header(0, 1, 0), chunk("MTrk", {})}), Kind::Damaged, "0 ticks per quarter"},
        {"type 3", header(3, 1, 96), Kind::Unsupported, "unsupported: type 3"},
        {"SMPTE time", header(1, 1, 0xE250), Kind::Unsupported, "SMPTE time (30 frames a second, 80 ticks"},
        {"a missing track", header(1, 2, 96), Kind::Damaged, "holds 0 of 2 tracks"},
        {"a time of five bytes",
         join(
             {header(0, 1, 96), chunk("MTrk", {0x00, 0x90, 1, 1, 0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 1, 1})}),
         Kind::Damaged, "track 1, byte 26: a time or length of more than four bytes"},
        {"a status inside a message", oneTrack({{0, {0x90, 1, 0x90}}}), Kind::Damaged,
         "byte 25: a status byte (0x90) inside a channel message"},
        {"a meta event past the end", oneTrack({{0, {0xFF, 0x01, 0x05, 'a'}}}, false), Kind::Damaged,
         "byte 23: an event of 5 bytes runs past the end of the track"},
        {"an undefined status", oneTrack({{0, {0xF4}}}), Kind::Damaged, "the undefined status 0xF4"},
        {"a delta time cut off", join({header(0, 1, 96), chunk("MTrk", {0x00, 0x90, 1, 1, 0x81})}),
         Kind::Damaged, "byte 26: the track is cut off inside this event"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            read(c.bytes);
            ADD_FAILURE() << "read without complaint";
        } catch (const ReadError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_THAT(error.what(), HasSubstr(c.message));
        }
    }
}

TEST(TempoMap, TicksFallOnExactFramesAcrossTempoChanges) {
    // 120 beats per minute, then 60 from the second quarter, then 240 from the fourth, at 480 ticks.
    const midifile::TempoMap map(480, {{480, 1'000'000}, {1440, 250'000}});

    EXPECT_EQ(map.frameOf(0, 48'000), 0);
    EXPECT_EQ(map.frameOf(480, 48'000), 24'000);
    EXPECT_EQ(map.frameOf(960, 48'000), 72'000);
    EXPECT_EQ(map.frameOf(1440, 48'000), 120'000);
    EXPECT_EQ(map.frameOf(1920, 48'000), 132'000);
    // A tick of 1/480 quarter at 120 beats per minute is 50 frames at 48000 Hz and 45.9375 at 44100:
    // nearest frame, not truncated.
    EXPECT_EQ(map.frameOf(1, 44'100), 46);
    EXPECT_EQ(map.frameOf(3, 44'100), 138);
    EXPECT_NEAR(map.quartersAt(1.5), 2.0, 1e-12);
    EXPECT_NEAR(map.quartersAt(2.75), 4.0, 1e-12);
    EXPECT_EQ(map.beatsPerMinuteAt(0.4), 120.0);
    EXPECT_EQ(map.beatsPerMinuteAt(1.0), 60.0);
    EXPECT_EQ(map.beatsPerMinuteAt(2.5), 240.0);
}

TEST(TempoMap, LaterChangeAtOneTickWinsAndHugeTimesSaturate) {
    const midifile::TempoMap map(1, {{0, 1'000'000}, {0, 2'000'000}}, 500'000);

    EXPECT_EQ(map.frameOf(3, 1'000), 6'000);
    EXPECT_EQ(map.frameOf(std::uint64_t{1} << 60, 768'000), midifile::TempoMap::kLatestFrame);
}

TEST(BarMap, BarsFollowTheTimeSignatures) {
    // 4/4 for two bars, then 6/8 (three quarters a bar) from quarter 8.
    const midifile::BarMap bars(96, {{8 * 96, 6, 8}});

    EXPECT_EQ(bars.barAt(0.0).startQuarters, 0.0);
    EXPECT_EQ(bars.barAt(5.5).startQuarters, 4.0);
    EXPECT_EQ(bars.barAt(5.5).numerator, 4);
    EXPECT_EQ(bars.barAt(10.9).startQuarters, 8.0);
    EXPECT_EQ(bars.barAt(11.0).startQuarters, 11.0);
    EXPECT_EQ(bars.barAt(11.0).numerator, 6);
    EXPECT_EQ(bars.barAt(11.0).denominator, 8);
    // The bars' numbers, which CLAP's transport and LV2's time:Position carry, count on across the change.
    EXPECT_EQ(bars.barAt(0.0).number, 0);
    EXPECT_EQ(bars.barAt(5.5).number, 1);
    EXPECT_EQ(bars.barAt(10.9).number, 2);
    EXPECT_EQ(bars.barAt(11.0).number, 3);
}

TEST(BarMap, ABarCutShortByANewMeterStillCounts) {
    // 4/4, then 3/4 from quarter 6, half-way into the second bar: that half bar is bar 1.
    const midifile::BarMap bars(96, {{6 * 96, 3, 4}});

    EXPECT_EQ(bars.barAt(5.0).number, 1);
    EXPECT_EQ(bars.barAt(6.0).number, 2);
    EXPECT_EQ(bars.barAt(6.0).startQuarters, 6.0);
    EXPECT_EQ(bars.barAt(9.5).number, 3);
}

}  // namespace
}  // namespace rendertest
