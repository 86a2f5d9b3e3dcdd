// A host's control thread sets parameters and switches programs while its audio thread plays blocks.
// The audio path reads only the three current values, each once per block, so no data race may occur
// (the ThreadSanitizer build reports any) and every block is played with one set of values throughout.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "support/LoadedModule.h"

namespace hosttest {

using namespace harness;
namespace {

using namespace vst;

TEST(Concurrency, ParameterAndProgramChangesDuringBlocks) {
    RecordingHost::reset();
    ModuleInstance plugin;
    AEffect* e = plugin.effect();
    // Programs 0 to 7 pass the input through at levels that the control thread's values never take,
    // so every output value tells which Dry Mix its block used.
    std::set<float> levels;
    for (int program = 0; program < 8; ++program) {
        plugin.dispatch(effSetProgram, 0, program);
        const float level = 1.0f + static_cast<float>(program);
        e->setParameter(e, 2, level);
        levels.insert(level);
    }
    for (int k = 0; k < 64; ++k) {
        levels.insert(static_cast<float>(k) / 64.0f);
    }
    plugin.dispatch(effSetProgram, 0, 0);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> mixedBlocks{0};
    std::atomic<int> strangeValues{0};

    std::thread audio([&] {
        std::vector<float> in(256, 1.0f), out0(256), out1(256);
        float* inputs[2] = {in.data(), nullptr};
        float* outputs[2] = {out0.data(), out1.data()};
        while (!stop.load() || blocks.load() < 200) {
            e->processReplacing(e, inputs, outputs, 256);
            for (float s : out0) {
                if (s != out0[0]) {
                    mixedBlocks.fetch_add(1);
                    break;
                }
            }
            if (levels.count(out0[0]) == 0) {
                strangeValues.fetch_add(1);
            }
            blocks.fetch_add(1);
        }
    });

    std::thread control([&] {
        for (int round = 0; round < 20000; ++round) {
            plugin.dispatch(effSetProgram, 0, round % 8);
            e->setParameter(e, 2, static_cast<float>(round % 64) / 64.0f);
            e->setParameter(e, 0, 0.5f);
            (void)e->getParameter(e, 2);
            char text[kVstMaxParamStrLen] = {};
            plugin.dispatch(effGetParamDisplay, 2, 0, text);
        }
        stop.store(true);
    });

    control.join();
    audio.join();
    EXPECT_GE(blocks.load(), 200);
    EXPECT_EQ(mixedBlocks.load(), 0) << "a block changed its Dry Mix while it played";
    EXPECT_EQ(strangeValues.load(), 0) << "a block played with a value nobody set";
}

}  // namespace
}  // namespace hosttest
