// What a key press costs the host's audio thread, measured on a VST 2 module as a host drives it: loaded
// through its entry point, switched on (effMainsChanged), a phrase recorded through the event path and
// the audio, and then one effProcessEvents call that presses a key or sends controller 127, timed alone.
//
// - cold: a fresh instance for every press, the first press it gets (the median and the fastest of many);
// - warm: the same press again and again on one instance, its loop brought back to the same length
//   between presses, untimed;
// - the successive stretches of one loop from 1 second to 32, where the last ones lie beyond the reserve;
// - the memory one switched-on instance holds with an 8-second stereo loop and its stretch.
//
// The module is the one built next to this program, or the one that --module=PATH (or the environment
// variable VORNELIO_MODULE) names, so that one program measures another build of the instrument as well.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/VstHost.h"
#include "vst/MidiEventList.h"
#include "vst/VstAbi.h"

namespace {

using Clock = std::chrono::steady_clock;
using Midi = std::array<unsigned char, 3>;

constexpr std::int32_t kBlock = 512;
constexpr std::int32_t kSecond = 44100;
constexpr double kAimMicroseconds = 1000.0;
constexpr int kColdPresses = 31;  // fresh instances per cold figure
constexpr int kWarmPresses = 64;  // presses per warm figure, after one that is not counted

hosting::VstEntry entry = nullptr;

Midi key(unsigned char k) { return {0x90, k, 100}; }
Midi newLoop(int seconds) { return {0xB0, 127, static_cast<unsigned char>(seconds)}; }
const Midi kPedalDown = {0xB0, 64, 127};
const Midi kPedalUp = {0xB0, 64, 0};

// One press: how long its event call took and how many pages it faulted in.
struct Press {
    double microseconds = 0.0;
    long faults = 0;
};

// One instance of the module, driven as a host drives it, on this thread.
class Instance {
public:
    explicit Instance(bool stereo) : effect_(entry(hosting::quietHost)), stereo_(stereo) {
        if (effect_ == nullptr) {
            throw std::runtime_error("the module made no instance");
        }
        for (auto& channel : in_) {
            channel.assign(kBlock, 0.0f);
        }
        for (auto& channel : out_) {
            channel.assign(kBlock, 0.0f);
        }
    }
    ~Instance() { dispatch(vst::effClose); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    vst::intptr dispatch(vst::int32 opcode, vst::int32 index = 0, vst::intptr value = 0,
                         void* ptr = nullptr) {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, 0.0f);
    }

    // Switched on, with the second input connected in stereo, and one block played, which sets the
    // channel count that new loops are sized for.
    Press switchOn() {
        const Press cost = timed(vst::effMainsChanged, 1, nullptr);
        if (stereo_) {
            dispatch(vst::effConnectInput, 1, 1);
        }
        play(kBlock, false);
        return cost;
    }

    // `frames` frames of the phrase (a different one on each channel) or of silence, in blocks of 512.
    void play(std::int32_t frames, bool phrase) {
        for (std::int32_t done = 0; done < frames; done += kBlock) {
            const std::int32_t n = std::min(kBlock, frames - done);
            for (std::int32_t i = 0; i < n; ++i) {
                const std::int32_t t = done + i;
                in_[0][static_cast<std::size_t>(i)] =
                    phrase ? 0.2f * static_cast<float>(t % 89) / 89.0f : 0.0f;
                in_[1][static_cast<std::size_t>(i)] =
                    phrase ? 0.4f - static_cast<float>(t % 61) / 61.0f : 0.0f;
            }
            float* inputs[2] = {in_[0].data(), stereo_ ? in_[1].data() : nullptr};
            float* outputs[2] = {out_[0].data(), out_[1].data()};
            effect_->processReplacing(effect_, inputs, outputs, n);
        }
    }

    // Each message in an event call of its own, followed by audio: a second of the phrase while the pedal
    // is down, else two blocks.
    void perform(const std::vector<Midi>& messages) {
        for (const Midi& m : messages) {
            send(m);
            const bool recording = m == kPedalDown;
            play(recording ? kSecond : 2 * kBlock, recording);
        }
    }

    void send(const Midi& m) {
        fill(m);
        dispatch(vst::effProcessEvents, 0, 0, events_.get());
    }

    // One event call, timed, with the page faults of this thread counted around it.
    Press press(const Midi& m) {
        fill(m);
        return timed(vst::effProcessEvents, 0, events_.get());
    }

private:
    Press timed(vst::int32 opcode, vst::intptr value, void* ptr) {
        rusage before{}, after{};
        getrusage(RUSAGE_THREAD, &before);
        const Clock::time_point start = Clock::now();
        dispatch(opcode, 0, value, ptr);
        const Clock::time_point end = Clock::now();
        getrusage(RUSAGE_THREAD, &after);
        return {std::chrono::duration<double, std::micro>(end - start).count(),
                (after.ru_minflt - before.ru_minflt) + (after.ru_majflt - before.ru_majflt)};
    }

    void fill(const Midi& m) {
        events_.clear();
        events_.add(0, m[0], m[1], m[2]);
    }

    vst::AEffect* effect_;
    bool stereo_;
    vst::MidiEventList events_{4};
    std::vector<float> in_[2], out_[2];
};

// A rewrite at the largest lengths: the loop it starts from (controller 127's seconds before the phrase is
// recorded, then `then`), the press, and what brings the loop back to its length between warm presses.
struct Operation {
    const char* name;
    int seconds;  // 0: the loop the instance was made with
    std::vector<Midi> then;
    Midi press;
    std::vector<Midi> undo;
};

std::vector<Operation> operations() {
    const Midi stretch = key(55);
    std::vector<Operation> all = {
        {"stretch 8 s", 8, {}, stretch, {stretch}},  {"compress 16 s", 8, {stretch}, stretch, {stretch}},
        {"clear 16 s", 8, {stretch}, key(36), {}},   {"fold 8 s", 8, {}, key(82), {key(84)}},
        {"repeat 4 s", 4, {}, key(84), {key(82)}},   {"mirror 4 s", 4, {}, key(87), {key(82)}},
        {"mix-rev 16 s", 8, {stretch}, key(91), {}}, {"reverse 16 s", 8, {stretch}, key(48), {}},
    };
    // A new loop of every length, in place of the loop the instance was made with.
    static const char* const kNames[] = {"cc127 1 s", "cc127 2 s", "cc127 3 s", "cc127 4 s",
                                         "cc127 5 s", "cc127 6 s", "cc127 7 s", "cc127 8 s"};
    for (int seconds = 1; seconds <= 8; ++seconds) {
        all.push_back({kNames[seconds - 1], 0, {}, newLoop(seconds), {}});
    }
    return all;
}

// An instance switched on, the loop made, the phrase recorded and played on, and the case's own events.
void setUp(Instance& instance, const Operation& op) {
    instance.switchOn();
    std::vector<Midi> messages;
    if (op.seconds != 0) {
        messages.push_back(newLoop(op.seconds));
    }
    messages.push_back(kPedalDown);
    messages.push_back(kPedalUp);
    messages.insert(messages.end(), op.then.begin(), op.then.end());
    instance.perform(messages);
}

// Every sample of a figure, by its name, for the tables at the end.
std::map<std::string, std::vector<Press>> samples;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void report(benchmark::State& state, const std::string& name, const std::vector<Press>& presses) {
    std::vector<double> us;
    std::vector<double> faults;
    for (const Press& p : presses) {
        us.push_back(p.microseconds);
        faults.push_back(static_cast<double>(p.faults));
    }
    state.counters["median_us"] = median(us);
    state.counters["min_us"] = us.empty() ? 0.0 : *std::min_element(us.begin(), us.end());
    state.counters["faults"] = median(faults);
    samples[name] = presses;
}

std::string figureName(const char* kind, const char* layout, const std::string& what) {
    return std::string("press/") + kind + "/" + layout + "/" + what;
}

// A figure whose every iteration is `run`, which adds its presses to the list and answers the one whose
// time the iteration takes. Each run of the figure calls a copy of its own, so that whatever the copy
// makes ends with the run.
template <class Run>
void registerFigure(const std::string& name, int iterations, Run run) {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [=](benchmark::State& state) {
                                     Run each = run;
                                     std::vector<Press> presses;
                                     for (auto _ : state) {
                                         state.SetIterationTime(each(presses).microseconds * 1e-6);
                                     }
                                     report(state, name, presses);
                                 })
        ->Iterations(iterations)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
}

void registerPresses() {
    for (const bool stereo : {false, true}) {
        const char* layout = stereo ? "stereo" : "mono";
        for (const Operation& op : operations()) {
            registerFigure(figureName("cold", layout, op.name), kColdPresses,
                           [=](std::vector<Press>& presses) {
                               Instance instance(stereo);
                               setUp(instance, op);
                               presses.push_back(instance.press(op.press));
                               return presses.back();
                           });
            // One instance for all the presses, made at the first; its first press is the cold one.
            std::shared_ptr<Instance> warm;
            registerFigure(figureName("warm", layout, op.name), kWarmPresses,
                           [=](std::vector<Press>& presses) mutable {
                               if (!warm) {
                                   warm = std::make_shared<Instance>(stereo);
                                   setUp(*warm, op);
                                   warm->press(op.press);
                                   warm->perform(op.undo);
                               }
                               presses.push_back(warm->press(op.press));
                               warm->perform(op.undo);
                               return presses.back();
                           });
        }
        // Switching on: what the control thread pays for the reserve.
        registerFigure(figureName("cold", layout, "switch-on"), kColdPresses,
                       [=](std::vector<Press>& presses) {
                           Instance instance(stereo);
                           presses.push_back(instance.switchOn());
                           return presses.back();
                       });
        // One loop stretched again and again from 1 second: a clear between stretches turns the octave
        // switch back, and the phrase is recorded again after it. Five presses an iteration.
        registerFigure(figureName("series", layout, "stretch"), kColdPresses / 2,
                       [=](std::vector<Press>& presses) {
                           Instance instance(stereo);
                           instance.switchOn();
                           instance.perform({newLoop(1), kPedalDown, kPedalUp});
                           for (int step = 0; step < 5; ++step) {
                               presses.push_back(instance.press(key(55)));
                               instance.perform({key(36), kPedalDown, kPedalUp});
                           }
                           return presses.back();
                       });
    }
}

// The process's resident memory, in bytes.
long residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// The memory one instance holds, measured first, before any other instance has come and gone, so that
// what it takes comes fresh from the system.
void printMemory() {
    std::printf(
        "Memory of one instance (growth of the process's resident memory; aim: at most 12 MB once\n"
        "switched on with an 8-second stereo loop and its stretch)\n");
    const long start = residentBytes();
    auto line = [start](const char* what) {
        const double bytes = static_cast<double>(residentBytes() - start);
        std::printf("  %-44s %7.2f MB  %7.2f MiB\n", what, bytes / 1e6, bytes / (1 << 20));
    };
    {
        Instance instance(true);
        line("made");
        instance.switchOn();
        line("switched on (stereo)");
        instance.perform({newLoop(8), kPedalDown});
        instance.play(7 * kSecond, true);  // eight seconds of the phrase in all: the whole loop
        instance.perform({kPedalUp});
        line("8-second stereo loop, recorded throughout");
        instance.perform({key(55)});
        const double bytes = static_cast<double>(residentBytes() - start);
        line("and its stretch (1411200 elements)");
        std::printf("  %-44s %s\n\n", "aim", bytes <= 12e6 ? "met" : "MISSED");
    }
}

void printTables() {
    std::printf(
        "\nKey presses through effProcessEvents, microseconds (cold: median and fastest of %d fresh "
        "instances;\nwarm: median and fastest of %d presses on one instance); faults: median page "
        "faults of a press;\naim: cold median under %.0f us\n",
        kColdPresses, kWarmPresses, kAimMicroseconds);
    std::printf("%-7s %-14s %10s %10s %7s %10s %10s %7s  %s\n", "chan", "press", "cold", "fastest", "faults",
                "warm", "fastest", "faults", "aim");
    auto stats = [](const std::string& name, double& med, double& best, double& faults) {
        const auto found = samples.find(name);
        if (found == samples.end() || found->second.empty()) {
            return false;
        }
        std::vector<double> us, f;
        for (const Press& p : found->second) {
            us.push_back(p.microseconds);
            f.push_back(static_cast<double>(p.faults));
        }
        med = median(us);
        best = *std::min_element(us.begin(), us.end());
        faults = median(f);
        return true;
    };
    for (const char* layout : {"mono", "stereo"}) {
        std::vector<std::string> names;
        for (const Operation& op : operations()) {
            names.push_back(op.name);
        }
        names.push_back("switch-on");
        for (const std::string& what : names) {
            double cold = 0, coldBest = 0, coldFaults = 0, warm = 0, warmBest = 0, warmFaults = 0;
            if (!stats(figureName("cold", layout, what), cold, coldBest, coldFaults)) {
                continue;
            }
            const bool hasWarm = stats(figureName("warm", layout, what), warm, warmBest, warmFaults);
            const bool isPress = what != "switch-on";
            std::printf("%-7s %-14s %10.1f %10.1f %7.0f", layout, what.c_str(), cold, coldBest, coldFaults);
            if (hasWarm) {
                std::printf(" %10.1f %10.1f %7.0f", warm, warmBest, warmFaults);
            } else {
                std::printf(" %10s %10s %7s", "-", "-", "-");
            }
            std::printf("  %s\n", !isPress ? "(control thread)" : cold < kAimMicroseconds ? "met" : "MISSED");
        }
    }

    std::printf(
        "\nSuccessive stretches of one loop from 1 second, microseconds (median and fastest of %d "
        "fresh instances)\n",
        kColdPresses / 2);
    std::printf("%-7s %-12s %12s %10s %10s %7s  %s\n", "chan", "stretch", "elements", "median", "fastest",
                "faults", "");
    for (const char* layout : {"mono", "stereo"}) {
        const auto found = samples.find(figureName("series", layout, "stretch"));
        if (found == samples.end()) {
            continue;
        }
        const std::int32_t channels = std::strcmp(layout, "stereo") == 0 ? 2 : 1;
        for (int step = 0; step < 5; ++step) {
            std::vector<double> us, f;
            for (std::size_t i = static_cast<std::size_t>(step); i < found->second.size(); i += 5) {
                us.push_back(found->second[i].microseconds);
                f.push_back(static_cast<double>(found->second[i].faults));
            }
            const std::int32_t to = (2 << step) * kSecond * channels;
            char label[32];
            std::snprintf(label, sizeof label, "%d s -> %d s", 1 << step, 2 << step);
            std::printf("%-7s %-12s %12d %10.1f %10.1f %7.0f  %s\n", layout, label, to, median(us),
                        *std::min_element(us.begin(), us.end()), median(f),
                        to > 1411200 ? "beyond the reserve" : "");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string path = VORNELIO_MODULE_PATH;
    if (const char* chosen = std::getenv("VORNELIO_MODULE")) {
        path = chosen;
    }
    // --module=PATH is ours; every other argument goes to Google Benchmark.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--module=", 9) == 0) {
            path = argv[i] + 9;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    hosting::Module module(path);
    if (!module.isOpen()) {
        std::fprintf(stderr, "%s\n", module.failureText().c_str());
        return 1;
    }
    // Instances live until the figures are done; the module is not unloaded before the process ends.
    module.keepLoaded();
    entry = hosting::functionEntry<hosting::VstEntry>(module, "main");
    if (entry == nullptr) {
        std::fprintf(stderr, "%s has no export named main\n", path.c_str());
        return 1;
    }
    std::printf("Module: %s\n\n", path.c_str());
    printMemory();

    registerPresses();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTables();
    return 0;
}
