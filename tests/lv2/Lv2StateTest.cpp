// The loop in the host's session: saved through lilv as a host saves it (to a file of the session, or
// inline when the host offers no files), restored into a fresh instance that then plays on exactly as the
// original, and refused, leaving the current loop playing, when the file is missing, short or corrupt.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "EveryControl.h"
#include "instrument/SavedState.h"
#include "support/Lv2Host.h"
#include "support/Lv2Player.h"
#include "support/Performance.h"

namespace lv2test {
namespace {

using namespace harness;

namespace fs = std::filesystem;

// A folder of its own for each test, removed after it.
class ScratchFolder {
public:
    ScratchFolder() {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "-" + test->name();
        for (char& c : name) {
            c = c == '/' ? '-' : c;
        }
        path_ = fs::temp_directory_path() / ("vornelio-lv2-" + std::to_string(getpid()) + "-" + name);
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    std::string text() const { return path_.string() + "/"; }

private:
    fs::path path_;
};

// The file the plug-in wrote into the state's folder.
fs::path loopFile(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().filename() == "loop.vrnl") {
            return entry.path();
        }
    }
    return {};
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// What the instances play after the state has moved: a reverse, and the loop on and on.
Performance playingOn() {
    return {{4096, {}}, {8192, {press(300, 48)}}, {16384, {}}, {3000, {press(0, 72)}}};
}

enum class Storage { file, inline_ };
enum class Moment { beforeActivating, whileActive };

struct RoundTrip {
    const char* uri;
    int channels;
    Storage storage;
    Moment moment;
};

void PrintTo(const RoundTrip& p, std::ostream* os) {
    *os << p.uri << (p.storage == Storage::file ? ", to a file" : ", inline")
        << (p.moment == Moment::beforeActivating ? ", restored before activating"
                                                 : ", restored while active");
}

class StateRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(StateRoundTrip, AFreshInstancePlaysOnAsTheOriginal) {
    const RoundTrip p = GetParam();
    World& world = World::instance();
    ScratchFolder folder;
    Instance original(p.uri);
    original.activate();
    Lv2Player a(original);
    play(a, everyControl(), p.channels);
    // A deactivation keeps the loop: the original plays on from it after the next activation.
    original.deactivate();

    LilvState* state = original.save(p.storage == Storage::file ? folder.text().c_str() : nullptr);
    ASSERT_NE(state, nullptr);
    if (p.storage == Storage::file) {
        EXPECT_FALSE(loopFile(folder.path()).empty()) << "no loop file in the state's folder";
        // As a session keeps it: written out, and read back by a host that starts again.
        ASSERT_EQ(lilv_state_save(world.get(), world.map().mapFeature(), world.map().unmapFeature(), state,
                                  nullptr, folder.text().c_str(), "state.ttl"),
                  0);
        lilv_state_free(state);
        state = lilv_state_new_from_file(world.get(), world.map().mapFeature(), nullptr,
                                         (folder.path() / "state.ttl").c_str());
        ASSERT_NE(state, nullptr);
    }

    Instance restored(p.uri);
    Lv2Player b(restored);
    if (p.moment == Moment::beforeActivating) {
        restored.restore(state);
        restored.activate();
    } else {
        restored.activate();
        play(b, {{1000, {newLoop(0, 3), pedal(0, true)}}, {2000, {pedal(0, false)}}}, p.channels, 1 << 20);
        restored.restore(state);
    }
    lilv_state_free(state);
    original.activate();
    EXPECT_EQ(restored.log().text(), "");

    // The restored loop is no news to the host; its first run sends no notification.
    const Take first = play(b, {{512, {}}}, p.channels, 1 << 21);
    EXPECT_EQ(restored.stateChanges(), 0);
    EXPECT_EQ(difference(first, play(a, {{512, {}}}, p.channels, 1 << 21)), "");
    const Take heard = play(b, playingOn(), p.channels);
    EXPECT_EQ(difference(heard, play(a, playingOn(), p.channels)), "");
    for (std::int32_t i = 0; i < vornelio::kNumParams; ++i) {
        EXPECT_EQ(restored.control(i), original.control(i)) << "the host restores the control ports";
    }

    // Without the state the loop would sound otherwise.
    Instance fresh(p.uri);
    fresh.activate();
    for (std::int32_t i = 0; i < vornelio::kNumParams; ++i) {
        fresh.setControl(i, original.control(i));
    }
    Lv2Player c(fresh);
    play(c, {{512, {}}}, p.channels, 1 << 21);
    EXPECT_NE(difference(heard, play(c, playingOn(), p.channels)), "");
}

INSTANTIATE_TEST_SUITE_P(Lv2, StateRoundTrip,
                         testing::Values(RoundTrip{kMonoUri, 1, Storage::file, Moment::beforeActivating},
                                         RoundTrip{kStereoUri, 2, Storage::file, Moment::beforeActivating},
                                         RoundTrip{kStereoUri, 2, Storage::file, Moment::whileActive},
                                         RoundTrip{kMonoUri, 1, Storage::inline_, Moment::whileActive},
                                         RoundTrip{kStereoUri, 2, Storage::inline_,
                                                   Moment::beforeActivating}),
                         [](const auto& info) {
                             const RoundTrip& p = info.param;
                             return std::string(p.channels == 1 ? "Mono" : "Stereo") +
                                    (p.storage == Storage::file ? "File" : "Inline") +
                                    (p.moment == Moment::beforeActivating ? "BeforeActivating"
                                                                          : "WhileActive");
                         });

// Two restores with a deactivation between them, the first while active and before any run: the second
// is the loop that plays.
TEST(StateRestore, TheLastRestoreWinsOverOneThatWaitedForABlock) {
    auto stateOf = [](const Performance& performance) {
        Instance source(kMonoUri);
        source.activate();
        Lv2Player player(source);
        play(player, performance, 1);
        source.deactivate();
        return source.save(nullptr);
    };
    LilvState* first = stateOf(everyControl());
    LilvState* second = stateOf(spreadOverBlocks(everyControl()));
    ASSERT_TRUE(first != nullptr && second != nullptr);
    ASSERT_FALSE(lilv_state_equals(first, second));

    Instance target(kMonoUri), expected(kMonoUri);
    target.activate();
    target.restore(first);
    target.deactivate();
    target.restore(second);
    target.activate();
    expected.restore(second);
    expected.activate();
    Lv2Player t(target), e(expected);
    EXPECT_EQ(difference(play(t, playingOn(), 1), play(e, playingOn(), 1)), "");
    lilv_state_free(first);
    lilv_state_free(second);
}

// A state whose file a host, a disk or a person has spoilt: the instance keeps its own loop, which plays
// on exactly as a twin's that was never offered the state, and the log says why.
TEST(BadStateFile, LeavesTheCurrentLoopPlayingAndSaysWhy) {
    struct Case {
        const char* what;
        void (*spoil)(const fs::path& file);
        const char* because;
    };
    const Case cases[] = {
        {"missing", [](const fs::path& f) { fs::remove(f); }, "missing"},
        {"empty", [](const fs::path& f) { writeAll(f, ""); }, "too short"},
        {"cut short", [](const fs::path& f) { writeAll(f, readAll(f).substr(0, 1000)); },
         "size does not match"},
        {"a byte changed",
         [](const fs::path& f) {
             std::string b = readAll(f);
             b[b.size() / 2] ^= 0x10;
             writeAll(f, b);
         },
         "checksum"},
        {"another instrument's",
         [](const fs::path& f) {
             std::string b = readAll(f);
             b.replace(0, 8, "SOMEELSE");
             writeAll(f, b);
         },
         "not written by this instrument"},
        {"a folder, not a file",
         [](const fs::path& f) {
             fs::remove(f);
             fs::create_directory(f);
         },
         "not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        Instance saver(kStereoUri);
        saver.activate();
        Lv2Player s(saver);
        play(s, everyControl(), 2);
        saver.deactivate();
        LilvState* state = saver.save(folder.text().c_str());
        ASSERT_NE(state, nullptr);
        const fs::path file = loopFile(folder.path());
        ASSERT_FALSE(file.empty());
        c.spoil(file);

        Instance target(kStereoUri), twin(kStereoUri);
        target.activate();
        twin.activate();
        Lv2Player t(target), w(twin);
        const Performance own = spreadOverBlocks(everyControl());
        play(t, own, 2, 777);
        play(w, own, 2, 777);
        target.restore(state);
        lilv_state_free(state);
        EXPECT_EQ(difference(play(t, playingOn(), 2), play(w, playingOn(), 2)), "");
        const std::string log = target.log().text();
        EXPECT_NE(log.find("not restored"), std::string::npos) << log;
        EXPECT_NE(log.find(c.because), std::string::npos) << log;
    }
}

// What a host hands restore() itself: properties of the wrong type or bytes that are no state are
// refused with a status and a log line; a state with nothing of the loop (a preset, a reset) succeeds and
// keeps the loop.
TEST(StateInterface, RefusesWhatIsNoLoopAndKeepsTheLoopWithoutOne) {
    World& world = World::instance();
    struct Stored {
        LV2_URID key;
        std::string value;
        LV2_URID type;
    };
    struct Case {
        const char* what;
        std::vector<Stored> properties;
        LV2_State_Status status;
    };
    const LV2_URID file = world.map().map("https://vornelio.example/plugins/VornelioVSTi/state#loopFile");
    const LV2_URID bytes = world.map().map("https://vornelio.example/plugins/VornelioVSTi/state#loopBytes");
    const LV2_URID path = world.map().map(LV2_ATOM__Path);
    const LV2_URID chunk = world.map().map(LV2_ATOM__Chunk);
    const LV2_URID string = world.map().map(LV2_ATOM__String);
    const Case cases[] = {
        {"nothing of the loop", {}, LV2_STATE_SUCCESS},
        {"a file named by a string", {{file, std::string("/tmp/x\0", 7), string}}, LV2_STATE_ERR_BAD_TYPE},
        {"a path without its terminator", {{file, "/tmp/x", path}}, LV2_STATE_ERR_BAD_TYPE},
        {"a path to nowhere",
         {{file, std::string("/nonexistent/vornelio/loop.vrnl\0", 32), path}},
         LV2_STATE_ERR_UNKNOWN},
        {"bytes of another type", {{bytes, std::string(100, 'x'), string}}, LV2_STATE_ERR_BAD_TYPE},
        {"ten bytes", {{bytes, "VRNLLOOP\1\0", chunk}}, LV2_STATE_ERR_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance target(kMonoUri), twin(kMonoUri);
        target.activate();
        twin.activate();
        Lv2Player t(target), w(twin);
        play(t, everyControl(), 1);
        play(w, everyControl(), 1);
        auto retrieve = [](LV2_State_Handle handle, std::uint32_t key, std::size_t* size, std::uint32_t* type,
                           std::uint32_t* flags) -> const void* {
            for (const Stored& s : *static_cast<const std::vector<Stored>*>(handle)) {
                if (s.key == key) {
                    *size = s.value.size();
                    *type = s.type;
                    *flags = LV2_STATE_IS_POD;
                    return s.value.data();
                }
            }
            return nullptr;
        };
        const LV2_Feature* none[] = {nullptr};
        auto properties = c.properties;
        EXPECT_EQ(target.stateInterface()->restore(target.handle(), retrieve, &properties, 0, none),
                  c.status);
        EXPECT_EQ(difference(play(t, playingOn(), 1), play(w, playingOn(), 1)), "");
        EXPECT_EQ(target.log().text().empty(), c.status == LV2_STATE_SUCCESS) << target.log().text();
    }
}

}  // namespace
}  // namespace lv2test
