// A control thread switches programs and sets parameters while the audio thread plays blocks: every block
// must play with three values that were current together, one program's or those right after one complete
// change, never Feedback of one program with Loop Mix of another.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "instrument/InstrumentCore.h"

namespace vornelio {
namespace {

using Triple = std::tuple<float, float, float>;

Triple tripleOf(const ParameterValues& v) { return {v.feedback, v.loopMix, v.dryMix}; }

TEST(ParameterThreads, EveryBlockPlaysWithValuesThatWereCurrentTogether) {
    std::unique_ptr<InstrumentCore> core = InstrumentCore::create();
    ASSERT_NE(core, nullptr);
    core->prepare({48000.0});

    // Every program gets values of its own, so that a mix of two programs is a triple no program has.
    ParameterValues model[kNumPrograms];
    for (std::int32_t n = 0; n < kNumPrograms; ++n) {
        model[n] = {0.01f * static_cast<float>(n), 0.5f + 0.01f * static_cast<float>(n),
                    0.25f + 0.01f * static_cast<float>(n)};
        core->selectProgram(n);
        core->setParameter(kFeedback, model[n].feedback);
        core->setParameter(kLoopMix, model[n].loopMix);
        core->setParameter(kDryMix, model[n].dryMix);
    }
    core->selectProgram(0);

    std::mutex everMutex;
    std::set<Triple> ever;
    for (const ParameterValues& v : model) {
        ever.insert(tripleOf(v));
    }

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::atomic<long> strangers{0};
    std::thread audio([&] {
        std::vector<float> in(64, 0.5f), out0(64), out1(64);
        const float* inputs[2] = {in.data(), nullptr};
        float* outputs[2] = {out0.data(), out1.data()};
        while (!stop.load()) {
            core->process(inputs, outputs, 64);
            const Triple used = tripleOf(core->blockValues());
            const std::lock_guard<std::mutex> lock(everMutex);
            if (ever.count(used) == 0) {
                strangers.fetch_add(1);
            }
            blocks.fetch_add(1);
        }
    });

    // The control side, as a host's other threads: program switches and single-value changes. Each
    // triple is known as possible before the change that makes it current.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::int32_t current = 0;
    for (int step = 0; step < 200000 && strangers.load() == 0; ++step) {
        if (next() % 2 == 0) {
            current = static_cast<std::int32_t>(next() % kNumPrograms);
            core->selectProgram(current);
        } else {
            const std::int32_t index = static_cast<std::int32_t>(next() % kNumParams);
            const float value = static_cast<float>(next() % 100000) / 100000.0f;
            ParameterValues after = model[current];
            (index == kFeedback ? after.feedback : index == kLoopMix ? after.loopMix : after.dryMix) = value;
            {
                const std::lock_guard<std::mutex> lock(everMutex);
                ever.insert(tripleOf(after));
            }
            core->setParameter(index, value);
            model[current] = after;
        }
    }
    // Let the audio side play a little longer than the changes, then end.
    const long seen = blocks.load();
    while (blocks.load() < seen + 100) {
        std::this_thread::yield();
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(strangers.load(), 0) << "blocks played with values that were never current together";
    EXPECT_GT(blocks.load(), 100);
    for (std::int32_t n = 0; n < kNumPrograms; ++n) {
        const LoopProgram& stored = *core->bank().storedProgram(n);
        EXPECT_EQ(tripleOf({stored.feedback, stored.loopMix, stored.dryMix}), tripleOf(model[n])) << n;
    }
}

}  // namespace
}  // namespace vornelio
