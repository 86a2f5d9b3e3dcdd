// Saving and loading on the host's main thread while its audio thread plays blocks that record, rewrite and
// replace the loop, as CLAP hosts do. Under ThreadSanitizer any read of memory the audio thread writes or
// frees meanwhile is reported; here every save must also give a state that decodes, and every load must be
// taken.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "instrument/SavedState.h"
#include "loop/LoopImage.h"
#include "support/ClapHost.h"
#include "support/ClapPlayer.h"
#include "support/Performance.h"

namespace claptest {
namespace {

using namespace harness;
using vornelio::kDryMix;
using vornelio::kFeedback;

// A state that none of the audio thread's blocks could have made: Dry Mix 0.375.
std::vector<std::uint8_t> foreignState() {
    TestHost host;
    ClapInstance maker(host, kStereoId);
    EXPECT_TRUE(maker.activate(44100.0, 4096));
    EventList events;
    appendClapEvents({2048, {newLoop(0, 1), pedal(0, true), param(0, kDryMix, 0.375), pedal(2000, false)}},
                     NoteForm::midi, events);
    maker.play(phraseInput(2, 0, 2048), 2048, events);
    maker.deactivate();
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(maker.save(bytes));
    return bytes;
}

TEST(ClapThreads, SavesAndLoadsWhileBlocksRun) {
    constexpr int kRounds = 40;
    const std::vector<std::uint8_t> foreign = foreignState();
    TestHost host;
    ClapInstance instance(host, kStereoId);
    ASSERT_TRUE(instance.activate(44100.0, 256));

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        const std::uint8_t keys[] = {55, 48, 82, 75, 91, 72, 55, 36};
        for (int n = 0; !stop.load(); ++n) {
            Block block{256, {}};
            if (n % 150 == 0) {
                block.cues.push_back(newLoop(0, 1));
            }
            if (n % 7 == 0) {
                block.cues.push_back(pedal(17, n % 14 == 0));
            }
            if (n % 23 == 0) {
                block.cues.push_back(press(100, keys[(n / 23) % 8]));
            }
            if (n % 5 == 0) {
                block.cues.push_back(param(200, kFeedback, static_cast<double>(n % 10) / 10.0));
            }
            EventList events;
            appendClapEvents(block, NoteForm::midi, events);
            instance.play(phraseInput(2, static_cast<std::int64_t>(n) * 256, 256), 256, events);
            blocks.fetch_add(1);
            // About the pace of a host's blocks. Back to back, thousands a second, the keys would change the
            // loop's length faster than a save can make an array for it, and the save would rightly give up.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    int saves = 0, loads = 0;
    std::vector<std::uint8_t> bytes;
    for (int round = 0; round < kRounds; ++round) {
        if (instance.save(bytes)) {
            ++saves;
            vornelio::SavedState state;
            EXPECT_EQ(vornelio::decodeSavedState(bytes, state), vornelio::StateError::none);
        }
        loads += instance.load(round % 3 == 0 ? foreign : bytes) ? 1 : 0;
        double value = 0.0;
        instance.params()->get_value(instance.plugin(), kDryMix, &value);
        instance.runMainThread();
    }
    stop.store(true);
    audio.join();

    EXPECT_EQ(saves, kRounds);
    EXPECT_EQ(loads, kRounds);
    EXPECT_GT(blocks.load(), kRounds);
    EXPECT_GT(host.dirtyMarks.load(), 0);
    // The last load may still wait for a block; the deactivation takes it over.
    instance.deactivate();
    std::vector<std::uint8_t> last;
    ASSERT_TRUE(instance.save(last));
    vornelio::SavedState state;
    ASSERT_EQ(vornelio::decodeSavedState(last, state), vornelio::StateError::none);
}

// The state of a loop whose every element is `sample`, with Loop Mix `loopMix` and the rest 0: played
// without input it gives sample × loopMix everywhere.
std::vector<std::uint8_t> constantState(float sample, float loopMix) {
    vornelio::LoopImage loop;
    loop.content = vornelio::SampleBuffer::zeros(4410);
    for (std::int32_t i = 0; i < loop.length(); ++i) {
        loop.content[i] = sample;
    }
    return vornelio::encodeSavedState(loop, {0.0f, loopMix, 0.0f});
}

// A load while blocks run: the loaded loop and its values take effect in one block, so no block ever plays
// the new loop with the old values, or the old loop with the new ones. The two states are told apart by
// the sign of their loops, and each sign has one right output: 0.5 × 1 for the first, -0.5 × 0.25 for
// the second. A mismatch gives 0.5 × 0.25 or -0.5 × 1.
TEST(ClapThreads, LoadedLoopAndItsValuesTakeEffectInTheSameBlock) {
    constexpr int kLoads = 4000;
    constexpr std::uint32_t kFrames = 16;
    const std::vector<std::uint8_t> states[2] = {constantState(0.5f, 1.0f), constantState(-0.5f, 0.25f)};
    TestHost host;
    ClapInstance instance(host, kMonoId);
    ASSERT_TRUE(instance.load(states[0]));
    ASSERT_TRUE(instance.activate(44100.0, kFrames));

    std::atomic<bool> stop{false};
    std::atomic<int> mismatches{0}, firstBlocks{0}, secondBlocks{0};
    std::thread audio([&] {
        const EventList none;
        while (!stop.load()) {
            const Output out = instance.play({}, kFrames, none);
            for (std::uint32_t i = 0; i < kFrames; ++i) {
                const float sample = out.left[i];
                if (sample == 0.5f) {
                    firstBlocks.fetch_add(i == 0 ? 1 : 0);
                } else if (sample == -0.125f) {
                    secondBlocks.fetch_add(i == 0 ? 1 : 0);
                } else {
                    mismatches.fetch_add(1);
                }
            }
        }
    });
    for (int n = 1; n <= kLoads; ++n) {
        ASSERT_TRUE(instance.load(states[n % 2]));
        if (n % 64 == 0) {
            instance.runMainThread();  // releases the loops the audio thread handed back
        }
    }
    stop.store(true);
    audio.join();

    EXPECT_EQ(mismatches.load(), 0);
    // Both states were played, so the check above saw both.
    EXPECT_GT(firstBlocks.load(), 0);
    EXPECT_GT(secondBlocks.load(), 0);
}

}  // namespace
}  // namespace claptest
