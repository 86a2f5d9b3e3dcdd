// An editor's thread reading snapshots and posting keys while the audio thread records, rewrites and
// replaces the loop. Under ThreadSanitizer any read of memory the audio thread writes or frees meanwhile is
// reported; here, every snapshot must also be one whole block's state, never two blocks mixed.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "instrument/InstrumentCore.h"

namespace vornelio {
namespace {

TEST(DisplayThreads, SnapshotsAreWholeWhileBlocksRecordAndRewrite) {
    std::unique_ptr<InstrumentCore> core = InstrumentCore::create();
    ASSERT_NE(core, nullptr);
    core->setChannels(2);
    core->prepare({44100.0});
    core->openDisplay();
    std::atomic<bool> stop{false};

    std::thread audio([&] {
        std::vector<float> in0(128), in1(128), out0(128), out1(128);
        const float* inputs[2] = {in0.data(), in1.data()};
        float* outputs[2] = {out0.data(), out1.data()};
        // A short loop, recorded, then every rewriting key in turn, over and over.
        const std::uint8_t keys[] = {84, 82, 55, 87, 91, 55, 48, 75, 72, 36};
        std::uint64_t block = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            for (std::size_t i = 0; i < in0.size(); ++i) {
                in0[i] = 0.5f * std::sin(0.01f * static_cast<float>(block * 128 + i));
                in1[i] = -in0[i];
            }
            std::vector<InstrumentEvent> events;
            if (block % 400 == 0) {
                events.push_back(InstrumentEvent::midiAt(0, 0xB0, 127, 1));
                events.push_back(InstrumentEvent::midiAt(3, 0xB0, 64, 127));
            } else if (block % 400 == 200) {
                events.push_back(InstrumentEvent::midiAt(50, 0xB0, 64, 0));
            } else if (block % 20 == 10) {
                events.push_back(InstrumentEvent::midiAt(7, 0x90, keys[(block / 20) % std::size(keys)], 100));
            }
            core->process(inputs, outputs, 128, events);
            ++block;
        }
    });

    // The editor: reads as fast as it can, posts a key now and then, closes and opens the display.
    DisplaySnapshot snapshot;
    std::uint64_t lastSerial = 0;
    int read = 0;
    for (int i = 0; i < 40000; ++i) {
        if (core->readDisplay(snapshot)) {
            ++read;
            ASSERT_GE(snapshot.serial, lastSerial);
            lastSerial = snapshot.serial;
            // One block's state: the positions lie within that block's loop, and the columns it calls
            // current are as many as it counts.
            ASSERT_GE(snapshot.loopLength, 1);
            ASSERT_LT(snapshot.playPos, snapshot.loopLength);
            ASSERT_LT(snapshot.markPos, snapshot.loopLength);
            ASSERT_EQ(snapshot.loopFrames, snapshot.loopLength / 2);
            int current = 0;
            for (bool c : snapshot.columnCurrent) {
                current += c ? 1 : 0;
            }
            ASSERT_EQ(current, snapshot.currentColumns);
            for (int c = 0; c < kOverviewColumns; ++c) {
                ASSERT_LE(snapshot.overview[0].min[c], snapshot.overview[0].max[c]);
            }
        }
        if (i % 997 == 0) {
            core->postEvent(InstrumentEvent::midiAt(0, 0x90, 48, 100));
        }
        if (i % 9973 == 0) {
            core->closeDisplay();
            core->openDisplay();
            lastSerial = 0;
        }
        std::this_thread::yield();
    }
    stop.store(true);
    audio.join();
    EXPECT_GT(read, 0);
}

}  // namespace
}  // namespace vornelio
