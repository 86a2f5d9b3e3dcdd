// What a key press costs the audio thread of a switched-on instance. The built module is loaded as a host
// loads it and switched on (effMainsChanged), a phrase is recorded into its loop, and then one event call
// presses a key or sends controller 127: every rewrite, mono and stereo, up to the largest loops there
// are (8 seconds of stereo, 705600 elements, and its octave stretch, 1411200). During that call the
// instance must neither call the allocator (no allocation, no release) nor make the thread fault a page
// in, minor or major: the arrays come from the reserve that switching on made, with every page mapped.
// A loop stretched beyond the reserve, and an instance never switched on, allocate as before; they must
// still play exactly as the instrument linked into the test does after the same performance.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "support/Instance.h"
#include "support/LinkedInstrument.h"
#include "support/LoadedModule.h"

#if defined(VORNELIO_HEAP_WATCH)
#include "support/HeapWatch.h"
#endif

namespace robustness {
namespace {

using namespace vst;
using harness::Instance;
using harness::LinkedInstance;
using harness::Midi;

constexpr std::int32_t kBlock = 512;
constexpr std::int32_t kPhraseFrames = 44100;  // one second recorded at the start of every case

// What one event call cost the calling thread.
struct Cost {
    long allocations = 0;
    long releases = 0;
    long minorFaults = 0;
    long majorFaults = 0;
};

// An instance of the built module, under a host that answers the version request only.
class ModuleInstance : public Instance {
public:
    ModuleInstance() : Instance(harness::moduleEntry(), harness::quietHost) {}
};

bool isPedal(const Midi& m, bool down) {
    return m.size() == 3 && m[0] == 0xB0 && m[1] == 64 && (m[2] > 64) == down;
}

// Plays `frames` frames in host-sized blocks: the phrase (a different one on each channel) as input, or
// silence. The outputs, channel 0 then channel 1, are appended to `taken` when given.
void playFrames(const Instance& plugin, bool stereo, std::int32_t frames, bool phrase,
                std::vector<float>* taken = nullptr) {
    std::vector<float> in0(kBlock), in1(stereo ? kBlock : 0), out0, out1;
    for (std::int32_t done = 0; done < frames; done += kBlock) {
        const std::int32_t n = std::min(kBlock, frames - done);
        in0.resize(static_cast<std::size_t>(n));
        in1.resize(stereo ? static_cast<std::size_t>(n) : 0);
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int32_t t = done + i;
            in0[static_cast<std::size_t>(i)] =
                phrase ? 0.25f * static_cast<float>(t % 89) / 89.0f - 0.1f : 0.0f;
            if (stereo) {
                in1[static_cast<std::size_t>(i)] = phrase ? 0.5f - static_cast<float>(t % 61) / 61.0f : 0.0f;
            }
        }
        plugin.play(in0, out0, out1, in1);
        if (taken != nullptr) {
            taken->insert(taken->end(), out0.begin(), out0.end());
            taken->insert(taken->end(), out1.begin(), out1.end());
        }
    }
}

// One case: the loop it starts from, what is done to it after the phrase is recorded, and the press whose
// cost is counted.
struct Case {
    std::string name;
    bool stereo = false;
    int seconds = 0;         // controller 127's value before recording; 0 keeps the loop the instance has
    std::vector<Midi> then;  // one event call each; the pedal held down records another second
    Midi press;
    std::int32_t length = 0;  // the loop's length afterwards, in elements
    bool withinReserve = true;
    enum class SwitchOn { first, afterRecording, never } switchOn = SwitchOn::first;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Brings an instance to the state just before the press, as a host would: switched on, the channels
// connected, one block played (which sets the channel count the new loops are sized for), the loop
// made, a phrase recorded into it and played on, then the case's own events, each followed by audio.
void perform(const Instance& plugin, const Case& c) {
    if (c.switchOn == Case::SwitchOn::first) {
        plugin.dispatch(effMainsChanged, 0, 1);
    }
    if (c.stereo) {
        plugin.dispatch(effConnectInput, 1, 1);
    }
    playFrames(plugin, c.stereo, kBlock, false);
    std::vector<Midi> events;
    if (c.seconds != 0) {
        events.push_back({0xB0, 127, static_cast<unsigned char>(c.seconds)});
    }
    events.push_back({0xB0, 64, 127});
    events.push_back({0xB0, 64, 0});
    events.insert(events.end(), c.then.begin(), c.then.end());
    for (const Midi& m : events) {
        plugin.sendMidi({m});
        playFrames(plugin, c.stereo, isPedal(m, true) ? kPhraseFrames : 2 * kBlock, isPedal(m, true));
    }
    if (c.switchOn == Case::SwitchOn::afterRecording) {
        plugin.dispatch(effMainsChanged, 0, 1);
    }
}

Cost pressCounted(const Instance& plugin, MidiEventList& events) {
    rusage before{}, after{};
    Cost cost;
    getrusage(RUSAGE_THREAD, &before);
#if defined(VORNELIO_HEAP_WATCH)
    const harness::HeapReport heap = harness::watchHeap([&] { plugin.send(events); });
    cost.allocations = heap.allocations;
    cost.releases = heap.releases;
#else
    plugin.send(events);
#endif
    getrusage(RUSAGE_THREAD, &after);
    cost.minorFaults = after.ru_minflt - before.ru_minflt;
    cost.majorFaults = after.ru_majflt - before.ru_majflt;
    return cost;
}

class Press : public testing::TestWithParam<Case> {
protected:
    // glibc raises its threshold for mapping large blocks afresh whenever it releases one, and from then on
    // serves loops from memory that earlier cases have already touched; a fixed threshold gives every case
    // fresh memory, as a host's first instance gets.
    static void SetUpTestSuite() { mallopt(M_MMAP_THRESHOLD, 128 * 1024); }
};

TEST_P(Press, CostsTheAudioThreadNoAllocationAndNoPageFault) {
    const Case& c = GetParam();
    ModuleInstance plugin;
    LinkedInstance twin;
    perform(plugin, c);
    perform(twin, c);
    MidiEventList events = harness::midiEvents({c.press});  // made before the count
    const Cost cost = pressCounted(plugin, events);
    twin.sendMidi({c.press});
    ASSERT_EQ(twin.loop().loopLength, c.length) << "the case does not reach the length it names";

    // The module plays on exactly as the linked instrument does: one whole lap and a block more.
    const std::int32_t frames = c.length / (c.stereo ? 2 : 1) + kBlock;
    std::vector<float> heard, expected;
    playFrames(plugin, c.stereo, frames, false, &heard);
    playFrames(twin, c.stereo, frames, false, &expected);
    EXPECT_TRUE(heard == expected) << "the module's loop differs from the linked instrument's";

#if !defined(VORNELIO_HEAP_WATCH)
    GTEST_SKIP() << "counts are taken in the ordinary build only: a sanitizer brings an allocator of its own "
                    "(which the heap watch must not replace) and maps shadow memory as the loop is touched";
#endif
    if (c.withinReserve) {
        EXPECT_EQ(cost.allocations, 0);
        EXPECT_EQ(cost.releases, 0);
        EXPECT_EQ(cost.minorFaults, 0) << "minor page faults";
        EXPECT_EQ(cost.majorFaults, 0) << "major page faults";
    } else {
        // The proof that the counts see the module's heap at all.
        EXPECT_GE(cost.allocations, 1) << "beyond the reserve the new loop is allocated";
        if (c.switchOn == Case::SwitchOn::never) {
            EXPECT_GE(cost.releases, 1) << "without a reserve the old loop is released";
        }
    }
}

Midi key(unsigned char k) { return {0x90, k, 100}; }

constexpr std::int32_t kSecond = 44100;
constexpr std::int32_t kReserve = 1411200;  // elements in each reserve array

// From a new 8-second loop with the phrase in it, stretches (each followed by a clear, so that the next
// press stretches again) up to the reserve's room, then records the phrase again.
std::vector<Midi> toTheReserve(bool stereo) {
    std::vector<Midi> then = {key(55), key(36)};
    if (!stereo) {
        then.insert(then.end(), {key(55), key(36)});
    }
    then.insert(then.end(), {{0xB0, 64, 127}, {0xB0, 64, 0}});
    return then;
}

std::vector<Case> cases() {
    const Midi stretch = key(55), clear = key(36), fold = key(82), repeat = key(84), mirror = key(87),
               mixReverse = key(91), reverse = key(48);
    std::vector<Case> all;
    for (const bool stereo : {false, true}) {
        const std::string suffix = stereo ? "Stereo" : "Mono";
        const std::int32_t ch = stereo ? 2 : 1;
        const std::int32_t initial = 4 * kSecond;  // the loop an instance starts with, in either layout
        const std::int32_t longest = 8 * kSecond * ch;
        const std::vector<Case> table = {
            // The first press rewrites the loop the instance was made with.
            {"Stretch", stereo, 0, {}, stretch, 2 * initial},
            {"Compress", stereo, 0, {stretch}, stretch, initial},
            {"Clear", stereo, 0, {}, clear, initial},
            {"Fold", stereo, 0, {}, fold, initial / 2},
            {"Repeat", stereo, 0, {}, repeat, 2 * initial},
            {"Mirror", stereo, 0, {}, mirror, 2 * initial},
            {"MixReverse", stereo, 0, {}, mixReverse, initial},
            {"Reverse", stereo, 0, {}, reverse, initial},
            // The largest loops.
            {"StretchLongest", stereo, 8, {}, stretch, 2 * longest},
            {"CompressLongest", stereo, 8, {stretch}, stretch, longest},
            {"ClearStretchedLongest", stereo, 8, {stretch}, clear, 2 * longest},
            {"FoldStretchedLongest", stereo, 8, {stretch}, fold, longest},
            {"RepeatToLongest", stereo, 4, {}, repeat, longest},
            {"MirrorToLongest", stereo, 4, {}, mirror, longest},
            {"MixReverseStretchedLongest", stereo, 8, {stretch}, mixReverse, 2 * longest},
            {"ReverseStretchedLongest", stereo, 8, {stretch}, reverse, 2 * longest},
            {"NewLoopAfterStretchedLongest", stereo, 8, {stretch}, {0xB0, 127, 8}, longest},
            // Past the reserve, and without one.
            {"StretchBeyondTheReserve", stereo, 8, toTheReserve(stereo), stretch, 2 * kReserve, false},
            {"StretchNeverSwitchedOn", stereo, 0, {}, stretch, 2 * initial, false, Case::SwitchOn::never},
            // A loop made and recorded before the host switched the instance on, in memory of its own.
            {"StretchLoopMadeBeforeSwitchOn",
             stereo,
             8,
             {},
             stretch,
             2 * longest,
             true,
             Case::SwitchOn::afterRecording},
        };
        for (Case c : table) {
            c.name += suffix;
            all.push_back(c);
        }
        if (!stereo) {
            // A mono loop grows to the reserve's whole room.
            std::vector<Midi> then = toTheReserve(false);
            then.erase(then.end() - 4, then.end() - 2);
            all.push_back({"StretchToTheWholeReserveMono", false, 8, then, stretch, kReserve});
        }
        // Controller 127 with every length, as the first press on the loop the instance was made with.
        for (int seconds = 1; seconds <= 8; ++seconds) {
            all.push_back({"NewLoop" + std::to_string(seconds) + "s" + suffix,
                           stereo,
                           0,
                           {},
                           Midi{0xB0, 127, static_cast<unsigned char>(seconds)},
                           seconds * kSecond * ch});
        }
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Rewrites, Press, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Mapping an array's pages keeps what it holds, in every page, in an array that does not start on a page
// (as the loop made before switching on) and in one with room past its size (as the loop an instance
// starts with).
TEST(Reserve, MappingPagesKeepsTheContent) {
    vornelio::SampleBuffer buffers[] = {vornelio::SampleBuffer::zeros(5000),
                                        vornelio::SampleBuffer::withRoom(3000, 9000)};
    for (vornelio::SampleBuffer& buffer : buffers) {
        ASSERT_TRUE(buffer);
        for (std::int32_t i = 0; i < buffer.size(); ++i) {
            buffer[i] = 1.0f + static_cast<float>(i);
        }
        buffer.mapPages();
        for (std::int32_t i = 0; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], 1.0f + static_cast<float>(i)) << "element " << i << " of " << buffer.size();
        }
    }
}

// Switching on leaves the loop where it lies, content and all, and from then on two arrays serve every
// rewrite and new loop: the loop the instance was made with and one more. Each result is the same, bit
// for bit, as that of an instance never switched on, whose rewrites allocate zero-filled arrays.
TEST(Reserve, SwitchingOnKeepsTheLoopAndTwoArraysServeEveryRewrite) {
    for (const bool stereo : {false, true}) {
        LinkedInstance plugin, twin;
        const Case recorded{"", stereo, 0, {}, {}, 0, true, Case::SwitchOn::never};
        perform(plugin, recorded);
        perform(twin, recorded);
        const float* initial = plugin.loop().loopBuffer.data();
        plugin.dispatch(effMainsChanged, 0, 1);
        EXPECT_EQ(plugin.loop().loopBuffer.data(), initial);
        EXPECT_TRUE(harness::sameLoop(plugin, twin)) << "switching on changed the loop";

        std::set<const float*> arrays = {initial};
        const std::vector<Midi> presses = {key(55), key(55), key(82),       key(84),        key(87),
                                           key(91), key(55), key(36),       {0xB0, 127, 8}, key(55),
                                           key(55), key(84), {0xB0, 127, 1}};
        for (const Midi& m : presses) {
            plugin.sendMidi({m});
            twin.sendMidi({m});
            EXPECT_TRUE(harness::sameLoop(plugin, twin)) << "after " << int{m[0]} << " " << int{m[1]};
            playFrames(plugin, stereo, kBlock, true);
            playFrames(twin, stereo, kBlock, true);
            arrays.insert(plugin.loop().loopBuffer.data());
        }
        EXPECT_EQ(arrays.size(), 2u) << (stereo ? "stereo" : "mono");
    }
}

}  // namespace
}  // namespace robustness
