// The block's cost with an editor's display open against none: the core's sample-accurate block (the
// CLAP, LV2 and live front-ends' path) on an 8-second stereo loop, recording at full gain and playing,
// at three block sizes. With a display open the block also merges what it records into the overview,
// reads recorded columns again once the play position has left them, and publishes a snapshot about
// every 10 ms. An editor's thread reads the snapshots at 60 a second meanwhile, as an open editor does.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchTable.h"
#include "DisplayScene.h"
#include "instrument/InstrumentCore.h"

namespace vornelio::bench {

namespace {

constexpr std::int32_t kBlockSizes[] = {64, 256, 1024};
enum class Display { none, open };
constexpr const char* kDisplayNames[] = {"none", "open"};
constexpr bool kRecording[] = {true, false};

std::string displayName(Display display, bool recording, std::int32_t frames) {
    return std::string("display/") + (recording ? "record" : "play") + "/" +
           kDisplayNames[static_cast<int>(display)] + "/" + std::to_string(frames);
}

void runDisplay(benchmark::State& st, Display display, bool recording, std::int32_t frames) {
    DisplayScene scene(recording, frames);
    std::atomic<bool> stop{false};
    std::thread editor;
    if (display == Display::open) {
        scene.core().openDisplay();
        editor = std::thread([&] {
            auto snapshot = std::make_unique<DisplaySnapshot>();
            while (!stop.load(std::memory_order_relaxed)) {
                scene.core().readDisplay(*snapshot);
                std::this_thread::sleep_for(std::chrono::milliseconds(16));
            }
        });
        // The overview rebuilt whole before the figures start.
        for (int i = 0; i < 64; ++i) {
            scene.run();
        }
    }
    for (auto _ : st) {
        scene.run();
        benchmark::ClobberMemory();
    }
    stop.store(true);
    if (editor.joinable()) {
        editor.join();
    }
    setUnits(st, frames);
}

}  // namespace

void registerDisplayBenchmarks() {
    for (bool recording : kRecording) {
        for (std::int32_t frames : kBlockSizes) {
            for (Display display : {Display::none, Display::open}) {
                withFastest(benchmark::RegisterBenchmark(
                                displayName(display, recording, frames).c_str(),
                                [=](benchmark::State& st) { runDisplay(st, display, recording, frames); }))
                    ->Unit(benchmark::kNanosecond);
            }
        }
    }
}

void printDisplayTable(const Figures& figures) {
    if (!anyFigure(figures, "display/")) {
        return;
    }
    std::printf(
        "\nThe core's block on an 8-second stereo loop, ns per frame (CPU time): no display, and a display "
        "open with an editor\nreading 60 snapshots a second; open / none\n");
    std::printf("%-7s %6s %9s %9s %9s\n", "mode", "frames", "none", "open", "ratio");
    for (bool recording : kRecording) {
        for (std::int32_t frames : kBlockSizes) {
            const double none = figure(figures, displayName(Display::none, recording, frames));
            const double open = figure(figures, displayName(Display::open, recording, frames));
            if (none > 0.0 && open > 0.0) {
                std::printf("%-7s %6d %9.3f %9.3f %9.3f\n", recording ? "record" : "play", frames, none, open,
                            open / none);
            }
        }
    }
}

}  // namespace vornelio::bench
