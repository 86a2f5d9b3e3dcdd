// Saves on a thread of their own while the audio thread runs the plug-in, as LV2 allows: every saved
// state must be the loop exactly as it stood at one block boundary. The instrument core plays the same
// performance in step and keeps the loop of every boundary to compare with. Under ThreadSanitizer any
// read of memory that the audio thread writes or frees meanwhile is reported too.
#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "instrument/SavedState.h"
#include "support/CorePlayer.h"
#include "support/LoopFingerprint.h"
#include "support/Lv2Host.h"
#include "support/Lv2Player.h"
#include "support/Performance.h"

namespace lv2test {
namespace {

using namespace harness;
using Cues = std::vector<Cue>;

namespace fs = std::filesystem;
using vornelio::InstrumentCore;
using vornelio::loopFingerprint;

// A host's side of a save: the properties it is handed, and the files it lets the plug-in make, in a
// folder of the test's own.
struct SaveHost {
    fs::path folder;
    LV2_URID chunk = 0;
    std::string stored;
    LV2_URID storedType = 0;

    static LV2_State_Status store(LV2_State_Handle handle, std::uint32_t, const void* value, std::size_t size,
                                  std::uint32_t type, std::uint32_t) {
        auto* host = static_cast<SaveHost*>(handle);
        host->stored.assign(static_cast<const char*>(value), size);
        host->storedType = type;
        return LV2_STATE_SUCCESS;
    }
    static char* makePath(LV2_State_Make_Path_Handle handle, const char* name) {
        return strdup((static_cast<SaveHost*>(handle)->folder / name).c_str());
    }
    static char* mapPath(LV2_State_Map_Path_Handle, const char* path) { return strdup(path); }
    static void freePath(LV2_State_Free_Path_Handle, char* path) { std::free(path); }

    // The saved bytes, from the file or from the property itself.
    std::vector<std::uint8_t> bytes() const {
        if (storedType == chunk) {
            return {stored.begin(), stored.end()};
        }
        std::ifstream in(std::string(stored.c_str()), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST(Lv2StateThreads, EverySaveWhileBlocksRunIsOneBlockBoundary) {
    Instance lv2(kStereoUri);
    lv2.activate();
    std::unique_ptr<InstrumentCore> twin = InstrumentCore::create(vornelio::TimeCount::musical);
    ASSERT_NE(twin, nullptr);
    twin->setChannels(2);
    twin->prepare({44100.0});

    std::mutex boundariesMutex;
    std::set<std::uint64_t> boundaries = {loopFingerprint(twin->loop())};
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};

    // Audio thread: a performance on short loops with every rewriting key, its events inside the blocks;
    // the twin's loop after every block is a state the next block's start may hand to a save.
    std::thread audio([&] {
        Lv2Player player(lv2);
        CorePlayer core(*twin);
        const std::uint8_t keys[] = {55, 84, 48, 82, 75, 87, 91, 55, 36};
        for (int n = 0; !stop.load(); ++n) {
            Cues events;
            events.reserve(3);
            if (n % 200 == 0) {
                events.push_back(newLoop(3, 1));
            }
            if (n % 7 == 0) {
                events.push_back(pedal(17, n % 14 == 0));
            }
            if (n % 23 == 0) {
                events.push_back(press(100, keys[(n / 23) % 9]));
            }
            const Performance block = {{256, events}};
            play(player, block, 2, n * 256);
            play(core, block, 2, n * 256);
            const std::uint64_t f = loopFingerprint(twin->loop());
            {
                const std::lock_guard<std::mutex> lock(boundariesMutex);
                boundaries.insert(f);
            }
            blocks.fetch_add(1);
        }
    });

    // Control thread: saves through the plug-in's state interface, by turns into a file of the session
    // and inline.
    const fs::path folder = fs::temp_directory_path() / ("vornelio-lv2-threads-" + std::to_string(getpid()));
    fs::create_directories(folder);
    SaveHost host;
    host.folder = folder;
    host.chunk = World::instance().map().map(LV2_ATOM__Chunk);
    LV2_State_Make_Path make = {&host, SaveHost::makePath};
    LV2_State_Map_Path map = {&host, SaveHost::mapPath, SaveHost::mapPath};
    LV2_State_Free_Path free = {&host, SaveHost::freePath};
    const LV2_Feature makeFeature = {LV2_STATE__makePath, &make};
    const LV2_Feature mapFeature = {LV2_STATE__mapPath, &map};
    const LV2_Feature freeFeature = {LV2_STATE__freePath, &free};
    const LV2_Feature* withFiles[] = {&makeFeature, &mapFeature, &freeFeature, nullptr};
    const LV2_Feature* withoutFiles[] = {nullptr};

    int saved = 0;
    std::string failure;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (failure.empty() && (std::chrono::steady_clock::now() < end || saved < 20)) {
        const bool file = saved % 2 == 0;
        const LV2_State_Status status = lv2.stateInterface()->save(lv2.handle(), SaveHost::store, &host, 0,
                                                                   file ? withFiles : withoutFiles);
        if (status != LV2_STATE_SUCCESS) {
            failure = "save " + std::to_string(saved) + " failed: " + lv2.log().text();
            break;
        }
        vornelio::SavedState state;
        const vornelio::StateError error = vornelio::decodeSavedState(host.bytes(), state);
        if (error != vornelio::StateError::none) {
            failure = std::string("save ") + std::to_string(saved) + ": " + vornelio::describe(error);
            break;
        }
        const vornelio::LoopImage& image = *state.loop;
        const std::uint64_t f = loopFingerprint(image);
        {
            const std::lock_guard<std::mutex> lock(boundariesMutex);
            if (boundaries.count(f) != 1) {
                failure = "save " + std::to_string(saved) + " is no block boundary";
            }
        }
        if (image.channels != 2) {
            failure = "save " + std::to_string(saved) + " holds a mono loop";
        }
        ++saved;
    }
    stop.store(true);
    audio.join();
    fs::remove_all(folder);
    EXPECT_EQ(failure, "");
    EXPECT_GT(blocks.load(), saved);
    std::printf("%d saves over %d blocks\n", saved, blocks.load());
}

}  // namespace
}  // namespace lv2test
