// The line that tells what a key did: from the message and the loop before and after it, in seconds as
// the loop sounds at the server's rate, with what the loop's rules refuse told as refused.
#include <gtest/gtest.h>

#include <string>

#include "live/ActionLine.h"
#include "loop/LoopRules.h"

namespace {

using live::LoopView;
using live::Message;

LoopView loop(std::int32_t length, std::int32_t channels = 1) {
    LoopView view;
    view.loopLength = length;
    view.channels = channels;
    return view;
}

LoopView with(LoopView view, void (*change)(LoopView&)) {
    change(view);
    return view;
}

constexpr Message key(std::uint8_t note) { return {0x90, note, 100}; }

TEST(ActionLine, TellsWhatEachKeyDidOrWhyTheLoopRefusedIt) {
    const LoopView four = loop(176400);  // 4 s at 44100 elements: 3.67 s at 48 kHz
    const LoopView atOneSecond = with(four, [](LoopView& v) { v.playPos = 59040; });
    const LoopView marked = with(atOneSecond, [](LoopView& v) { v.markPos = 59040; });
    const LoopView backwards = with(four, [](LoopView& v) { v.reverse = true; });
    const LoopView down = with(loop(352800), [](LoopView& v) { v.octaveDown = true; });
    const LoopView longestStereo = loop(705600, 2);
    // Stretched, it would pass the limit.
    const LoopView longestStretch = loop(vornelio::kMaxStretchLength / 2 + 1);
    struct Case {
        Message message;
        LoopView before, after;
        double rate;
        const char* said;
    };
    const Case cases[] = {
        {key(75), atOneSecond, marked, 48000.0, "mark at 1.23 s"},
        {key(72), four, marked, 48000.0, "jump to mark at 1.23 s"},
        {{0x93, 72, 1}, four, marked, 44100.0, "jump to mark at 1.34 s"},  // any channel, any velocity
        {key(48), four, backwards, 48000.0, "reverse: backwards"},
        {key(48), backwards, four, 48000.0, "reverse: forwards"},
        {key(91), four, four, 48000.0, "mixed with its reverse"},
        {key(36), backwards, four, 48000.0, "clear: the loop is silent"},
        {key(55), four, down, 48000.0, "octave down: 7.35 s"},
        {key(55), down, four, 44100.0, "octave up: 4.00 s"},
        {key(55), four, four, 48000.0, "octave failed: no memory for the new loop"},
        {key(55), longestStretch, longestStretch, 48000.0, "octave ignored: the loop would pass 349.53 s"},
        {key(84), four, loop(352800), 48000.0, "repeat: 7.35 s"},
        {key(84), longestStereo, longestStereo, 48000.0, "repeat ignored: the loop would pass 7.35 s"},
        {key(87), loop(352800), loop(352800), 44100.0, "mirror ignored: the loop would pass 8.00 s"},
        {key(87), loop(88200, 2), loop(176400, 2), 44100.0, "mirror: 2.00 s"},
        {key(82), four, loop(88200), 48000.0, "fold: 1.84 s"},
        {key(82), loop(1), loop(1), 48000.0, "fold ignored: the loop is too short"},
        {{0xB0, 127, 2}, four, loop(88200), 48000.0, "new loop 1.84 s"},
        {{0xB0, 127, 8}, loop(352800, 2), loop(705600, 2), 44100.0, "new loop 8.00 s"},
        {{0xB0, 127, 2}, four, four, 48000.0, "new loop failed: no memory for it"},
        {{0xB0, 64, 127}, four, four, 48000.0, "pedal down: recording"},
        {{0xB0, 64, 0}, four, four, 48000.0, "pedal up: playing"},
        {{0x90, 75, 0}, four, four, 48000.0, ""},  // a note-on without velocity plays no key
        {key(60), four, four, 48000.0, ""},
        {{0xC0, 3, 0}, four, four, 48000.0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(live::describeAction(c.message, c.before, c.after, c.rate), c.said)
            << "status " << int{c.message.status} << " data " << int{c.message.data1};
    }
}

// In musical time the lengths count frames at the server's rate, repeat and mirror go up to the longest
// loop, controller 127 makes what the rules of the moment make, and the pedal is down from 64.
TEST(ActionLine, TellsWhatTheMusicalTimeRulesMade) {
    const live::MusicalRules rules{16 * 48000, 2 * 48000, false};
    const LoopView four = loop(2 * 4 * 48000, 2);  // 4 s in stereo
    const LoopView sixteen = loop(2 * 16 * 48000, 2);
    const struct {
        Message message;
        LoopView before, after;
        live::MusicalRules rules;
        const char* said;
    } cases[] = {
        {{0xB0, 127, 2}, four, loop(2 * 2 * 48000, 2), rules, "new loop 2.00 s"},
        {{0xB0, 127, 2}, four, four, rules, "new loop failed: no memory for it"},
        {{0xB0, 127, 2}, four, loop(2, 2), {16 * 48000, 0, true}, "new loop: the first take sets its length"},
        {key(84), loop(2 * 8 * 48000, 2), sixteen, rules, "repeat: 16.00 s"},
        {key(87), sixteen, sixteen, rules, "mirror ignored: the loop would pass 16.00 s"},
        {{0xB0, 64, 64}, four, four, rules, "pedal down: recording"},
        {{0xB0, 64, 63}, four, four, rules, "pedal up: playing"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(live::describeAction(c.message, c.before, c.after, 48000.0, c.rules), c.said) << c.said;
    }
    EXPECT_EQ(live::describeAction({0xB0, 64, 64}, four, four, 48000.0), "pedal up: playing")
        << "the VST 2 count's pedal is down above 64";
}

}  // namespace
