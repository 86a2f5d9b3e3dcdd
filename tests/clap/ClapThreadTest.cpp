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

}  // namespace
}  // namespace claptest
