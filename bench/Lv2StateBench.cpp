// The loop in an LV2 session, measured on the built plug-in as lilv loads it, with the largest loop there
// is to save (8 seconds in stereo, recorded full of noise): the size of the saved state, the time the
// plug-in's save and restore take, and what a save costs the audio thread, which copies the loop for it
// at the start of one block, against the blocks around it.
#include <benchmark/benchmark.h>
#include <lilv/lilv.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lv2/atom/atom.h"
#include "lv2/atom/util.h"
#include "lv2/midi/midi.h"
#include "lv2/state/state.h"
#include "lv2/urid/urid.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The length of every block: run() passes it to the plug-in and the four audio buffers are sized
// to it, so they cannot drift apart. At kHostRate one block is 256 / 48000 s, about 5.33 ms, which
// is the period the paced loops keep.
constexpr std::uint32_t kBlock = 256;
constexpr double kHostRate = 48000.0;  // the period of a paced host: 256 frames at 48 kHz

// Hands out a number for each URI, the same one whenever the URI comes again: the first URI gets
// 1, the second 2, and the first asked for again still 1. Numbers stay valid because nothing is
// removed from the list. The lock is needed because run() maps URIs on the audio thread while a
// save may be under way on another.
class UridMap {
public:
    // The C interface takes a plain function pointer, so the lambda captures nothing and finds its
    // object through the handle. The handle is this object's address, so the object must stay
    // where it was made.
    UridMap() {
        feature_.handle = this;
        feature_.map = [](LV2_URID_Map_Handle self, const char* uri) {
            return static_cast<UridMap*>(self)->map(uri);
        };
    }
    LV2_URID map(const char* uri) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = std::find(uris_.begin(), uris_.end(), uri);
        if (found != uris_.end()) {
            // One more than the index, because LV2 reserves 0 to mean "no URID".
            return static_cast<LV2_URID>(found - uris_.begin() + 1);
        }
        uris_.emplace_back(uri);
        return static_cast<LV2_URID>(uris_.size());
    }
    LV2_URID_Map* feature() { return &feature_; }

private:
    std::mutex mutex_;
    std::deque<std::string> uris_;
    LV2_URID_Map feature_;
};

// The stereo plug-in with its ports connected, its loop 8 seconds of recorded noise, and a folder for
// the files its saves make.
class Session {
public:
    // The order matters: the world must know the bundle before the plug-in can be looked up, and
    // all ports are connected before the first block runs. The process id in the folder's name
    // keeps two runs of the program apart.
    Session()
        : world_(lilv_world_new()),
          folder_(fs::temp_directory_path() / ("vornelio-lv2-bench-" + std::to_string(getpid()))) {
        // The slash after the path is part of what lilv expects of a bundle's URI: it names a
        // directory.
        LilvNode* bundle = lilv_new_file_uri(world_, nullptr, VORNELIO_LV2_BUNDLE "/");
        lilv_world_load_bundle(world_, bundle);
        lilv_node_free(bundle);
        LilvNode* uri = lilv_new_uri(world_, "https://vornelio.example/plugins/VornelioVSTi/stereo");
        // The plug-in belongs to the world and is not freed here; the pointer is good until
        // lilv_world_free.
        plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
        lilv_node_free(uri);
        if (plugin_ == nullptr) {
            throw std::runtime_error("no stereo plug-in in " VORNELIO_LV2_BUNDLE);
        }
        // The feature and its array live only as long as this constructor, but the map they point
        // to is a member and outlives the instance.
        const LV2_Feature mapFeature = {LV2_URID__map, map_.feature()};
        const LV2_Feature* features[] = {&mapFeature, nullptr};
        instance_ = lilv_plugin_instantiate(plugin_, kHostRate, features);
        if (instance_ == nullptr) {
            throw std::runtime_error("the plug-in made no instance");
        }
        state_ = static_cast<const LV2_State_Interface*>(
            lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
        for (auto& channel : in_) {
            channel.assign(kBlock, 0.0f);
        }
        for (auto& channel : out_) {
            channel.assign(kBlock, 0.0f);
        }
        // 64 words of 8 bytes, so 512 bytes for each atom port, aligned to 8 bytes as atoms must
        // be.
        midi_.assign(64, 0);
        notify_.assign(64, 0);
        // Symbol i goes with buffer i below, so a port added to one list needs its place in the
        // other and in the loop's count. Looking ports up by symbol leaves the code independent of
        // their index in the plug-in.
        const char* symbols[] = {"in_1",   "in_2",     "out_1",    "out_2",  "midi_in",
                                 "notify", "feedback", "loop_mix", "dry_mix"};
        void* buffers[] = {in_[0].data(),  in_[1].data(), out_[0].data(), out_[1].data(), midi_.data(),
                           notify_.data(), &controls_[0], &controls_[1],  &controls_[2]};
        for (int i = 0; i < 9; ++i) {
            LilvNode* symbol = lilv_new_string(world_, symbols[i]);
            const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin_, symbol);
            lilv_node_free(symbol);
            lilv_instance_connect_port(instance_, lilv_port_get_index(plugin_, port), buffers[i]);
        }
        fs::create_directories(folder_);
        lilv_instance_activate(instance_);
        active_ = true;

        // An 8-second stereo loop, recorded full of noise.
        std::minstd_rand random(11);
        // The generator starts from a fixed seed, so each run of the program records the same
        // noise; the channels draw from it in turn and therefore differ.
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        // Both messages go into one block, and in this order: controller 127 asks for the loop
        // before controller 64 presses the pedal.
        run({{0xB0, 127, 8}, {0xB0, 64, 127}});
        for (std::uint32_t done = 0; done < 8 * 44100 + kBlock; done += kBlock) {
            for (auto& channel : in_) {
                std::generate(channel.begin(), channel.end(), [&] { return noise(random); });
            }
            run();
        }
        // The block that releases the pedal still carries the last noise at its inputs; they are
        // silenced only after it.
        run({{0xB0, 64, 0}});
        for (auto& channel : in_) {
            std::fill(channel.begin(), channel.end(), 0.0f);
        }
        for (int i = 0; i < 400; ++i) {
            run();  // the fade after the pedal, and the loop playing on
        }
    }

    // Teardown runs against the order of construction: the instance is deactivated before it is
    // freed, and freed before the world that its plug-in's data belongs to. The folder goes last,
    // with the files the saves left in it.
    ~Session() {
        if (active_) {
            lilv_instance_deactivate(instance_);
        }
        lilv_instance_free(instance_);
        lilv_world_free(world_);
        fs::remove_all(folder_);
    }

    // One block, with these MIDI messages at frame 0.
    void run(const std::vector<std::vector<std::uint8_t>>& messages = {}) {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(midi_.data());
        sequence->atom.type = map_.map(LV2_ATOM__Sequence);
        // An atom's size leaves out its own header, so an empty sequence counts only its 8-byte
        // body. That is also the offset from the body at which the first event belongs.
        sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
        for (const auto& m : messages) {
            // The size so far doubles as the write position. Nothing checks it against the
            // 512-byte buffer, so callers must keep the list short: three-byte messages take 24
            // bytes each, which leaves room for twenty.
            auto* event = reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<std::uint8_t*>(&sequence->body) +
                                                            sequence->atom.size);
            event->time.frames = 0;
            event->body.type = map_.map(LV2_MIDI__MidiEvent);
            event->body.size = static_cast<std::uint32_t>(m.size());
            std::memcpy(event + 1, m.data(), m.size());
            // Padded to a multiple of 8 so that the next event starts aligned: 16 bytes of event
            // header and 3 of MIDI make 19, rounded up to 24. Two messages bring the size to 8 +
            // 24 + 24 = 56.
            sequence->atom.size += lv2_atom_pad_size(sizeof(LV2_Atom_Event) + event->body.size);
        }
        // On an output atom port the host states the room available before each run, and the
        // plug-in replaces it with what it wrote, so this has to be set again for every block.
        reinterpret_cast<LV2_Atom_Sequence*>(notify_.data())->atom.size = 256;
        lilv_instance_run(instance_, kBlock);
    }

    // Calls the plug-in only on a change, so that activate and deactivate strictly alternate. It
    // must not be called while another thread is in run().
    void setActive(bool active) {
        if (active != active_) {
            active ? lilv_instance_activate(instance_) : lilv_instance_deactivate(instance_);
            active_ = active;
        }
    }

    // The plug-in's save, into a file of the folder or inline. The saved bytes' size.
    std::size_t save(bool toFile) {
        stored_.clear();
        // The path is made with strdup because the plug-in that receives it has to free it.
        const LV2_State_Make_Path make = {
            this, [](LV2_State_Make_Path_Handle self, const char* name) {
                return strdup((static_cast<Session*>(self)->folder_ / name).c_str());
            }};
        // Both directions return a copy of the path unchanged, so what gets stored for a file is
        // its real path, which the size query below and restore() can use directly.
        const LV2_State_Map_Path mapPath = {
            this, [](LV2_State_Map_Path_Handle, const char* p) { return strdup(p); },
            [](LV2_State_Map_Path_Handle, const char* p) { return strdup(p); }};
        const LV2_Feature makeFeature = {LV2_STATE__makePath, const_cast<LV2_State_Make_Path*>(&make)};
        const LV2_Feature mapFeature = {LV2_STATE__mapPath, const_cast<LV2_State_Map_Path*>(&mapPath)};
        const LV2_Feature* withFile[] = {&makeFeature, &mapFeature, nullptr};
        const LV2_Feature* inlineOnly[] = {nullptr};
        const LV2_State_Status status =
            state_->save(lilv_instance_get_handle(instance_), store, this, 0, toFile ? withFile : inlineOnly);
        if (status != LV2_STATE_SUCCESS) {
            throw std::runtime_error("the save failed");
        }
        // With a file the stored value is its path, and c_str() ends it at the first null, so a
        // terminator counted in the value's size does not get into the file name. Inline, the
        // stored value is the state itself.
        return toFile ? fs::file_size(stored_.c_str()) : stored_.size();
    }

    // The plug-in's restore of what the last save stored.
    void restore() {
        const LV2_State_Map_Path mapPath = {
            this, [](LV2_State_Map_Path_Handle, const char* p) { return strdup(p); },
            [](LV2_State_Map_Path_Handle, const char* p) { return strdup(p); }};
        const LV2_Feature mapFeature = {LV2_STATE__mapPath, const_cast<LV2_State_Map_Path*>(&mapPath)};
        const LV2_Feature* features[] = {&mapFeature, nullptr};
        if (state_->restore(lilv_instance_get_handle(instance_), retrieve, this, 0, features) !=
            LV2_STATE_SUCCESS) {
            throw std::runtime_error("the restore failed");
        }
    }

private:
    // Copies the value, since the plug-in's pointer need not outlast the call. There is room for
    // one property: a second store in the same save would replace the first.
    static LV2_State_Status store(LV2_State_Handle self, std::uint32_t key, const void* value,
                                  std::size_t size, std::uint32_t type, std::uint32_t) {
        auto* session = static_cast<Session*>(self);
        session->storedKey_ = key;
        session->storedType_ = type;
        session->stored_.assign(static_cast<const char*>(value), size);
        return LV2_STATE_SUCCESS;
    }
    static const void* retrieve(LV2_State_Handle self, std::uint32_t key, std::size_t* size,
                                std::uint32_t* type, std::uint32_t* flags) {
        auto* session = static_cast<Session*>(self);
        // A null return is how LV2 says that a key has no value. Before any save the stored key is
        // 0, which UridMap never gives out.
        if (key != session->storedKey_) {
            return nullptr;
        }
        *size = session->stored_.size();
        *type = session->storedType_;
        *flags = LV2_STATE_IS_POD;
        return session->stored_.data();
    }

    UridMap map_;
    LilvWorld* world_;
    const LilvPlugin* plugin_ = nullptr;
    LilvInstance* instance_ = nullptr;
    const LV2_State_Interface* state_ = nullptr;
    bool active_ = false;
    fs::path folder_;
    // The plug-in holds the addresses of these buffers, and of the atom and control values below,
    // from the constructor on. They may be refilled but never resized.
    std::vector<float> in_[2], out_[2];
    std::vector<std::uint64_t> midi_, notify_;
    float controls_[3] = {0.95f, 1.0f, 0.0f};
    std::string stored_;
    std::uint32_t storedKey_ = 0;
    std::uint32_t storedType_ = 0;
};

// Made at the first call and shared by all the benchmarks, so the loop is recorded once. Each
// benchmark calls it ahead of its timed loop, which keeps the recording out of the figures.
Session& session() {
    static Session s;
    return s;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// An audio thread of a host: blocks of 256 frames at the pace of 48 kHz, or back to back.
class AudioThread {
public:
    explicit AudioThread(bool paced) {
        thread_ = std::thread([this, paced] {
            const auto period = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(kBlock / kHostRate));
            auto next = Clock::now();
            while (!stop_.load()) {
                session().run();
                if (paced) {
                    // The due time advances by whole periods from the start, not from when the
                    // block ended. After a late block the sleep returns at once and the thread
                    // catches up, as a host with a fixed deadline would.
                    next += period;
                    std::this_thread::sleep_until(next);
                }
            }
        });
    }
    ~AudioThread() {
        // The flag is seen after the current block and its sleep, so the join waits about one
        // period at most when blocks are on time.
        stop_.store(true);
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void saveInactive(benchmark::State& state, bool toFile) {
    session().setActive(false);
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = session().save(toFile);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    session().setActive(true);
}

void saveWhileBlocksRun(benchmark::State& state) {
    // Activation comes before the audio thread exists, so it cannot overlap a block. The thread is
    // joined when `audio` goes out of scope, before another benchmark can change the state.
    session().setActive(true);
    std::size_t bytes = 0;
    const AudioThread audio(true);
    for (auto _ : state) {
        const auto start = Clock::now();
        bytes = session().save(true);
        state.SetIterationTime(seconds(Clock::now() - start));
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void restore(benchmark::State& state, bool active) {
    session().setActive(false);
    // Makes its own state to restore, so the benchmark does not depend on a save benchmark having
    // run before it under a filter.
    session().save(true);
    session().setActive(active);
    for (auto _ : state) {
        session().restore();
        if (active) {
            state.PauseTiming();
            session().run();  // takes the restored loop over, and hands back the one it replaced
            state.ResumeTiming();
        }
    }
    session().setActive(true);
}

void ordinaryBlock(benchmark::State& state) {
    session().setActive(true);
    for (auto _ : state) {
        session().run();
    }
    // Items are frames, so the rate reported is frames per second.
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// The audio thread's side of a save: blocks at the pace of a host while another thread saves (inline, so
// that no file is written). One block of each save copies the loop, the slowest by far; the figure is its
// time, and the counter `next` the time of the slowest of the other blocks of the same save.
void blocksOfASave(benchmark::State& state) {
    session().setActive(true);
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kBlock / kHostRate));
    double next = 0.0;
    double blocks = 0.0;
    for (auto _ : state) {
        std::atomic<bool> saved{false};
        std::thread saver([&saved] {
            session().save(false);
            saved.store(true);
        });
        std::vector<double> times;
        auto due = Clock::now();
        while (!saved.load()) {
            // Only the block is timed; the sleep up to the next due time stays outside the figure.
            const auto start = Clock::now();
            session().run();
            times.push_back(seconds(Clock::now() - start));
            due += period;
            std::this_thread::sleep_until(due);
        }
        saver.join();
        // Slowest first: times of 40, 900 and 35 us give 900 as the iteration's time and add 40 to
        // `next`. A save that spans a single block adds 0.
        std::sort(times.begin(), times.end(), std::greater<>());
        state.SetIterationTime(times[0]);
        next += times.size() > 1 ? times[1] : 0.0;
        blocks += static_cast<double>(times.size());
    }
    // Both counters are means over the saves; `next` was summed in seconds and is turned into
    // microseconds here.
    const double n = static_cast<double>(state.iterations());
    state.counters["next_us"] = next / n * 1e6;
    state.counters["blocks"] = blocks / n;
}

void registerAll() {
    benchmark::RegisterBenchmark("lv2/save/8s-stereo/inactive/file", saveInactive, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("lv2/save/8s-stereo/inactive/inline", saveInactive, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("lv2/save/8s-stereo/while-256-frame-blocks-run-at-48kHz/file",
                                 saveWhileBlocksRun)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("lv2/restore/8s-stereo/inactive/file", restore, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("lv2/restore/8s-stereo/active/file", restore, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("lv2/audio/256-frame-block/8s-stereo", ordinaryBlock)
        ->Unit(benchmark::kMicrosecond);
    // Manual time makes the library take the figure from SetIterationTime; its own clock would
    // also count starting the saver thread and the sleeps between blocks.
    benchmark::RegisterBenchmark("lv2/audio/block-that-copies-for-a-save/8s-stereo", blocksOfASave)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
    // Initialize takes the library's own flags out of argv, so whatever is left is unknown and
    // ends the program with 1. Registering makes no Session; the first benchmark that runs does,
    // and it is destroyed as the process exits.
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
