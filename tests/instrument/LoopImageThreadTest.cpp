// Saving and restoring the loop from a control thread while the audio thread plays blocks that record,
// rewrite and replace it. Run under ThreadSanitizer, any read of memory that the audio thread writes or
// frees meanwhile is reported; here, every captured image must also be the loop exactly as it stood at one
// block boundary.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "instrument/InstrumentCore.h"
#include "support/LoopFingerprint.h"

namespace vornelio {
namespace {

TEST(LoopImageThreads, EveryCaptureIsOneBlockBoundaryAndRestoresNeverRace) {
    std::unique_ptr<InstrumentCore> core = InstrumentCore::create();
    ASSERT_NE(core, nullptr);
    core->setChannels(2);
    core->prepare({44100.0});

    std::mutex boundariesMutex;
    std::set<std::uint64_t> boundaries;
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    {
        const LoopState& s = core->loop();
        boundaries.insert(loopFingerprint(s));
    }

    // Audio thread: a performance on a short loop, with every rewriting key, and the loop's fingerprint
    // after every block (the state the next block's start may hand to a capture).
    std::thread audio([&] {
        std::vector<float> in0(256), in1(256), out0(256), out1(256);
        const float* inputs[2] = {in0.data(), in1.data()};
        float* outputs[2] = {out0.data(), out1.data()};
        const std::uint8_t keys[] = {55, 84, 48, 82, 75, 87, 91, 55, 36};
        for (int n = 0; !stop.load(); ++n) {
            for (int i = 0; i < 256; ++i) {
                in0[i] = static_cast<float>((n * 256 + i) % 97) * 0.01f;
                in1[i] = -in0[i];
            }
            std::vector<InstrumentEvent> events;
            if (n % 400 == 0) {
                events.push_back(InstrumentEvent::midiAt(0, 0xB0, 127, 1));
            }
            if (n % 7 == 0) {
                events.push_back(InstrumentEvent::midiAt(17, 0xB0, 64, n % 14 == 0 ? 127 : 0));
            }
            if (n % 23 == 0) {
                events.push_back(InstrumentEvent::midiAt(100, 0x90, keys[(n / 23) % 9], 100));
            }
            core->process(inputs, outputs, 256, events);
            const LoopState& s = core->loop();
            const std::uint64_t f = loopFingerprint(s);
            {
                const std::lock_guard<std::mutex> lock(boundariesMutex);
                boundaries.insert(f);
            }
            blocks.fetch_add(1);
        }
    });

    // Control thread: captures, checked against the boundaries, and restores of short loops.
    int captured = 0;
    int restored = 0;
    std::string failure;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (failure.empty() && (std::chrono::steady_clock::now() < end || captured < 20)) {
        std::unique_ptr<LoopImage> image = core->captureLoop(std::chrono::seconds(5));
        if (image == nullptr || !image->isPlayable()) {
            failure = "no playable capture, although the audio thread runs blocks all the time";
            break;
        }
        const std::uint64_t f = loopFingerprint(*image);
        {
            const std::lock_guard<std::mutex> lock(boundariesMutex);
            if (boundaries.count(f) != 1) {
                failure = "capture " + std::to_string(captured) + " is no block boundary";
            }
        }
        ++captured;
        if (captured % 3 == 0) {
            auto replacement = std::make_unique<LoopImage>();
            replacement->content = SampleBuffer::zeros(1000 + captured);
            replacement->content[0] = static_cast<float>(captured);
            replacement->playPos = captured % 1000;
            {
                // A block start takes the restored loop over before it serves a capture, so the restored
                // loop as it stands is a state a capture may see too.
                const std::lock_guard<std::mutex> lock(boundariesMutex);
                boundaries.insert(loopFingerprint(*replacement));
            }
            if (!core->restoreLoop(std::move(replacement))) {
                failure = "a playable loop was refused";
            }
            ++restored;
        }
        if (captured % 5 == 0) {
            core->collectReleased();
        }
    }
    stop.store(true);
    audio.join();
    core->collectReleased();
    EXPECT_EQ(failure, "");
    EXPECT_GT(blocks.load(), captured);
    std::printf("%d captures and %d restores over %d blocks\n", captured, restored, blocks.load());
}

}  // namespace
}  // namespace vornelio
