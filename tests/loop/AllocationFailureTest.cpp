// The keys that rewrite the loop into a new array, pressed when the heap has no memory to give: each
// must leave the loop, its positions and switches exactly as they were, and the loop plays on.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "loop/LoopEngine.h"
#include "support/HeapWatch.h"
#include "support/LoopEngineTestAccess.h"

namespace vornelio {
namespace {

using Access = LoopEngineTestAccess;

struct Case {
    const char* name;
    std::int32_t channels, length;
    bool octaveDown;
    std::int8_t key;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class WithoutMemory : public testing::TestWithParam<Case> {};

TEST_P(WithoutMemory, TheKeyLeavesTheStateAsItWas) {
    const Case& c = GetParam();
    LoopEngine engine;
    ASSERT_TRUE(engine.initLoop());
    engine.startBlock(c.channels);
    std::vector<float> content(static_cast<std::size_t>(c.length));
    for (std::int32_t i = 0; i < c.length; ++i) {
        content[static_cast<std::size_t>(i)] = static_cast<float>(i % 1000);
    }
    Access::setLoop(engine, content);
    LoopState& s = Access::state(engine);
    s.playPos = c.length - 1;
    s.markPos = c.length / 2;
    s.octaveDown = c.octaveDown;
    s.reverse = true;
    const float* before = s.loopBuffer.data();

    const harness::HeapReport heap =
        harness::watchHeap([&] { engine.handleMidiMessage(0x90, c.key, 100); }, 0, 1);
    EXPECT_GE(heap.allocations, 1) << "the key asked for no memory, so its failure was never tried";
    EXPECT_EQ(heap.stillAllocated, 0);
    EXPECT_EQ(s.loopBuffer.data(), before);
    EXPECT_EQ(Access::loop(engine), content);
    EXPECT_EQ(s.loopLength, c.length);
    EXPECT_EQ(s.playPos, c.length - 1);
    EXPECT_EQ(s.markPos, c.length / 2);
    EXPECT_EQ(s.octaveDown, c.octaveDown);
    EXPECT_TRUE(s.reverse);

    // The loop still plays: four frames backwards from the last element.
    float in[4] = {}, out0[4], out1[4];
    const float* inputs[2] = {in, in};
    float* outputs[2] = {out0, out1};
    engine.processBlock(inputs, outputs, c.channels, 4, {1.0f, 1.0f, 0.0f});
    EXPECT_EQ(s.playPos, c.length - 1 - 4 * c.channels);
}

// Repeat and mirror start from the longest stereo loop that they may still double, so that they ask for
// the largest array a rewrite may have.
INSTANTIATE_TEST_SUITE_P(
    Keys, WithoutMemory,
    testing::Values(Case{"Stretch", 2, 4096, false, 55}, Case{"Compress", 2, 8192, true, 55},
                    Case{"Fold", 1, 8191, false, 82}, Case{"Repeat", 2, 352800, false, 84},
                    Case{"Mirror", 2, 352800, false, 87}, Case{"MixReverse", 1, 4097, false, 91}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace vornelio
