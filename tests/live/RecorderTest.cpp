// The recorder without a server: what reaches the file, in what order, when the header is written, and
// what it refuses.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "live/LiveError.h"
#include "live/Recorder.h"

namespace {

using namespace std::chrono_literals;
using live::Recorder;

// Pushes numbered frames into a recorder as an audio callback would, then reads the file back with
// libsndfile and compares it sample by sample. The recorder writes on a thread of its own, so a
// test waits on framesWritten() before it relies on room in the ring or on data in the file, and
// ends the take with finish() or the destructor before it judges the whole file. Each test works
// in its own folder, named after the process and the test, so parallel runs cannot meet.
class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("vornelio-recorder-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that died before TearDown may have left a folder under the same process id; an old
        // take.wav in it would make the recorder refuse the path.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string file(const std::string& name) const { return (folder_ / name).string(); }

    // A ring of about `ringFrames` frames at 1000 Hz, so that a few blocks wrap it.
    Recorder::Settings settings(const std::string& name, int ringFrames) const {
        Recorder::Settings s;
        s.path = file(name);
        s.sampleRate = 1000;
        // The ring is sized in seconds: 1024 frames at 1000 Hz are 1.024 s.
        s.bufferSeconds = ringFrames / 1000.0;
        s.headerInterval = 50ms;
        return s;
    }

    std::filesystem::path folder_;
};

struct Take {
    int format = 0;
    std::vector<float> left, right;
};

// Reads a whole stereo file as floats and splits it by channel. A file that does not open fails
// the test but still returns an empty take, so the caller's comparisons run on without a null
// handle.
Take readTake(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    Take take;
    if (file == nullptr) {
        return take;
    }
    take.format = info.format;
    // libsndfile interleaves the channels: frame i has its left sample at 2i and its right one at
    // 2i + 1.
    std::vector<float> frames(static_cast<std::size_t>(info.frames) * 2);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(sf_readf_float(file, frames.data(), info.frames), info.frames);
    sf_close(file);
    for (std::size_t i = 0; i + 1 < frames.size(); i += 2) {
        take.left.push_back(frames[i]);
        take.right.push_back(frames[i + 1]);
    }
    return take;
}

// Frames numbered from `first`: left counts up, right down, so that order, loss and swapped channels
// all show.
struct Block {
    std::vector<float> left, right;
    // Block(700, 3) holds 700, 701, 702 on the left and the same negated on the right. Floats hold
    // whole numbers exactly up to 2^24, far above the 20999 reached here, so the takes can be
    // compared with plain equality.
    Block(int first, int frames) {
        for (int i = 0; i < frames; ++i) {
            left.push_back(static_cast<float>(first + i));
            right.push_back(-static_cast<float>(first + i));
        }
    }
};

// Polls the count for at most 5 s, so a stuck disk thread fails the test instead of hanging it.
// The ASSERT leaves only this helper; the calling test goes on.
void waitForFrames(const Recorder& recorder, std::int64_t frames) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (recorder.framesWritten() < frames && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_GE(recorder.framesWritten(), frames) << "the disk thread did not write in time";
}

TEST_F(RecorderTest, KeepsEveryFrameInOrderAcrossManyWrapsOfTheRing) {
    constexpr int kBlock = 700;  // does not divide the ring, so blocks straddle its end
    constexpr int kBlocks = 30;
    {
        Recorder recorder(settings("take.wav", 1024));
        for (int b = 0; b < kBlocks; ++b) {
            const Block block(b * kBlock, kBlock);
            recorder.push(block.left.data(), block.right.data(), kBlock);
            // Without this wait the second block would find about 1024 - 700 = 324 frames free and
            // be dropped, and the overrun count below would not be 0.
            waitForFrames(recorder, static_cast<std::int64_t>(b + 1) * kBlock);
        }
        recorder.finish();
        EXPECT_EQ(recorder.overruns(), 0u);
        EXPECT_EQ(recorder.framesWritten(), kBlocks * kBlock);
    }
    const Take take = readTake(file("take.wav"));
    // The blocks are numbered without a gap, so the 30 of them must equal one run of 21000 frames.
    const Block expected(0, kBlocks * kBlock);
    EXPECT_EQ(take.left, expected.left);
    EXPECT_EQ(take.right, expected.right);
}

TEST_F(RecorderTest, LeavesOutABlockThatFindsNoRoomAndCountsIt) {
    Recorder recorder(settings("take.wav", 1024));
    const Block first(0, 1000);
    const Block tooLong(1000, 2000);  // more than the whole ring: never fits
    const Block last(3000, 500);
    recorder.push(first.left.data(), first.right.data(), 1000);
    recorder.push(tooLong.left.data(), tooLong.right.data(), 2000);
    // The first 1000 frames have to leave the ring before the last 500 can fit into 1024.
    waitForFrames(recorder, 1000);
    recorder.push(last.left.data(), last.right.data(), 500);
    recorder.finish();
    EXPECT_EQ(recorder.overruns(), 1u);
    // Overruns count refused blocks, this counts their frames: one block of 2000. None of it is
    // written, not even the part that would have fitted.
    EXPECT_EQ(recorder.droppedFrames(), 2000);

    const Take take = readTake(file("take.wav"));
    // Nothing fills the gap: in the file frame 999 is followed directly by frame 3000, 1500 frames
    // in all.
    std::vector<float> expected = first.left;
    expected.insert(expected.end(), last.left.begin(), last.left.end());
    EXPECT_EQ(take.left, expected);
}

// What a crash would leave: the file as it stands while the take goes on opens with every frame that
// was written before the last header update.
TEST_F(RecorderTest, KeepsTheHeaderUpToDateWhileTheTakeGoesOn) {
    Recorder recorder(settings("take.wav", 4096));
    EXPECT_TRUE(readTake(file("take.wav")).left.empty()) << "the header is there from the start";
    const Block block(0, 1500);
    recorder.push(block.left.data(), block.right.data(), 1500);
    waitForFrames(recorder, 1500);
    std::this_thread::sleep_for(200ms);  // a few header intervals

    // The recorder still has the file open here; finish() comes only at the end of the test.
    const Take meanwhile = readTake(file("take.wav"));
    EXPECT_EQ(meanwhile.left, block.left);
    // Below 4 GB the file is a plain WAV file, which every program reads (libsndfile itself names it
    // RF64, the type it turns into).
    char magic[12] = {};
    // Bytes 0 to 3 name the container and 8 to 11 the form type; the size between them changes
    // with the take and is not checked.
    std::ifstream(file("take.wav"), std::ios::binary).read(magic, sizeof magic);
    EXPECT_EQ(std::string(magic, 4), "RIFF");
    EXPECT_EQ(std::string(magic + 8, 4), "WAVE");
    EXPECT_EQ(meanwhile.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
    recorder.finish();
}

TEST_F(RecorderTest, RecordsOverAnExistingFileOnlyWhenAskedTo) {
    const std::string path = file("take.wav");
    std::ofstream(path) << "an earlier take";
    Recorder::Settings s = settings("take.wav", 1024);
    EXPECT_THROW(Recorder::checkPath(path, false), live::LiveError);
    // The constructor refuses by itself too, so a caller that skips checkPath still cannot lose a
    // take.
    EXPECT_THROW(Recorder recorder(s), live::LiveError);
    std::string kept;
    std::getline(std::ifstream(path), kept);
    // Throwing is not enough: the refused attempt must not have truncated the file first.
    EXPECT_EQ(kept, "an earlier take");

    s.overwrite = true;
    EXPECT_NO_THROW(Recorder::checkPath(path, true));
    {
        // No finish() here: leaving the scope has to write out the 10 frames and close the file
        // before it is read.
        Recorder recorder(s);
        const Block block(0, 10);
        recorder.push(block.left.data(), block.right.data(), 10);
    }
    EXPECT_EQ(readTake(path).left, Block(0, 10).left);
}

TEST_F(RecorderTest, RefusesWhatCannotKeepATakeSafe) {
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {file("take.flac"), "use a .wav, .w64 or .caf file"},
        {file("take.aiff"), "use a .wav, .w64 or .caf file"},
        {file("take"), "use a .wav, .w64 or .caf file"},
        {file("no-such-folder/take.wav"), "No such file or directory"},
    };
    for (const Case& c : cases) {
        // Only the path is set, so the refusal can come from nothing else.
        Recorder::Settings s;
        s.path = c.path;
        try {
            Recorder recorder(s);
            ADD_FAILURE() << c.path << " was accepted";
        } catch (const live::LiveError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        // A refusal leaves no empty file behind under the wrong name.
        EXPECT_FALSE(std::filesystem::exists(c.path)) << c.path;
    }
}

TEST_F(RecorderTest, WritesWave64AndCafToo) {
    for (const char* name : {"take.w64", "take.caf"}) {
        {
            Recorder recorder(settings(name, 1024));
            const Block block(0, 300);
            recorder.push(block.left.data(), block.right.data(), 300);
        }
        // The right channel is the negated one, so swapped channels would show here as well.
        EXPECT_EQ(readTake(file(name)).right, Block(0, 300).right) << name;
    }
}

}  // namespace
