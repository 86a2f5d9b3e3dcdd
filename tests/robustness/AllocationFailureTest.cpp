// Running out of memory in the middle of a session. The heap watch makes every allocation the instrument
// makes (the instance, the bank, the loop buffer, every new loop and rewritten loop) fail in turn. After
// a failed operation the instance must be exactly as before it and play on; a failed construction gives
// no instance and leaves nothing allocated.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "plugin/LoopInstrument.h"
#include "support/HeapWatch.h"
#include "support/LinkedInstrument.h"

namespace robustness {
namespace {

using namespace vst;
using harness::LinkedInstance;
using harness::Midi;
using harness::sameLoop;
using harness::watchHeap;
using vornelio::LoopInstrument;

// The pointer is volatile so that the compiler cannot drop an allocation that is freed at once.
TEST(AllocationFailure, TheHeapIsReallyWatched) {
    void* volatile p = nullptr;
    EXPECT_EQ(watchHeap([&] {
                  p = std::malloc(16);
                  std::free(p);
              }).allocations,
              1);
    watchHeap([&] { p = std::calloc(4, 4); }, 1);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(watchHeap([&] { p = std::malloc(8); }).stillAllocated, 1);  // what the leak checks rely on
    std::free(p);
}

TEST(AllocationFailure, ConstructionFailsWholeAndLeavesNothing) {
    LoopInstrument* instrument = nullptr;
    const long allocations =
        watchHeap([&] { instrument = LoopInstrument::create(harness::quietHost); }).allocations;
    ASSERT_NE(instrument, nullptr);
    instrument->dispatcher(effClose, 0, 0, nullptr, 0.0f);
    delete instrument;
    EXPECT_GE(allocations, 3) << "the instance, the bank and the loop are each allocated";

    for (long k = 1; k <= allocations; ++k) {
        instrument = reinterpret_cast<LoopInstrument*>(1);
        const harness::HeapReport heap =
            watchHeap([&] { instrument = LoopInstrument::create(harness::quietHost); }, k);
        EXPECT_EQ(instrument, nullptr) << "allocation " << k << " failed";
        EXPECT_EQ(heap.stillAllocated, 0) << "allocation " << k << " failed, yet memory stayed allocated";
    }
}

// The operations that may allocate, each reached by one block of MIDI from a state of its own.
struct Operation {
    std::string name;
    std::vector<Midi> before;  // brings the loop into the state that the operation needs
    std::vector<Midi> events;
    bool stereo = false;
    bool allocates = false;  // a new loop always takes fresh memory
};

void PrintTo(const Operation& op, std::ostream* os) { *os << op.name; }

// A 1-second loop with a recorded phrase in it, the play position and the mark somewhere inside.
void prepare(LinkedInstance& plugin, const Operation& op) {
    if (op.stereo) {
        plugin.dispatch(effConnectInput, 1, 1);
    }
    std::vector<float> phrase(700), out0, out1;
    for (std::size_t i = 0; i < phrase.size(); ++i) {
        phrase[i] = 0.001f * static_cast<float>(i % 97) - 0.03f;
    }
    const std::vector<float> second = op.stereo ? phrase : std::vector<float>{};
    plugin.play(phrase, out0, out1, second);  // sets the channel count before the new loop is sized
    plugin.sendMidi({{0xB0, 127, 1}, {0xB0, 64, 127}});
    plugin.play(phrase, out0, out1, second);
    plugin.sendMidi({{0xB0, 64, 0}, {0x90, 75, 100}});
    plugin.play(phrase, out0, out1, second);
    plugin.sendMidi(op.before);
}

void playAndCompare(const LinkedInstance& plugin, const LinkedInstance& twin, const std::string& what) {
    std::vector<float> in(512, 0.125f), a0, a1, b0, b1;
    plugin.play(in, a0, a1, plugin.loop().channels == 2 ? in : std::vector<float>{});
    twin.play(in, b0, b1, twin.loop().channels == 2 ? in : std::vector<float>{});
    EXPECT_EQ(a0, b0) << what;
    EXPECT_EQ(a1, b1) << what;
    EXPECT_TRUE(sameLoop(plugin, twin)) << what << ": the loops part after playing on";
}

class FailingOperation : public testing::TestWithParam<Operation> {};

TEST_P(FailingOperation, LeavesTheStateAsItWasAndPlaysOn) {
    const Operation& op = GetParam();

    // How many allocations the operation makes when the heap has room, and what it then leaves.
    LinkedInstance done;
    prepare(done, op);
    MidiEventList events = harness::midiEvents(op.events);  // made before the watch
    intptr answer = 0;
    const long allocations = watchHeap([&] { answer = done.send(events); }).allocations;
    EXPECT_EQ(answer, 1);
    if (op.allocates) {
        EXPECT_GE(allocations, 1) << op.name << " made no allocation";
    }

    for (long k = 1; k <= allocations; ++k) {
        LinkedInstance plugin, twin;
        prepare(plugin, op);
        prepare(twin, op);
        const float* bufferBefore = plugin.loop().loopBuffer.data();
        answer = 0;
        const harness::HeapReport heap = watchHeap([&] { answer = plugin.send(events); }, k);
        const std::string what = op.name + ", allocation " + std::to_string(k) + " failed";
        EXPECT_EQ(answer, 1) << what;
        EXPECT_EQ(plugin.loop().loopBuffer.data(), bufferBefore) << what;
        EXPECT_TRUE(sameLoop(plugin, twin)) << what << ": the state changed";
        EXPECT_EQ(heap.stillAllocated, 0) << what << ": memory stayed allocated";
        playAndCompare(plugin, twin, what);
    }

    // With no memory at all the operation either does nothing or, if it needs no memory, its whole work.
    LinkedInstance starved, twin;
    prepare(starved, op);
    prepare(twin, op);
    answer = 0;
    watchHeap([&] { answer = starved.send(events); }, 0, 1);
    EXPECT_EQ(answer, 1);
    if (allocations > 0) {
        EXPECT_TRUE(sameLoop(starved, twin)) << op.name << " without memory changed the state";
    } else {
        EXPECT_TRUE(sameLoop(starved, done)) << op.name << " needs no memory, yet did otherwise without it";
    }
    playAndCompare(starved, allocations > 0 ? twin : done, op.name + " without memory");
}

Midi key(unsigned char k) { return {0x90, k, 100}; }

std::vector<Operation> operations() {
    std::vector<Operation> ops = {
        {"NewLoopOneSecond", {}, {{0xB0, 127, 1}}, false, true},
        {"NewLoopDefault", {}, {{0xB0, 127, 0}}, false, true},
        {"NewLoopLongest", {}, {{0xB0, 127, 100}}, false, true},
        {"NewLoopStereo", {}, {{0xB0, 127, 8}}, true, true},
        {"Clear", {}, {key(36)}},
        {"Stretch", {}, {key(55)}},
        {"Compress", {key(55)}, {key(55)}},
        {"Fold", {}, {key(82)}},
        {"Repeat", {}, {key(84)}},
        {"Mirror", {}, {key(87)}},
        {"MixReverse", {}, {key(91)}},
    };
    for (const Operation& mono : std::vector<Operation>(ops.begin() + 5, ops.end())) {
        Operation stereo = mono;
        stereo.name += "Stereo";
        stereo.stereo = true;
        ops.push_back(stereo);
    }
    return ops;
}

INSTANTIATE_TEST_SUITE_P(Operations, FailingOperation, testing::ValuesIn(operations()),
                         [](const testing::TestParamInfo<Operation>& info) { return info.param.name; });

}  // namespace
}  // namespace robustness
