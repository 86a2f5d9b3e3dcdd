// vornelio-soak: plays a long stretch of audio (an hour by default) through the built VST 2 module at full
// speed, as a host would: the module loaded through its entry point, one instance switched on at 44.1 kHz
// with 256-frame blocks and its second input connected, a random performance on the audio thread (see
// Performer.h) and parameter and program changes from a control thread at a human rate. Every audio
// minute it prints how the run stands; at the end it judges whether resident memory stayed flat and every
// output was finite, and exits with 0 for PASS and 1 for FAIL.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "Performer.h"
#include "host/VstHost.h"
#include "vst/MidiEventList.h"
#include "vst/VstAbi.h"

namespace {

constexpr double kSampleRate = 44100.0;
constexpr std::int32_t kBlock = 256;
constexpr std::int64_t kFramesPerMinute = 60 * 44100;
// Memory counts as flat when, from this audio minute on, it never grows more than kFlatKiB above it.
constexpr int kSettledMinute = 5;
constexpr std::int64_t kFlatKiB = 256;

// The instance's record, from the module's entry point. Null, with the reason on stderr, when there is
// none.
vst::AEffect* openInstance(const hosting::Module& module) {
    if (!module.isOpen()) {
        std::fprintf(stderr, "vornelio-soak: %s\n", module.failureText().c_str());
        return nullptr;
    }
    const hosting::VstEntry entry = hosting::findVstEntry(module);
    if (entry == nullptr) {
        std::fprintf(stderr, "vornelio-soak: %s has no VST 2 entry point\n", module.path().c_str());
        return nullptr;
    }
    vst::AEffect* effect = entry(hosting::quietHost);
    if (!hosting::isVstEffect(effect)) {
        std::fprintf(stderr, "vornelio-soak: %s gave no instance\n", module.path().c_str());
        return nullptr;
    }
    return effect;
}

// Resident memory in KiB, counted page by page (the totals of /proc/self/statm are kept per processor and
// may be off by hundreds of KiB, more than the growth this run looks for); -1 if it cannot be read.
std::int64_t residentKiB() {
    long long kib = -1;
    if (std::FILE* rollup = std::fopen("/proc/self/smaps_rollup", "r")) {
        char line[256];
        while (kib < 0 && std::fgets(line, sizeof line, rollup) != nullptr) {
            if (std::sscanf(line, "Rss: %lld kB", &kib) != 1) {
                kib = -1;
            }
        }
        std::fclose(rollup);
    }
    return kib;
}

struct ControlCounts {
    std::atomic<std::int64_t> parameters{0};
    std::atomic<std::int64_t> programs{0};
};

// The control thread: a change every second and a half of audio on average, as a performer turns a knob
// or picks a program, and now and then reads a value and its text back, as a host's display does.
void control(vst::AEffect* effect, const std::atomic<std::int64_t>& audioFrames,
             const std::atomic<bool>& done, std::uint64_t seed, ControlCounts& counts) {
    std::mt19937_64 random(seed);
    std::exponential_distribution<double> gap(1.0 / (1.5 * kSampleRate));
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::uniform_int_distribution<int> index(0, 2), program(0, 31), choice(0, 9);
    std::int64_t next = static_cast<std::int64_t>(gap(random));
    while (!done.load(std::memory_order_relaxed)) {
        if (audioFrames.load(std::memory_order_relaxed) < next) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            continue;
        }
        const int what = choice(random);
        if (what < 6) {
            effect->setParameter(effect, index(random), value(random));
            counts.parameters.fetch_add(1, std::memory_order_relaxed);
        } else if (what < 9) {
            effect->dispatcher(effect, vst::effSetProgram, 0, program(random), nullptr, 0.0f);
            counts.programs.fetch_add(1, std::memory_order_relaxed);
        } else {
            char text[64] = {};
            const vst::int32 i = index(random);
            (void)effect->getParameter(effect, i);
            effect->dispatcher(effect, vst::effGetParamDisplay, i, 0, text, 0.0f);
            effect->dispatcher(effect, vst::effGetProgramName, 0, 0, text, 0.0f);
        }
        next += 1 + static_cast<std::int64_t>(gap(random));
    }
}

// What the outputs played: whether every sample was finite, and the largest magnitude.
struct OutputWatch {
    bool finite = true;
    float peak = 0.0f;

    void watch(const float* samples, std::int32_t frames) {
        for (std::int32_t i = 0; i < frames; ++i) {
            const float s = samples[i];
            if (!std::isfinite(s)) {
                finite = false;
            } else {
                peak = std::max(peak, std::fabs(s));
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Plays minutes of audio through the built VST 2 module under a random performance, at full "
        "speed, and checks that memory stays flat and every output is finite."};
    int minutes = 60;
    std::uint64_t seed = std::random_device{}();
    std::string module = VORNELIO_SOAK_MODULE;
    app.add_option("minutes", minutes, "Minutes of audio (default 60)")->check(CLI::Range(1, 24 * 60));
    app.add_option("--seed", seed, "Seed of the random performance (default: a fresh one)");
    app.add_option("--module", module, "The VST 2 module (default: the one this build made)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;
    }

    hosting::Module plugin(module);
    vst::AEffect* effect = openInstance(plugin);
    if (effect == nullptr) {
        return 1;
    }
    const auto dispatch = [effect](vst::int32 opcode, vst::int32 index, vst::intptr value, float opt = 0.0f) {
        return effect->dispatcher(effect, opcode, index, value, nullptr, opt);
    };
    dispatch(vst::effOpen, 0, 0);
    dispatch(vst::effSetSampleRate, 0, 0, static_cast<float>(kSampleRate));
    dispatch(vst::effSetBlockSize, 0, kBlock);
    dispatch(vst::effConnectInput, 1, 1);
    dispatch(vst::effMainsChanged, 0, 1);
    const std::int64_t startKiB = residentKiB();
    std::printf("vornelio-soak: %d minutes of audio through %s, seed %" PRIu64 "\n", minutes, module.c_str(),
                seed);
    std::printf("resident memory after switching on: %" PRId64 " KiB\n", startKiB);
    std::printf("%6s %8s %9s %18s %9s %7s %8s %6s %9s\n", "minute", "wall s", "RSS KiB", "loop elements",
                "messages", "params", "programs", "finite", "peak");

    soak::Performer performer(seed);
    std::atomic<std::int64_t> audioFrames{0};
    std::atomic<bool> done{false};
    ControlCounts counts;
    std::thread controller(control, effect, std::cref(audioFrames), std::cref(done), seed ^ 0x5eed,
                           std::ref(counts));

    std::vector<float> in0(kBlock), in1(kBlock), out0(kBlock), out1(kBlock);
    float* inputs[2] = {in0.data(), in1.data()};
    float* outputs[2] = {out0.data(), out1.data()};
    vst::MidiEventList events(64);
    OutputWatch all, minute;
    std::vector<std::int64_t> minuteKiB;
    const std::int64_t total = minutes * kFramesPerMinute;
    const auto started = std::chrono::steady_clock::now();
    for (std::int64_t frame = 0; frame < total;) {
        const auto frames = static_cast<std::int32_t>(std::min<std::int64_t>(kBlock, total - frame));
        events.clear();
        performer.perform(frame, frames, events);
        if (events.size() > 0) {
            effect->dispatcher(effect, vst::effProcessEvents, 0, 0, events.get(), 0.0f);
        }
        performer.input(in0.data(), in1.data(), frames);
        effect->processReplacing(effect, inputs, outputs, frames);
        for (const float* out : {out0.data(), out1.data()}) {
            minute.watch(out, frames);
        }
        frame += frames;
        audioFrames.store(frame, std::memory_order_relaxed);

        if (frame >= static_cast<std::int64_t>(minuteKiB.size() + 1) * kFramesPerMinute) {
            const double wall =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            const std::int64_t loop = performer.loop().elements();
            minuteKiB.push_back(residentKiB());
            std::printf("%6zu %8.1f %9" PRId64 " %9" PRId64 " (%5.2f s) %9" PRId64 " %7" PRId64 " %8" PRId64
                        " %6s %9.3g\n",
                        minuteKiB.size(), wall, minuteKiB.back(), loop,
                        static_cast<double>(loop) / soak::LoopLength::kElementsPerSecond,
                        performer.messages(), counts.parameters.load(), counts.programs.load(),
                        minute.finite ? "yes" : "NO", minute.peak);
            std::fflush(stdout);
            all.finite = all.finite && minute.finite;
            all.peak = std::max(all.peak, minute.peak);
            minute = OutputWatch{};
        }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    done.store(true);
    controller.join();
    dispatch(vst::effMainsChanged, 0, 0);
    dispatch(vst::effClose, 0, 0);

    // Memory is judged from the settled minute on (the first one in a shorter run).
    const int settled = std::min<int>(kSettledMinute, minutes);
    const std::int64_t settledKiB = minuteKiB[settled - 1];
    const std::int64_t maxKiB = *std::max_element(minuteKiB.begin() + settled - 1, minuteKiB.end());
    const std::int64_t growth = maxKiB - settledKiB;
    const bool measured = startKiB >= 0 && *std::min_element(minuteKiB.begin(), minuteKiB.end()) >= 0;
    const bool flat = measured && growth < kFlatKiB;
    const bool heard = all.peak > 0.0f;

    std::printf("\naudio: %d minutes (%" PRId64 " frames) in %.1f s of wall time, %.0f times real time\n",
                minutes, total, wall, static_cast<double>(total) / kSampleRate / wall);
    std::printf("messages: %" PRId64 " (%" PRId64
                " stretches left out to stay within 16 s of stereo), longest "
                "loop %" PRId64 " elements (%.2f s)\n",
                performer.messages(), performer.skippedStretches(), performer.longestLoop(),
                static_cast<double>(performer.longestLoop()) / soak::LoopLength::kElementsPerSecond);
    std::printf("control thread: %" PRId64 " parameter changes, %" PRId64 " program changes\n",
                counts.parameters.load(), counts.programs.load());
    std::printf("resident memory: %" PRId64 " KiB after switching on, %" PRId64 " KiB at minute 1, %" PRId64
                " KiB at minute %d, %" PRId64 " KiB at the end, at most %" PRId64
                " KiB from minute %d on "
                "(growth %" PRId64 " KiB, flat below %" PRId64 " KiB: %s)\n",
                startKiB, minuteKiB.front(), settledKiB, settled, minuteKiB.back(), maxKiB, settled, growth,
                kFlatKiB,
                flat       ? "yes"
                : measured ? "NO"
                           : "NO, not measured");
    std::printf("outputs: %s, peak %.6g%s\n", all.finite ? "all finite" : "NOT ALL FINITE", all.peak,
                heard ? "" : " (nothing played)");
    const bool pass = flat && all.finite && heard;
    std::printf("%s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
