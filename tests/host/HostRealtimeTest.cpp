// A whole performance through the built module after the host has switched it on, in mono and in stereo:
// the pedal, every key, controller 127 up to the longest loop the reserve holds (8 seconds of stereo
// stretched an octave down), the messages the instrument ignores, and one stretch beyond the reserve.
//
// In the RealtimeSanitizer build (see tools/test.d/30-sanitizers.sh) every event call and every block runs
// inside the instrument's non-blocking marks, so an allocation, a release, a lock or a system call on that
// path stops this test with a report; only the stretch beyond the reserve may allocate. In every build the
// test checks that the performance was heard: each step leaves a loop of the length it should have, which
// then plays on unchanged, lap after lap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "support/LoadedModule.h"

namespace hosttest {

using namespace harness;
namespace {

using namespace vst;
using harness::Midi;

constexpr int kBlock = 256;
constexpr int kSecond = 44100;  // frames of one second of loop, in mono and in stereo alike
// Elements of each reserve array: an 8-second stereo loop stretched an octave down.
constexpr std::int64_t kReserveElements = 2 * 2 * 8 * kSecond;
// The noise lies within half its level either side of 0. Recorded at a gain of at most 1.005, it is
// doubled at most twice in this performance (by the fold and by the mix with the reverse): nothing plays
// louder than kLoudest.
constexpr float kLevel = 0.5f;
constexpr float kLoudest = 1.01f * 2 * kLevel;

constexpr unsigned char kPedal = 64, kNewLoop = 127;
constexpr unsigned char kClear = 36, kReverse = 48, kOctave = 55, kJump = 72, kMark = 75, kFold = 82,
                        kRepeat = 84, kMirror = 87, kMixReverse = 91;

// A different noise on each input, with no period at all: the only one the output can have is the loop's.
float noise(std::uint32_t n, float level) {
    n ^= n >> 16;
    n *= 0x7feb352dU;
    n ^= n >> 15;
    n *= 0x846ca68bU;
    n ^= n >> 16;
    return level * (static_cast<float>(n >> 8) / 16777216.0f - 0.5f);
}

// What both outputs played over a stretch of frames.
struct Heard {
    std::vector<float> left, right;

    bool operator==(const Heard&) const = default;
    bool silent() const {
        const auto zero = [](float s) { return s == 0.0f; };
        return std::all_of(left.begin(), left.end(), zero) && std::all_of(right.begin(), right.end(), zero);
    }
    Heard half(int which) const {
        const std::size_t n = left.size() / 2, from = which * n;
        return {{left.begin() + from, left.begin() + from + n},
                {right.begin() + from, right.begin() + from + n}};
    }
    // Every sample of both outputs, in order of value: a loop played backwards has the same.
    std::vector<float> values() const {
        std::vector<float> all(left);
        all.insert(all.end(), right.begin(), right.end());
        std::sort(all.begin(), all.end());
        return all;
    }
};

class HostRealtime : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        RecordingHost::reset();
        plugin.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        plugin.dispatch(effSetBlockSize, 0, kBlock);
        if (stereo()) {
            plugin.dispatch(effConnectInput, 1, 1);
        }
        plugin.dispatch(effMainsChanged, 0, 1);
        play(kBlock);  // the connected input counts from this block on
    }

    bool stereo() const { return GetParam() == 2; }
    std::int64_t elements(int lapFrames) const { return std::int64_t{GetParam()} * lapFrames; }

    void send(const std::vector<Midi>& messages) {
        MidiEventList events = harness::midiEvents(messages);
        send(events);
    }
    void send(MidiEventList& events) { EXPECT_EQ(plugin.send(events), 1); }

    // Plays `frames` frames in blocks, of noise at `level` (silence for 0), and keeps what came out.
    Heard play(int frames, float level = 0.0f) {
        Heard heard;
        heard.left.reserve(frames);
        heard.right.reserve(frames);
        std::vector<float> in0, in1, out0, out1;
        for (int done = 0; done < frames;) {
            const int n = std::min(kBlock, frames - done);
            in0.resize(n);
            in1.resize(stereo() ? n : 0);
            for (int k = 0; k < n; ++k, ++clock) {
                in0[k] = noise(clock, level);
                if (stereo()) {
                    in1[k] = noise(clock ^ 0x9e3779b9U, level);
                }
            }
            plugin.play(in0, out0, out1, in1);
            heard.left.insert(heard.left.end(), out0.begin(), out0.end());
            heard.right.insert(heard.right.end(), out1.begin(), out1.end());
            done += n;
        }
        for (const std::vector<float>* out : {&heard.left, &heard.right}) {
            for (float s : *out) {
                finite = finite && std::isfinite(s);
                peak = std::max(peak, std::fabs(s));
            }
        }
        return heard;
    }

    // Overdubs `frames` frames of noise under the pedal, then waits for the fade to end, so that from
    // then on the loop plays back unchanged.
    void record(int frames) {
        send({{0xB0, kPedal, 127}});
        play(frames, kLevel);
        send({{0xB1, kPedal, 0}});
        play(kBlock);
    }

    // Plays two laps of `lapFrames` and expects the second to repeat the first and the first to be heard,
    // with halves that repeat each other or not, as `halvesAlike` says: together they pin the lap, which
    // is then the loop's length. Answers the second lap.
    Heard lap(int lapFrames, bool halvesAlike = false) {
        const Heard first = play(lapFrames);
        const Heard second = play(lapFrames);
        EXPECT_FALSE(first.silent()) << "nothing plays";
        EXPECT_TRUE(second == first) << "the loop is not " << lapFrames << " frames long";
        EXPECT_EQ(first.half(0) == first.half(1), halvesAlike) << "lap of " << lapFrames << " frames";
        return second;
    }

    ModuleInstance plugin;
    std::uint32_t clock = 0;
    bool finite = true;
    float peak = 0.0f;
};

TEST_P(HostRealtime, WholePerformanceAfterSwitchOn) {
    // A 1-second loop, recorded throughout.
    send({{0xB0, kNewLoop, 1}});
    record(kSecond);
    Heard before = lap(kSecond);

    // Messages that change nothing: other controllers and keys, the mapped keys without velocity or as
    // note-offs, aftertouch, program change, pitch bend, system bytes; and, carrying the bytes of a reverse
    // and of a new loop, a system-exclusive record and a record of an unknown type.
    MidiEventList ignored = harness::midiEvents({{0xB0, 1, 100},
                                                 {0xB0, 7, 0},
                                                 {0xB0, 65, 127},
                                                 {0xB0, 126, 8},
                                                 {0x90, 60, 100},
                                                 {0x90, 35, 100},
                                                 {0x90, 49, 100},
                                                 {0x90, 92, 100},
                                                 {0x90, kRepeat, 0},
                                                 {0x80, kReverse, 100},
                                                 {0xA0, kFold, 100},
                                                 {0xC0, 5},
                                                 {0xD0, 100},
                                                 {0xE0, 0, 127},
                                                 {0xF8},
                                                 {0x90, kReverse, 100},
                                                 {0xB0, kNewLoop, 1}});
    ignored.record(ignored.size() - 2).type = 6;   // system exclusive
    ignored.record(ignored.size() - 1).type = 99;  // unknown
    send(ignored);
    EXPECT_TRUE(play(kSecond) == before) << "an ignored message changed the loop";

    // Backwards, a lap plays the same samples in another order; the mark and the jump replay a stretch.
    send({{0x9F, kReverse, 1}});
    const Heard backwards = lap(kSecond);
    EXPECT_FALSE(backwards == before);
    EXPECT_EQ(backwards.values(), before.values());
    send({{0x90, kMark, 100}});
    const Heard afterMark = play(1000);
    send({{0x90, kJump, 100}});
    EXPECT_TRUE(play(1000) == afterMark) << "the jump did not go back to the mark";
    send({{0x90, kReverse, 100}});
    lap(kSecond);

    // The rewrites, each taking an array from the reserve and giving the one it replaces back.
    send({{0x90, kMirror, 100}});
    lap(2 * kSecond);
    send({{0x90, kRepeat, 100}});
    lap(4 * kSecond, true);
    send({{0x90, kFold, 100}});
    lap(2 * kSecond);
    send({{0x90, kMixReverse, 100}});
    lap(2 * kSecond);
    send({{0x90, kOctave, 100}});
    lap(4 * kSecond);
    send({{0x90, kOctave, 100}});
    lap(2 * kSecond);
    send({{0x90, kClear, 100}});
    EXPECT_TRUE(play(2 * kSecond).silent());

    // The longest new loop and its stretch, which fill a reserve array in stereo.
    send({{0xB0, kNewLoop, 100}});
    record(kSecond / 4);
    lap(8 * kSecond);
    send({{0x90, kOctave, 100}});
    lap(16 * kSecond);
    ASSERT_LE(elements(16 * kSecond), kReserveElements);

    // Stretched on, after a clear, until the loop no longer fits the reserve: that stretch allocates.
    int lapFrames = 16 * kSecond;
    while (elements(lapFrames) <= kReserveElements) {
        send({{0x90, kClear, 100}});
        record(kSecond / 4);
        send({{0x90, kOctave, 100}});
        lapFrames *= 2;
        lap(lapFrames);
    }

    // Back inside the reserve.
    send({{0x90, kOctave, 100}});
    lap(lapFrames / 2);
    send({{0xB0, kNewLoop, 0}});
    EXPECT_TRUE(play(4 * kSecond).silent());
    record(kSecond);
    lap(4 * kSecond);

    EXPECT_TRUE(finite);
    EXPECT_GT(peak, 0.0f);
    EXPECT_LE(peak, kLoudest);
}

INSTANTIATE_TEST_SUITE_P(MonoAndStereo, HostRealtime, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? "Mono" : "Stereo";
                         });

#if defined(__has_feature)
#if __has_feature(realtime_sanitizer)
// The sanitizer build really stops: a non-blocking function that allocates ends the program with a report.
int* allocateOnTheAudioPath() [[clang::nonblocking]] { return new int(7); }

TEST(HostRealtimeSanitizer, StopsAtAnAllocationInANonBlockingFunction) {
    EXPECT_DEATH(delete allocateOnTheAudioPath(), "RealtimeSanitizer: unsafe-library-call");
}
#endif
#endif

}  // namespace
}  // namespace hosttest
