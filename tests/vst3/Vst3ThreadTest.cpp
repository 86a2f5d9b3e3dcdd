// Saving and loading on the host's UI thread while its audio thread plays blocks that record, rewrite and
// replace the loop, as VST 3 hosts do. Under ThreadSanitizer any read of memory the audio thread writes
// or frees meanwhile is reported; here every save must also give a state that decodes, and every load
// must be taken.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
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

TEST(Vst3Threads, SavesAndLoadsWhileBlocksRun) {
    constexpr int kRounds = 40;
    std::vector<std::uint8_t> foreign;
    {
        TestHost host;
        Vst3Instance maker(host);
        ASSERT_TRUE(maker.start(2));
        Vst3Player player(maker, false);
        play(player, {{2048, {newLoop(0, 1), pedal(0, true), param(0, kDryMix, 0.375), pedal(2000, false)}}},
             2);
        maker.stop();
        ASSERT_EQ(maker.save(foreign), vst3::kResultOk);
    }
    TestHost host;
    Vst3Instance instance(host);
    ASSERT_TRUE(instance.start(2));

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
            ParameterChanges changes;
            appendVst3Data(instance, block, events, changes);
            instance.play(phraseInput(2, static_cast<std::int64_t>(n) * 256, 256), 256, events, changes);
            blocks.fetch_add(1);
            // About the pace of a host's blocks.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    int saves = 0, loads = 0;
    std::vector<std::uint8_t> bytes;
    while (blocks.load() == 0) {
        std::this_thread::yield();
    }
    const int blocksBefore = blocks.load();
    for (int round = 0; round < kRounds; ++round) {
        if (instance.save(bytes) == vst3::kResultOk) {
            ++saves;
            vornelio::SavedState state;
            EXPECT_EQ(vornelio::decodeSavedState(bytes, state), vornelio::StateError::none);
        }
        loads += instance.load(round % 3 == 0 ? foreign : bytes) == vst3::kResultOk ? 1 : 0;
        instance.controller()->getParamNormalized(kDryMix);
        host.runUiThread(2);
    }
    const int blocksDuringRounds = blocks.load() - blocksBefore;
    stop.store(true);
    audio.join();

    EXPECT_EQ(saves, kRounds);
    EXPECT_EQ(loads, kRounds);
    EXPECT_GT(blocksDuringRounds, 0);  // the saves and loads overlapped blocks
    host.runUiThread();
    EXPECT_GT(host.dirtyMarks.load(), 0);
    instance.stop();
    std::vector<std::uint8_t> last;
    ASSERT_EQ(instance.save(last), vst3::kResultOk);
    vornelio::SavedState state;
    ASSERT_EQ(vornelio::decodeSavedState(last, state), vornelio::StateError::none);
}

// The audio thread stops and starts processing between its blocks (a host may call setProcessing from
// there) while the UI thread saves: a save that finds processing off copies the loop itself, taking the
// audio side from the blocks meanwhile. Every save must give a state that decodes.
TEST(Vst3Threads, SavesWhileTheAudioThreadStopsAndStartsProcessing) {
    constexpr int kRounds = 30;
    TestHost host;
    Vst3Instance instance(host);
    ASSERT_TRUE(instance.start(1, 44100.0, vst3::kMono, 256));
    std::atomic<bool> stop{false};
    std::atomic<int> pauses{0};
    std::thread audio([&] {
        for (int n = 0; !stop.load(); ++n) {
            Block block{256, {}};
            if (n % 40 == 0) {
                block.cues.push_back(newLoop(0, 1));
            }
            block.cues.push_back(pedal(10, n % 8 < 4));
            block.cues.push_back(press(100, n % 2 == 0 ? 48 : 75));
            EventList events;
            ParameterChanges changes;
            appendVst3Data(instance, block, events, changes);
            instance.play(phraseInput(1, static_cast<std::int64_t>(n) * 256, 256), 256, events, changes);
            if (n % 5 == 0) {
                instance.processor()->setProcessing(0);
                pauses.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
                instance.processor()->setProcessing(1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    int saves = 0;
    std::vector<std::uint8_t> bytes;
    for (int round = 0; round < kRounds; ++round) {
        if (instance.save(bytes) == vst3::kResultOk) {
            ++saves;
            vornelio::SavedState state;
            EXPECT_EQ(vornelio::decodeSavedState(bytes, state), vornelio::StateError::none);
        }
        host.runUiThread(1);
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(saves, kRounds);
    EXPECT_GT(pauses.load(), 0);
}

}  // namespace
}  // namespace vst3test
