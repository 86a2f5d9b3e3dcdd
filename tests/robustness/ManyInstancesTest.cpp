// Instances over a long session: thousands created, used and closed leave no memory behind, and hundreds
// alive at once, each with its own loop, programs and events, do not hear one another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "support/LoadedModule.h"

#if defined(__SANITIZE_ADDRESS__)
#define VORNELIO_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORNELIO_LEAK_CHECKS 1
#endif
#endif

#if defined(VORNELIO_LEAK_CHECKS)
#include <sanitizer/lsan_interface.h>
#elif defined(__GLIBC__) && !defined(__SANITIZE_THREAD__)
#include <malloc.h>
#define VORNELIO_HEAP_ACCOUNTING 1
#endif

namespace hosttest {

using namespace harness;
namespace {

using namespace vst;

// Bytes the C heap holds for the program, mapped blocks included.
std::size_t heapInUse() {
#if defined(VORNELIO_HEAP_ACCOUNTING)
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#else
    return 0;
#endif
}

// One short life of an instance: switched on, a loop made and recorded, keys pressed, texts read,
// parameters and programs changed, blocks played, then closed.
void liveBriefly(int i) {
    ModuleInstance plugin;
    plugin.dispatch(effMainsChanged, 0, 1);
    plugin.dispatch(effSetProgram, 0, i % 32);
    plugin.effect()->setParameter(plugin.effect(), i % 3, 0.5f);
    char text[kVstMaxNameLen] = {};
    plugin.dispatch(effGetParamDisplay, i % 3, 0, text);
    plugin.dispatch(effSetProgramName, 0, 0, text);
    EXPECT_EQ(plugin.sendMidi({{0xB0, 127, static_cast<unsigned char>(1 + i % 8)}, {0xB0, 64, 127}}), 1);
    std::vector<float> in(64, 0.25f), out0, out1;
    plugin.play(in, out0, out1);
    EXPECT_EQ(
        plugin.sendMidi({{0xB0, 64, 0}, {0x90, 48, 1}, {0x90, static_cast<unsigned char>(36 + i % 56), 90}}),
        1);
    plugin.play(in, out0, out1);
    EXPECT_EQ(plugin.close(), 1);
}

TEST(ManyInstances, TenThousandComeAndGoWithoutALeak) {
    RecordingHost::reset();
    liveBriefly(0);  // the first instance may set up the test's own bookkeeping
    [[maybe_unused]] const std::size_t before = heapInUse();
    for (int i = 0; i < 10000; ++i) {
        RecordingHost::calls.clear();
        liveBriefly(i);
        if (HasFailure()) {
            break;
        }
    }
    RecordingHost::calls.shrink_to_fit();
#if defined(VORNELIO_LEAK_CHECKS)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer found memory that was never released";
#elif defined(VORNELIO_HEAP_ACCOUNTING)
    // One lost loop buffer alone would hold 176 kB or more.
    EXPECT_LT(heapInUse(), before + 64 * 1024) << "the heap grew by " << heapInUse() - before << " bytes";
#endif
}

// A checksum of a block of samples, bit for bit.
std::uint64_t mix(std::uint64_t hash, const std::vector<float>& samples) {
    for (float s : samples) {
        std::uint32_t bits;
        std::memcpy(&bits, &s, sizeof(bits));
        hash = (hash ^ bits) * 0x100000001B3ull;
    }
    return hash;
}

// The session of instance i, one block at a time: its own program, Dry Mix and loop length, a phrase of
// its own level recorded under the pedal, its own keys, and playback over more than a lap.
class Session {
public:
    static constexpr int kBlocks = 48;
    static constexpr int kFrames = 1024;

    explicit Session(int i) : i_(i), plugin_(std::make_unique<ModuleInstance>()) {
        plugin_->dispatch(effSetProgram, 0, i % 32);
        plugin_->effect()->setParameter(plugin_->effect(), 2, static_cast<float>(i) / 512.0f);
        plugin_->sendMidi({{0xB0, 127, 1}, {0xB0, 64, 127}});
    }

    void step(int block) {
        if (block == 4) {
            plugin_->sendMidi({{0xB0, 64, 0}});
        }
        if (block == 6 && i_ % 2 == 1) {
            plugin_->sendMidi({{0x90, 48, 100}});  // odd instances play backwards
        }
        if (block == 8 && i_ % 3 == 0) {
            plugin_->sendMidi({{0x90, 75, 100}});
        }
        if (block == 20 && i_ % 3 == 0) {
            plugin_->sendMidi({{0x90, 72, 100}});
        }
        const float level = static_cast<float>(i_ + 1) / 256.0f;
        std::vector<float> in(kFrames, block < 4 ? level : 0.0f), out0, out1;
        plugin_->play(in, out0, out1);
        hash_ = mix(mix(hash_, out0), out1);
    }

    std::uint64_t hash() const { return hash_; }
    void close() { plugin_.reset(); }

private:
    int i_;
    std::unique_ptr<ModuleInstance> plugin_;
    std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

TEST(ManyInstances, TwoHundredFiftySixAliveAtOnceStayIndependent) {
    RecordingHost::reset();
    constexpr int kInstances = 256;
    // Each session alone, one after another.
    std::vector<std::uint64_t> alone;
    for (int i = 0; i < kInstances; ++i) {
        Session session(i);
        for (int block = 0; block < Session::kBlocks; ++block) {
            session.step(block);
        }
        alone.push_back(session.hash());
    }
    // The sessions' outputs differ, so a mix-up between instances would show.
    EXPECT_EQ(std::set<std::uint64_t>(alone.begin(), alone.end()).size(),
              static_cast<std::size_t>(kInstances));

    // All of them alive together, block by block in turn.
    std::vector<std::unique_ptr<Session>> sessions;
    for (int i = 0; i < kInstances; ++i) {
        sessions.push_back(std::make_unique<Session>(i));
    }
    for (int block = 0; block < Session::kBlocks; ++block) {
        for (auto& session : sessions) {
            session->step(block);
        }
    }
    for (int i = 0; i < kInstances; ++i) {
        EXPECT_EQ(sessions[i]->hash(), alone[i]) << "instance " << i;
    }
    for (auto& session : sessions) {
        session->close();
    }
}

}  // namespace
}  // namespace hosttest
