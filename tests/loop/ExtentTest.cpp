// The extent of a stretch of the loop, four and eight elements at a time, against its plain twin: every
// length up to past the unrolled step, both parities of the start, mono and stereo, with the extremes
// anywhere.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "loop/Extent.h"

namespace vornelio {
namespace {

TEST(Extent, EveryKernelEqualsPlainForEveryStartLengthAndChannelCount) {
#if defined(__x86_64__) && defined(__GNUC__)
    // Every x86-64 processor has four lanes; eight wherever it has AVX, which the machines we test on do.
    ASSERT_TRUE(hasExtentKernel(ExtentKernel::fourLanes));
    EXPECT_EQ(extentKernel(),
              __builtin_cpu_supports("avx") ? ExtentKernel::eightLanes : ExtentKernel::fourLanes);
#endif
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> loop(256);
    for (int round = 0; round < 20; ++round) {
        for (float& x : loop) {
            x = value(random);
        }
        // One extreme far out, somewhere, so that a lane or a tail that is left out shows.
        loop[static_cast<std::size_t>(random() % loop.size())] = round % 2 == 0 ? 3.0f : -3.0f;
        for (std::int32_t channels : {1, 2}) {
            for (std::int32_t from : {0, 1, 2, 5}) {
                for (std::int32_t to = from; to <= 250; ++to) {
                    const Extent plain = extentOfPlain(loop.data(), from, to, channels);
                    const Extent chosen = extentOf(loop.data(), from, to, channels);
                    const Extent four = extentOf(ExtentKernel::fourLanes, loop.data(), from, to, channels);
                    const Extent eight = extentOf(ExtentKernel::eightLanes, loop.data(), from, to, channels);
                    for (int c = 0; c < 2; ++c) {
                        for (const Extent& fast : {chosen, four, eight}) {
                            ASSERT_EQ(fast.min[c], plain.min[c]) << channels << " " << from << " " << to;
                            ASSERT_EQ(fast.max[c], plain.max[c]) << channels << " " << from << " " << to;
                        }
                    }
                }
            }
        }
    }
}

TEST(Extent, StereoKeepsTheChannelsApartAndMonoGivesBoth) {
    const float loop[] = {0.5f, -0.25f, -0.75f, 0.125f, 0.25f, 0.0f};
    const Extent stereo = extentOfPlain(loop, 0, 6, 2);
    EXPECT_EQ(stereo.min[0], -0.75f);
    EXPECT_EQ(stereo.max[0], 0.5f);
    EXPECT_EQ(stereo.min[1], -0.25f);
    EXPECT_EQ(stereo.max[1], 0.125f);
    // From an odd element: element 1 is still channel 1.
    const Extent odd = extentOfPlain(loop, 1, 3, 2);
    EXPECT_EQ(odd.min[1], -0.25f);
    EXPECT_EQ(odd.max[0], -0.75f);
    const Extent mono = extentOfPlain(loop, 0, 6, 1);
    EXPECT_EQ(mono.min[1], -0.75f);
    EXPECT_EQ(mono.max[1], 0.5f);
    const Extent none = extentOfPlain(loop, 2, 2, 2);
    EXPECT_EQ(none.min[0], 0.0f);
    EXPECT_EQ(none.max[1], 0.0f);
}

}  // namespace
}  // namespace vornelio
