// What a host hears: MIDI through effProcessEvents and audio through processReplacing, observed only at
// the record's entries.
#include <gtest/gtest.h>

#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "support/LoadedModule.h"

namespace hosttest {

using namespace harness;
namespace {

using namespace vst;

constexpr float kFullGain = 1.0049993f;  // the record gain after its ramp
constexpr int kRampFrames = 200;         // frames before the gain is full
constexpr int kPhrase = 1000;
constexpr int kOneSecondLap = 44100;  // a 1-second loop in mono, in frames

std::vector<float> phrase(float scale = 1.0f) {
    std::vector<float> x(kPhrase);
    for (int k = 0; k < kPhrase; ++k) {
        x[k] = scale * static_cast<float>(k + 1) / kPhrase;
    }
    return x;
}

class HostAudio : public testing::Test {
protected:
    void SetUp() override { RecordingHost::reset(); }

    // Makes a 1-second loop and records the phrase at its start with the pedal, then releases it.
    void recordPhrase(const std::vector<float>& in0, const std::vector<float>& in1 = {}) {
        EXPECT_EQ(plugin.sendMidi({{0xB0, 127, 1}, {0xB0, 64, 127}}), 1);
        plugin.play(in0, out0, out1, in1);
        EXPECT_EQ(plugin.sendMidi({{0xB0, 64, 0}}), 1);
    }

    // Plays silence for `frames` frames in blocks of 512.
    void playSilence(int frames, bool stereo = false) {
        all0.clear();
        all1.clear();
        for (int done = 0; done < frames;) {
            const int n = std::min(512, frames - done);
            std::vector<float> silence(n, 0.0f);
            plugin.play(silence, out0, out1, stereo ? silence : std::vector<float>{});
            all0.insert(all0.end(), out0.begin(), out0.end());
            all1.insert(all1.end(), out1.begin(), out1.end());
            done += n;
        }
    }

    ModuleInstance plugin;
    std::vector<float> out0, out1, all0, all1;
};

TEST_F(HostAudio, ThePhraseRecordedUnderThePedalComesBackOneLapLater) {
    const std::vector<float> x = phrase();
    recordPhrase(x);
    for (int k = 0; k < kPhrase; ++k) {
        ASSERT_EQ(out0[k], 0.0f);  // program 0 has no dry signal and the loop was empty
    }
    playSilence(kOneSecondLap - kPhrase + kPhrase);
    const int lap = kOneSecondLap - kPhrase;  // index in all0 of the second lap's first frame
    for (int k = 0; k < kPhrase; ++k) {
        const float heard = all0[lap + k];
        if (k >= kRampFrames) {
            ASSERT_EQ(heard, kFullGain * x[k]) << k;
        } else {
            ASSERT_GT(heard, 0.0f) << k;
            ASSERT_LT(heard, x[k]) << k;
        }
    }
    EXPECT_EQ(all1, all0);  // mono plays the same on both outputs
    EXPECT_EQ(all0[lap - 1], 0.0f);
}

TEST_F(HostAudio, ReverseKeyOnAnyChannelPlaysTheLoopBackwards) {
    const std::vector<float> x = phrase();
    recordPhrase(x);
    // A system-exclusive record ahead of the note, carrying the bytes of the same key, is skipped (were it
    // read, the two presses would cancel); the channel bits of the status are ignored.
    MidiEventList events(2);
    events.add(0, 0x90, 48, 100);
    events.record(0).type = 6;
    events.add(0, 0x9F, 48, 100);
    EXPECT_EQ(plugin.send(events), 1);

    playSilence(800);
    EXPECT_EQ(all0[0], 0.0f);  // element 1000, not yet recorded
    for (int i = 1; i < 800; ++i) {
        ASSERT_EQ(all0[i], kFullGain * x[kPhrase - i]) << i;
    }
}

TEST_F(HostAudio, ReverseNeedsVelocityAndTwoPressesCancel) {
    const std::vector<float> x = phrase();
    recordPhrase(x);
    EXPECT_EQ(plugin.sendMidi({{0x90, 48, 0}, {0x91, 48, 1}, {0x92, 48, 127}, {0x80, 48, 0}}), 1);
    EXPECT_EQ(plugin.sendMidi({}), 1);
    playSilence(kOneSecondLap);
    EXPECT_EQ(all0[kOneSecondLap - kPhrase + 500], kFullGain * x[500]);  // still forward
}

TEST_F(HostAudio, MarkKeysJumpBackToAStoredPosition) {
    const std::vector<float> x = phrase();
    recordPhrase(x);                    // the play position is now kPhrase
    plugin.sendMidi({{0x90, 72, 64}});  // mark 0, stored by controller 127
    playSilence(300);
    EXPECT_EQ(all0[250], kFullGain * x[250]);
    plugin.sendMidi({{0x90, 75, 64}});  // mark at 300
    playSilence(10);
    plugin.sendMidi({{0x90, 72, 64}});
    playSilence(10);
    EXPECT_EQ(all0[0], kFullGain * x[300]);
}

TEST_F(HostAudio, SecondInputAfterConnectRecordsInStereo) {
    EXPECT_EQ(plugin.dispatch(effConnectInput, 1, 1), 1);
    // VST 2 has no call that sets the channel count ahead of a block: as with a real host, the connected
    // input counts from the next block on, so a block plays before controller 127 sizes the stereo loop.
    const std::vector<float> silence(64, 0.0f);
    plugin.play(silence, out0, out1, silence);
    const std::vector<float> a = phrase(), b = phrase(-0.5f);
    recordPhrase(a, b);  // a 1-second stereo loop: 88200 elements, 44100 frames
    playSilence(kOneSecondLap, true);
    const int lap = kOneSecondLap - kPhrase;
    for (int k = kRampFrames; k < kPhrase; ++k) {
        ASSERT_EQ(all0[lap + k], kFullGain * a[k]) << k;
        ASSERT_EQ(all1[lap + k], kFullGain * b[k]) << k;
    }
    // Disconnected again, the loop of 88200 elements is visited one per frame: a lap takes twice as long.
    EXPECT_EQ(plugin.dispatch(effConnectInput, 1, 0), 1);
    playSilence(2 * kOneSecondLap);
    const int monoLap = 2 * kOneSecondLap - 2 * kPhrase;  // the stereo lap left the position at 2000
    EXPECT_EQ(all0[monoLap + 2 * 500], kFullGain * a[500]);
    EXPECT_EQ(all0[monoLap + 2 * 500 + 1], kFullGain * b[500]);
}

TEST_F(HostAudio, SampleRateAndSwitchingOnLeaveTheLoopAlone) {
    const std::vector<float> x = phrase();
    recordPhrase(x);
    EXPECT_EQ(plugin.dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f), 0);
    EXPECT_EQ(plugin.dispatch(effSetBlockSizeAndSampleRate, 0, 128, nullptr, 22050.0f), 1);
    EXPECT_EQ(plugin.dispatch(effMainsChanged, 0, 0), 0);
    EXPECT_EQ(plugin.dispatch(effMainsChanged, 0, 1), 0);
    playSilence(kOneSecondLap);
    EXPECT_EQ(all0[kOneSecondLap - kPhrase + 700], kFullGain * x[700]);
}

TEST_F(HostAudio, DrySignalAndParametersReachTheOutput) {
    AEffect* e = plugin.effect();
    e->setParameter(e, 2, 0.5f);  // Dry Mix
    std::vector<float> in = phrase();
    plugin.play(in, out0, out1);
    for (int k = 0; k < kPhrase; ++k) {
        ASSERT_EQ(out0[k], 0.5f * in[k]);
        ASSERT_EQ(out1[k], out0[k]);
    }
}

TEST_F(HostAudio, AccumulatingProcessLeavesTheOutputsAlone) {
    std::vector<float> in(64, 1.0f), o0(64, 0.25f), o1(64, -0.25f);
    float* inputs[1] = {in.data()};
    float* outputs[2] = {o0.data(), o1.data()};
    plugin.effect()->process(plugin.effect(), inputs, outputs, 64);
    EXPECT_EQ(o0, std::vector<float>(64, 0.25f));
    EXPECT_EQ(o1, std::vector<float>(64, -0.25f));
}

TEST_F(HostAudio, NewLoopKeepsRecordingWhileThePedalIsDown) {
    plugin.sendMidi({{0xB0, 64, 127}});
    std::vector<float> in(300, 1.0f);
    plugin.play(in, out0, out1);
    plugin.sendMidi({{0xB0, 127, 1}});  // an empty loop, recording goes on from element 0
    std::vector<float> x = phrase();
    plugin.play(x, out0, out1);
    plugin.sendMidi({{0xB0, 64, 64}});  // 64 counts as released
    playSilence(kOneSecondLap);
    EXPECT_EQ(all0[kOneSecondLap - kPhrase], kFullGain * x[0]);  // already at full gain
}

#if defined(__SSE__)
// A block runs with subnormal floats flushed to zero, which many processors handle several times more
// slowly; the host's own floating-point control state is as it was when the call returns.
TEST_F(HostAudio, SubnormalsPlayAsZeroAndTheHostsControlStateIsKept) {
    AEffect* e = plugin.effect();
    e->setParameter(e, 2, 1.0f);  // Dry Mix 1: the input is heard unscaled over the silent loop
    const std::vector<float> in = {1e-39f, 0.5f, -2e-40f, 0x1p-126f};
    const unsigned host = _mm_getcsr();
    plugin.play(in, out0, out1);
    EXPECT_EQ(_mm_getcsr(), host);
    EXPECT_EQ(out0, (std::vector<float>{0.0f, 0.5f, 0.0f, 0x1p-126f}));  // the smallest normal value stays
    volatile float tiny = 1e-39f;
    EXPECT_NE(tiny * 1.0f, 0.0f);  // outside the call subnormals are kept
}
#endif

}  // namespace
}  // namespace hosttest
