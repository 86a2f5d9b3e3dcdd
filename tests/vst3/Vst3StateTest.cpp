// The state a host saves and loads through IComponent::getState/setState: the three values and the loop,
// which a fresh instance plays on from exactly; streams that move few bytes a call, that hold more than
// the state, or that are short, corrupt, foreign or newer, which change nothing; the controller's values
// from the same bytes; and the host told on its UI thread when there is something to save.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "instrument/SavedState.h"
#include "support/Performance.h"
#include "support/Vst3Host.h"
#include "support/Vst3Player.h"

namespace vst3test {
namespace {

using namespace harness;
using vornelio::kDryMix;
using vornelio::kFeedback;
using vornelio::kLoopMix;

// A loop recorded, rewritten, reversed and marked, with the three values changed; the pedal is up and
// the fade is over at its end.
const Performance kShaping = inPluginOrder({
    {600, {newLoop(0, 1), pedal(0, true), param(0, kFeedback, 0.8)}},
    {3000, {press(100, 84), pedal(2000, false)}},
    {1000, {press(0, 48), press(500, 75), param(900, kDryMix, 0.125)}},
    {2000, {press(300, 55), param(1999, kLoopMix, 0.625)}},
});
// What comes after the save, on both instances: rewrites, a jump, value changes and a lap, no overdub
// (the record gain belongs to the instance that plays, not to the state).
const Performance kGoingOn = inPluginOrder({
    {1500, {press(10, 72), param(20, kLoopMix, 0.875)}},
    {3000, {press(700, 87), press(2000, 91)}},
    {44100, {press(5000, 48), param(6000, kDryMix, 0.5)}},
});
constexpr std::int64_t kGoingOnStart = 100000;

Take play(Vst3Instance& instance, const Performance& performance, std::int32_t channels, std::int64_t start) {
    Vst3Player player(instance, false);
    return harness::play(player, performance, channels, start);
}

// An instance that has played kShaping and was then deactivated, and its state.
struct Shaped {
    explicit Shaped(std::int32_t channels) : instance(host), channels(channels) {
        EXPECT_TRUE(instance.start(channels));
        play(instance, kShaping, channels, 0);
        instance.stop();
        EXPECT_EQ(instance.save(bytes), vst3::kResultOk);
    }
    // What it plays on with from kGoingOnStart.
    Take goingOn() {
        EXPECT_TRUE(instance.start(channels));
        return play(instance, kGoingOn, channels, kGoingOnStart);
    }
    TestHost host;
    Vst3Instance instance;
    std::int32_t channels;
    std::vector<std::uint8_t> bytes;
};

double shown(const Vst3Instance& instance, vst3::ParamID id) {
    return instance.controller()->getParamNormalized(id);
}

TEST(Vst3State, AFreshInstancePlaysOnIdentically) {
    for (const std::int32_t channels : {1, 2}) {
        for (const bool whileActive : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << channels << " channels, loaded " << (whileActive ? "while active" : "before"));
            Shaped saved(channels);
            vornelio::SavedState decoded;
            ASSERT_EQ(vornelio::decodeSavedState(saved.bytes, decoded), vornelio::StateError::none);
            EXPECT_EQ(decoded.loop->channels, channels);
            EXPECT_EQ(decoded.parameters.dryMix, 0.125f);

            TestHost host;
            Vst3Instance fresh(host);
            if (whileActive) {
                ASSERT_TRUE(fresh.start(channels));
                play(fresh,
                     {{5000, {newLoop(0, 3), pedal(0, true), param(10, kDryMix, 1.0)}},
                      {1000, {pedal(0, false)}}},
                     channels, 777);
                ASSERT_EQ(fresh.load(saved.bytes), vst3::kResultOk);
            } else {
                ASSERT_EQ(fresh.load(saved.bytes), vst3::kResultOk);
                ASSERT_TRUE(fresh.start(channels));
            }
            // The host hands the controller the same bytes; its values are the state's.
            MemoryStream again(saved.bytes);
            ASSERT_EQ(fresh.controller()->setComponentState(&again), vst3::kResultOk);
            EXPECT_EQ(shown(fresh, kFeedback), 0.8f);
            EXPECT_EQ(shown(fresh, kLoopMix), 0.625f);
            EXPECT_EQ(shown(fresh, kDryMix), 0.125f);
            const Take expected = saved.goingOn();
            EXPECT_EQ(difference(expected, play(fresh, kGoingOn, channels, kGoingOnStart)), "");
        }
    }
}

// A save for which no block comes, while active but not processing or from the thread that would play
// the blocks, copies the loop without one; the instance plays on afterwards as one never saved.
TEST(Vst3State, ASaveWithoutBlocksCopiesTheLoopItself) {
    Shaped saved(1);
    const Take expected = saved.goingOn();
    for (const bool processing : {false, true}) {
        SCOPED_TRACE(processing ? "processing" : "not processing");
        TestHost host;
        Vst3Instance instance(host);
        ASSERT_TRUE(instance.start(1, 44100.0, vst3::kMono, 1024));
        play(instance, kShaping, 1, 0);
        ASSERT_EQ(instance.processor()->setProcessing(processing ? 1 : 0), vst3::kResultOk);
        std::vector<std::uint8_t> bytes;
        ASSERT_EQ(instance.save(bytes), vst3::kResultOk);
        EXPECT_EQ(bytes, saved.bytes);
        ASSERT_EQ(instance.processor()->setProcessing(1), vst3::kResultOk);
        EXPECT_EQ(difference(expected, play(instance, kGoingOn, 1, kGoingOnStart)), "");
    }
}

// Streams that take or give one or seven bytes a call carry the same bytes as one that moves all at once.
TEST(Vst3State, OneAndSevenBytesACallCarryTheSameState) {
    Shaped saved(2);
    for (const std::size_t chunk : {1u, 7u}) {
        SCOPED_TRACE(chunk);
        std::vector<std::uint8_t> chunked;
        ASSERT_EQ(saved.instance.save(chunked, chunk), vst3::kResultOk);
        EXPECT_EQ(chunked, saved.bytes);
        TestHost host;
        Vst3Instance fresh(host);
        ASSERT_TRUE(fresh.start(2));
        fresh.stop();
        ASSERT_EQ(fresh.load(saved.bytes, chunk), vst3::kResultOk);
        std::vector<std::uint8_t> again;
        ASSERT_EQ(fresh.save(again), vst3::kResultOk);
        EXPECT_EQ(again, saved.bytes);
    }
}

// A host may keep the state inside a larger blob: the plug-in reads from the stream's position exactly
// the state's own bytes, and writes from its position.
TEST(Vst3State, ReadsExactlyItsOwnBytesFromTheStreamsPosition) {
    Shaped saved(1);
    std::vector<std::uint8_t> blob(10 + saved.bytes.size() + 100, 0xAB);
    std::fill_n(blob.begin(), 10, 0xEE);
    std::copy(saved.bytes.begin(), saved.bytes.end(), blob.begin() + 10);
    TestHost host;
    Vst3Instance fresh(host);
    MemoryStream stream(blob, 5);
    stream.position = 10;
    ASSERT_EQ(fresh.component()->setState(&stream), vst3::kResultOk);
    EXPECT_EQ(stream.position, 10 + saved.bytes.size());
    MemoryStream out(std::vector<std::uint8_t>(4, 0x11));
    out.position = 4;
    ASSERT_EQ(fresh.component()->getState(&out), vst3::kResultOk);
    EXPECT_EQ(std::vector<std::uint8_t>(out.bytes.begin() + 4, out.bytes.end()), saved.bytes);
    EXPECT_EQ(out.bytes[0], 0x11);
}

// A stream the instrument cannot vouch for answers kResultFalse, in the component and in the controller,
// and leaves the loop and the values as they were.
TEST(Vst3State, BadStreamsChangeNothing) {
    Shaped saved(1);
    const std::vector<std::uint8_t>& good = saved.bytes;
    auto changed = [&good](std::size_t at, std::uint8_t to) {
        std::vector<std::uint8_t> b = good;
        b[at] = to;
        return b;
    };
    auto cut = [&good](std::size_t n) { return std::vector<std::uint8_t>(good.begin(), good.begin() + n); };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::size_t failAt = SIZE_MAX;
    };
    const Case cases[] = {
        {"empty", {}},
        {"1 byte", cut(1)},
        {"7 bytes", cut(7)},
        {"the header only", cut(vornelio::kSavedStateHeaderSize)},
        {"one byte short", cut(good.size() - 1)},
        {"another magic", changed(0, 'X')},
        {"a newer version", changed(8, static_cast<std::uint8_t>(vornelio::kSavedStateVersion + 1))},
        {"another header size", changed(12, 52)},
        {"a loop too long", changed(27, 0x7F)},
        {"a changed sample", changed(100, good[100] ^ 0x40)},
        {"a failing stream", good, 200},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TestHost host;
        Vst3Instance instance(host);
        ASSERT_TRUE(instance.start(1));
        play(instance, kShaping, 1, 0);
        instance.stop();
        MemoryStream stream(k.bytes, 0, k.failAt);
        EXPECT_EQ(instance.component()->setState(&stream), vst3::kResultFalse);
        MemoryStream again(k.bytes, 0, k.failAt);
        EXPECT_EQ(instance.controller()->setComponentState(&again), vst3::kResultFalse);
        EXPECT_EQ(shown(instance, kDryMix), 0.0);  // what the controller was last told: its default
        std::vector<std::uint8_t> after;
        ASSERT_EQ(instance.save(after), vst3::kResultOk);
        EXPECT_EQ(after, good);
    }
    TestHost host;
    Vst3Instance instance(host);
    EXPECT_EQ(instance.component()->setState(nullptr), vst3::kResultFalse);
    EXPECT_NE(instance.component()->getState(nullptr), vst3::kResultOk);
}

// After a block that changed the loop the host hears setDirty(true), on its UI thread through the
// timer; blocks that change nothing the session keeps tell it nothing.
TEST(Vst3State, TheHostIsToldOnItsUiThreadWhenTheLoopChanged) {
    TestHost host;
    Vst3Instance instance(host);
#if !defined(_WIN32)
    EXPECT_EQ(host.timers(), 1);
#endif
    ASSERT_TRUE(instance.start(1));
    play(instance, {{1000, {param(10, kDryMix, 0.5), press(20, 60)}}}, 1, 0);
    host.runUiThread();
    EXPECT_EQ(host.dirtyMarks.load(), 0);
    play(instance, {{1000, {press(500, 48)}}}, 1, 1000);
    EXPECT_EQ(host.dirtyMarks.load(), 0);  // not from the audio thread
    host.runUiThread();
    EXPECT_EQ(host.dirtyMarks.load(), 1);
    host.runUiThread();
    EXPECT_EQ(host.dirtyMarks.load(), 1);
    instance.controller()->setComponentHandler(nullptr);
#if !defined(_WIN32)
    EXPECT_EQ(host.timers(), 0);
#endif
}

}  // namespace
}  // namespace vst3test
