// The fast audio path against its plain twin: long seeded random scenarios (modes, directions, channel
// changes, wraps, ramps and fades across block boundaries, odd lengths in stereo, tiny loops, block sizes
// from 0 to 2000, in-place and missing buffers, now and then subnormal content), comparing outputs and the
// whole state bit for bit after every block, with subnormals flushed as in the host's callback and without.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "loop/LoopBlock.h"
#include "loop/SubnormalFlush.h"

namespace vornelio {
namespace {

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// Seeded choices that come out the same with every standard library.
class Dice {
public:
    explicit Dice(std::uint32_t seed) : engine_(seed) {}
    std::int32_t below(std::int32_t n) {
        return static_cast<std::int32_t>(engine_() % static_cast<std::uint32_t>(n));
    }
    bool chance(int percent) { return below(100) < percent; }
    // A float in [lo, hi) on a grid of 2^-20, so that every value is exact and normal or zero.
    float uniform(float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(engine_() >> 12) * (1.0f / 1048576.0f);
    }

private:
    std::mt19937 engine_;
};

void setLoop(LoopState& s, const std::vector<float>& content) {
    const auto length = static_cast<std::int32_t>(content.size());
    s.loopBuffer = SampleBuffer::zeros(length);
    std::copy(content.begin(), content.end(), s.loopBuffer.data());
    s.loopLength = length;
}

// Reports the first difference between the two states, or nothing.
testing::AssertionResult sameState(const LoopState& fast, const LoopState& plain) {
    if (bits(fast.recordGain) != bits(plain.recordGain) || fast.playPos != plain.playPos ||
        fast.markPos != plain.markPos || fast.loopLength != plain.loopLength ||
        fast.recording != plain.recording || fast.reverse != plain.reverse ||
        fast.octaveDown != plain.octaveDown || fast.channels != plain.channels) {
        return testing::AssertionFailure()
               << "fields differ: gain " << fast.recordGain << " / " << plain.recordGain << ", playPos "
               << fast.playPos << " / " << plain.playPos << ", channels " << fast.channels << " / "
               << plain.channels;
    }
    for (std::int32_t i = 0; i < fast.loopLength; ++i) {
        if (bits(fast.loopBuffer[i]) != bits(plain.loopBuffer[i])) {
            return testing::AssertionFailure()
                   << "loop element " << i << ": " << fast.loopBuffer[i] << " / " << plain.loopBuffer[i];
        }
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult sameSamples(const std::vector<float>& fast, const std::vector<float>& plain) {
    for (std::size_t i = 0; i < fast.size(); ++i) {
        if (bits(fast[i]) != bits(plain[i])) {
            return testing::AssertionFailure() << "sample " << i << ": " << fast[i] << " / " << plain[i];
        }
    }
    return testing::AssertionSuccess();
}

struct Scenario {
    const char* name;
    std::uint32_t seed;
    std::vector<std::int32_t> lengths;  // loop lengths the scenario switches between
    int blocks;
};

void PrintTo(const Scenario& scenario, std::ostream* os) { *os << scenario.name; }

// Each scenario runs as the host's audio callback runs it, with subnormals flushed, and without.
class LoopBlockFastPath : public testing::TestWithParam<std::tuple<Scenario, bool>> {};

TEST_P(LoopBlockFastPath, MatchesThePlainLoopBitForBit) {
    const Scenario& scenario = std::get<0>(GetParam());
    const bool flush = std::get<1>(GetParam());
    const std::uint32_t flushBits = flush ? subnormalFlushBits() : 0;
    Dice dice(scenario.seed);
    LoopState fast, plain;
    std::int32_t channels = 1;
    LoopParams params{0.95f, 1.0f, 0.5f};

    auto newContent = [&](std::int32_t length) {
        // Now and then the content is subnormal, as a loop decays into after many laps.
        const float scale = dice.chance(20) ? 0x1p-128f : 1.0f;
        std::vector<float> content(static_cast<std::size_t>(length));
        for (float& v : content) {
            v = scale * dice.uniform(-1.0f, 1.0f);
        }
        setLoop(fast, content);
        setLoop(plain, content);
        fast.playPos = plain.playPos = dice.below(length);
    };
    newContent(scenario.lengths[0]);

    for (int block = 0; block < scenario.blocks; ++block) {
        // Changes between blocks, as the MIDI control makes them.
        if (dice.chance(20)) {
            fast.recording = plain.recording = !plain.recording;
        }
        if (dice.chance(10)) {
            fast.reverse = plain.reverse = !plain.reverse;
        }
        if (dice.chance(10)) {
            channels = 3 - channels;
        }
        if (dice.chance(5)) {
            fast.playPos = plain.playPos = dice.below(plain.loopLength);
        }
        if (dice.chance(5)) {
            newContent(scenario.lengths[static_cast<std::size_t>(
                dice.below(static_cast<std::int32_t>(scenario.lengths.size())))]);
        }
        if (dice.chance(10)) {
            const float feedbacks[] = {0.0f, 0.5f, 0.95f, 1.0f, dice.uniform(0.0f, 1.0f)};
            params = {feedbacks[dice.below(5)], dice.uniform(-1.0f, 1.5f), dice.uniform(-1.0f, 1.5f)};
        }

        // Mostly short blocks, so that ramps, fades and wraps fall across block boundaries.
        const int kind = dice.below(10);
        const std::int32_t frames = kind < 3 ? dice.below(9) : kind < 7 ? dice.below(301) : dice.below(2001);
        const auto size = static_cast<std::size_t>(frames);

        std::vector<float> in[2];
        for (auto& input : in) {
            input.resize(size);
            for (float& v : input) {
                v = dice.uniform(-1.0f, 1.0f);
            }
        }
        const bool missing[2] = {dice.chance(5), dice.chance(5)};
        const bool inPlace[2] = {dice.chance(25), dice.chance(25)};

        // The plain loop with separate buffers; the fast path in place where the dice say so. Both start
        // from the same stale output, one sample longer than the block to catch a write past its end.
        std::vector<float> plainOut[2], fastOut[2];
        const float* plainIn[2];
        const float* fastIn[2];
        float* plainOutputs[2];
        float* fastOutputs[2];
        for (int j = 0; j < 2; ++j) {
            plainOut[j].assign(size + 1, -7.0f);
            fastOut[j].assign(size + 1, -7.0f);
            plainIn[j] = missing[j] ? nullptr : in[j].data();
            fastIn[j] = plainIn[j];
            if (inPlace[j] && !missing[j]) {
                std::copy(in[j].begin(), in[j].end(), fastOut[j].begin());
                fastIn[j] = fastOut[j].data();
                // Keep the stale value the same in the plain run's buffer.
                std::copy(in[j].begin(), in[j].end(), plainOut[j].begin());
            }
            plainOutputs[j] = plainOut[j].data();
            fastOutputs[j] = fastOut[j].data();
        }

        {
            const ScopedSubnormalFlush flushing(flushBits);
            processLoopBlockReference(plain, plainIn, plainOutputs, channels, frames, params);
            processLoopBlock(fast, fastIn, fastOutputs, channels, frames, params);
        }

        ASSERT_TRUE(sameSamples(fastOut[0], plainOut[0]))
            << "output 0, block " << block << ", " << frames << " frames";
        ASSERT_TRUE(sameSamples(fastOut[1], plainOut[1]))
            << "output 1, block " << block << ", " << frames << " frames";
        ASSERT_TRUE(sameState(fast, plain)) << "block " << block << ", " << frames << " frames";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, LoopBlockFastPath,
    testing::Combine(
        testing::Values(Scenario{"TinyLoops", 1, {1, 2, 3}, 3000},
                        Scenario{"TinyLoopsAgain", 2, {1, 2, 3, 1, 2}, 3000},
                        Scenario{"ShortOddAndEvenLoops", 3, {5, 7, 8, 31, 64, 101}, 3000},
                        Scenario{"LoopsAroundTheRampLength", 4, {199, 200, 201, 202, 203, 403, 404}, 2000},
                        Scenario{"LongerLoops", 5, {1000, 1001, 4097, 9999}, 1500},
                        Scenario{"MixedLengths", 6, {1, 3, 17, 256, 2001, 44101}, 1500},
                        Scenario{"FullLengthLoop", 7, {176400, 176401}, 300}),
        testing::Bool()),
    [](const testing::TestParamInfo<LoopBlockFastPath::ParamType>& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Flushed" : "");
    });

}  // namespace
}  // namespace vornelio
