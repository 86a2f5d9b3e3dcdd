// The state a host saves and loads through clap.state: the three values and the loop, which a fresh
// instance plays on from exactly; streams that move few bytes a call; streams that are short, corrupt,
// foreign or failing, which change nothing; and the host being told when there is something to save.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

#include "instrument/SavedState.h"
#include "support/ClapHost.h"
#include "support/ClapPlayer.h"
#include "support/Performance.h"

namespace claptest {
namespace {

using namespace clap;
using namespace harness;
using vornelio::kDryMix;
using vornelio::kFeedback;
using vornelio::kLoopMix;

// A loop recorded, rewritten, reversed and marked, with the three values changed; the pedal is up and the
// fade is over at its end, since the pedal belongs to the instance that plays, not to the state.
const Performance kShaping = {
    {600, {newLoop(0, 1), pedal(0, true), param(0, kFeedback, 0.8)}},
    {3000, {press(100, 84), pedal(2000, false)}},
    {1000, {press(0, 48), press(500, 75), param(900, kDryMix, 0.125)}},
    {2000, {press(300, 55), param(1999, kLoopMix, 0.625)}},
};
// What comes after the save, on both instances: rewrites, a jump, value changes and a lap. No overdub: the
// record gain, which the state leaves to the instance, ends a fade a little below zero on the instance
// that recorded and is zero on a fresh one, so the ramps of a new recording would start a step apart.
const Performance kGoingOn = {
    {1500, {press(10, 72), param(20, kLoopMix, 0.875)}},
    {3000, {press(700, 87), press(2000, 91)}},
    {44100, {press(5000, 48), param(6000, kDryMix, 0.5)}},
};
constexpr std::int64_t kGoingOnStart = 100000;  // where the input of kGoingOn starts, for both instances

Take play(ClapInstance& instance, const Performance& performance, std::int32_t channels, std::int64_t start) {
    ClapPlayer player(instance, NoteForm::midi, false);
    return harness::play(player, performance, channels, start);
}

// An instance that has played kShaping and been deactivated again, so that its state can be saved here.
struct Shaped {
    Shaped(const char* id, std::int32_t channels) : instance(host, id) {
        EXPECT_TRUE(instance.activate(44100.0, kMaxFrames));
        play(instance, kShaping, channels, 0);
        instance.deactivate();
        EXPECT_TRUE(instance.save(bytes));
    }
    TestHost host;
    ClapInstance instance;
    std::vector<std::uint8_t> bytes;
};

class RoundTrip : public testing::TestWithParam<std::tuple<std::int32_t, bool>> {};

// A fresh instance that loads the state plays on as the one that saved it, sample for sample, whether it
// loads before its activation or while activated (after playing something else).
TEST_P(RoundTrip, AFreshInstancePlaysOnIdentically) {
    const auto [channels, whileActive] = GetParam();
    const char* id = channels == 1 ? kMonoId : kStereoId;
    Shaped saved(id, channels);
    vornelio::SavedState decoded;
    ASSERT_EQ(vornelio::decodeSavedState(saved.bytes, decoded), vornelio::StateError::none);
    EXPECT_EQ(decoded.loop->channels, channels);
    EXPECT_EQ(decoded.parameters.dryMix, 0.125f);

    TestHost host;
    ClapInstance fresh(host, id);
    if (whileActive) {
        ASSERT_TRUE(fresh.activate(44100.0, kMaxFrames));
        play(fresh,
             {{5000, {newLoop(0, 3), pedal(0, true), param(10, kDryMix, 1.0)}}, {1000, {pedal(0, false)}}},
             channels, 777);
        ASSERT_TRUE(fresh.load(saved.bytes));
    } else {
        ASSERT_TRUE(fresh.load(saved.bytes));
        ASSERT_TRUE(fresh.activate(44100.0, kMaxFrames));
    }
    EXPECT_EQ(host.valueRescans.load(), 1);
    for (std::uint32_t p = 0; p < 3; ++p) {
        EXPECT_EQ(fresh.value(p), saved.instance.value(p)) << p;
    }
    ASSERT_TRUE(saved.instance.activate(44100.0, kMaxFrames));
    const Take expected = play(saved.instance, kGoingOn, channels, kGoingOnStart);
    EXPECT_EQ(difference(expected, play(fresh, kGoingOn, channels, kGoingOnStart)), "");
}

INSTANTIATE_TEST_SUITE_P(Variants, RoundTrip, testing::Combine(testing::Values(1, 2), testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == 1 ? "Mono" : "Stereo") +
                                    (std::get<1>(info.param) ? "LoadedWhileActive"
                                                             : "LoadedBeforeActivation");
                         });

// Streams that take or give one or seven bytes a call carry the same bytes as one that moves all at once.
TEST(StateStreams, OneAndSevenBytesACallCarryTheSameState) {
    Shaped saved(kStereoId, 2);
    for (const std::size_t chunk : {1u, 7u}) {
        SCOPED_TRACE(chunk);
        std::vector<std::uint8_t> chunked;
        ASSERT_TRUE(saved.instance.save(chunked, chunk));
        EXPECT_EQ(chunked, saved.bytes);

        TestHost host;
        ClapInstance fresh(host, kStereoId);
        ASSERT_TRUE(fresh.load(saved.bytes, chunk));
        // The state records the channels of the last block: the fresh instance has to have played one.
        ASSERT_TRUE(fresh.activate());
        fresh.deactivate();
        std::vector<std::uint8_t> again;
        ASSERT_TRUE(fresh.save(again));
        EXPECT_EQ(again, saved.bytes);
    }
}

// A load made while activated waits for the next block; a deactivation before any block takes it over, so
// the save after it finds the loaded loop with the loaded values.
TEST(StateStreams, ALoadWhileActivatedIsWholeAfterDeactivationWithoutABlock) {
    Shaped saved(kMonoId, 1);
    TestHost host;
    ClapInstance other(host, kMonoId);
    ASSERT_TRUE(other.activate(44100.0, kMaxFrames));
    play(other, {{3000, {newLoop(0, 2), pedal(0, true), param(0, kLoopMix, 0.5)}}, {500, {pedal(0, false)}}},
         1, 5);
    ASSERT_TRUE(other.load(saved.bytes));
    EXPECT_EQ(other.value(kLoopMix), 0.625);  // the host reads the loaded values at once
    other.deactivate();
    std::vector<std::uint8_t> after;
    ASSERT_TRUE(other.save(after));
    EXPECT_EQ(after, saved.bytes);
}

// A stream the instrument cannot vouch for answers false and leaves the loop and the values as they were.
TEST(StateStreams, BadStreamsChangeNothing) {
    Shaped saved(kMonoId, 1);
    const std::vector<std::uint8_t>& good = saved.bytes;
    auto changed = [&good](std::size_t at, std::uint8_t by) {
        std::vector<std::uint8_t> b = good;
        b[at] ^= by;
        return b;
    };
    std::vector<std::uint8_t> longer = good;
    longer.push_back(0);
    const std::vector<std::uint8_t> headerOnly(good.begin(), good.begin() + 48);
    const std::vector<std::uint8_t> cut(good.begin(), good.end() - 1);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::size_t failAt = SIZE_MAX;
        bool overclaims = false;
    };
    const Case cases[] = {
        {"empty", {}},
        {"a header alone", headerOnly},
        {"cut by one byte", cut},
        {"one byte more", longer},
        {"a sample changed", changed(48 + 4 * 1000, 0x01)},
        {"the checksum changed", changed(good.size() - 1, 0x80)},
        {"another plug-in's", changed(0, 0x20)},
        {"a later version", changed(8, 0x02)},
        {"a read error part way", good, 1000},
        {"a read error at once", good, 0},
        {"a reader that claims more than it was asked", good, SIZE_MAX, true},
    };

    TestHost host;
    ClapInstance victim(host, kMonoId);
    ASSERT_TRUE(victim.activate(44100.0, kMaxFrames));
    play(victim, {{4000, {newLoop(0, 2), pedal(0, true), param(0, kDryMix, 0.75)}}, {500, {pedal(0, false)}}},
         1, 3);
    victim.deactivate();
    std::vector<std::uint8_t> before;
    ASSERT_TRUE(victim.save(before));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryIStream in(c.bytes, 0, c.failAt, c.overclaims);
        EXPECT_FALSE(victim.state()->load(victim.plugin(), &in.stream));
        std::vector<std::uint8_t> after;
        ASSERT_TRUE(victim.save(after));
        EXPECT_EQ(after, before);
        EXPECT_EQ(victim.value(kDryMix), 0.75);
    }
    EXPECT_EQ(host.valueRescans.load(), 0);
}

// A stream that never ends is refused once it holds more than the largest state could.
TEST(StateStreams, AnEndlessStreamIsRefused) {
    TestHost host;
    ClapInstance instance(host, kMonoId);
    std::int64_t given = 0;
    clap_istream_t endless{&given,
                           [](const clap_istream_t* s, void* buffer, std::uint64_t size) -> std::int64_t {
                               std::memset(buffer, 0, static_cast<std::size_t>(size));
                               *static_cast<std::int64_t*>(s->ctx) += static_cast<std::int64_t>(size);
                               return static_cast<std::int64_t>(size);
                           }};
    EXPECT_FALSE(instance.state()->load(instance.plugin(), &endless));
    EXPECT_EQ(given, static_cast<std::int64_t>(vornelio::kMaxSavedStateSize) + 1);
}

TEST(StateStreams, AFailingWriterFailsTheSave) {
    Shaped saved(kMonoId, 1);
    for (const std::size_t failAt : {std::size_t{0}, std::size_t{100}, saved.bytes.size() - 1}) {
        MemoryOStream out(7, failAt);
        EXPECT_FALSE(saved.instance.state()->save(saved.instance.plugin(), &out.stream)) << failAt;
    }
    clap_ostream_t stuck{nullptr,
                         [](const clap_ostream_t*, const void*, std::uint64_t) -> std::int64_t { return 0; }};
    EXPECT_FALSE(saved.instance.state()->save(saved.instance.plugin(), &stuck));
}

// While activated the audio thread copies the loop at a block boundary. A host that has stopped calling
// process is asked to start again; without a block the save answers false after its time-out.
TEST(StateWhileActivated, ASaveWithoutBlocksAsksForProcessingAndFails) {
    TestHost host;
    ClapInstance instance(host, kMonoId);
    ASSERT_TRUE(instance.activate(44100.0, kMaxFrames));
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(instance.save(bytes));
    EXPECT_EQ(host.processRequests.load(), 1);
    instance.deactivate();
    EXPECT_TRUE(instance.save(bytes));
    EXPECT_EQ(host.processRequests.load(), 1);  // not activated: nothing to ask for
}

// ---- Telling the host ----

// After a block that changed what a session keeps, the plug-in asks for the main thread once and there
// marks the state dirty; blocks that change nothing a session keeps (the play position moves all the
// time, and the host knows the values it sent) do not.
TEST(DirtyState, MarkedOnTheMainThreadAfterEachEditOfTheLoop) {
    struct Step {
        const char* what;
        Block block;
        bool dirty;
    };
    const Step steps[] = {
        {"a block without events", {256, {}}, false},
        {"pedal down", {256, {pedal(10, true)}}, false},
        {"recording on", {256, {}}, false},
        {"pedal up: the recording ends", {256, {pedal(10, false)}}, true},
        {"jump to the mark", {256, {press(5, 72)}}, false},
        {"parameter values", {256, {param(0, kDryMix, 0.5), param(9, kFeedback, 0.1)}}, false},
        {"a note-off and a velocity-0 note-on", {256, {release(3, 48), midi(4, 0x90, 48, 0)}}, false},
        {"reverse", {256, {press(5, 48)}}, true},
        {"store the mark", {256, {press(5, 75)}}, true},
        {"a new loop", {256, {newLoop(5, 2)}}, true},
        {"repeat and mirror in one block", {256, {press(5, 84), press(6, 87)}}, true},
    };
    TestHost host;
    ClapInstance instance(host, kMonoId);
    // A load before activation is what the host has already.
    Shaped saved(kMonoId, 1);
    ASSERT_TRUE(instance.load(saved.bytes));
    ASSERT_TRUE(instance.activate(44100.0, kMaxFrames));
    std::int64_t start = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int marks = host.dirtyMarks.load();
        const int requests = host.callbackRequests.load();
        play(instance, {step.block}, 1, start);
        start += step.block.frames;
        EXPECT_EQ(host.callbackRequests.load() - requests, step.dirty ? 1 : 0);
        EXPECT_EQ(host.dirtyMarks.load(), marks);  // only on the main thread
        instance.runMainThread();
        EXPECT_EQ(host.dirtyMarks.load() - marks, step.dirty ? 1 : 0);
    }
    // Several edits before the host comes round ask once and mark once.
    const int marks = host.dirtyMarks.load();
    const int requests = host.callbackRequests.load();
    play(instance, {{64, {press(1, 48)}}, {64, {press(1, 48)}}, {64, {press(1, 36)}}}, 1, start);
    EXPECT_EQ(host.callbackRequests.load() - requests, 1);
    instance.runMainThread();
    EXPECT_EQ(host.dirtyMarks.load() - marks, 1);
}

// A load while activated changes the session as much as any edit: the block that takes it over marks the
// state dirty. A host without the state extension is simply not told.
TEST(DirtyState, ALoadWhileActivatedMarksItAndAHostWithoutTheExtensionIsNotTold) {
    Shaped saved(kMonoId, 1);
    TestHost host;
    ClapInstance instance(host, kMonoId);
    ASSERT_TRUE(instance.activate(44100.0, kMaxFrames));
    ASSERT_TRUE(instance.load(saved.bytes));
    play(instance, {{128, {}}}, 1, 0);
    instance.runMainThread();
    EXPECT_EQ(host.dirtyMarks.load(), 1);

    TestHost bare;
    bare.offersExtensions = false;
    ClapInstance untold(bare, kMonoId);
    ASSERT_TRUE(untold.activate(44100.0, kMaxFrames));
    play(untold, {{128, {press(3, 48)}}}, 1, 0);
    EXPECT_EQ(bare.callbackRequests.load(), 1);
    untold.runMainThread();
    EXPECT_EQ(bare.dirtyMarks.load(), 0);
    ASSERT_TRUE(untold.load(saved.bytes));  // and no one to tell of the new values
    EXPECT_EQ(bare.valueRescans.load(), 0);
}

}  // namespace
}  // namespace claptest
