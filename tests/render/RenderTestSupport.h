// What the end-to-end tests of vornelio-render share: a scratch folder per test, running the tool as a
// separate process, and writing and reading the small audio and MIDI files the runs use.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace rendertest {

using Channels = std::vector<std::vector<float>>;

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the tool with `arguments` in `folder`, with no standard input.
ToolRun runTool(const std::vector<std::string>& arguments, const std::filesystem::path& folder);

struct Audio {
    int sampleRate = 0;
    int format = 0;  // libsndfile's major type | subtype
    Channels channels;

    std::int64_t frames() const {
        return channels.empty() ? 0 : static_cast<std::int64_t>(channels[0].size());
    }
};

void writeAudio(const std::filesystem::path& path, const Channels& channels, int sampleRate);
Audio readAudio(const std::filesystem::path& path);

// A MIDI message at a time in pulses; `bytes` may also be a system-exclusive or meta message.
struct MidiMessage {
    int pulses = 0;
    std::vector<unsigned char> bytes;
};

// One track per entry of `tracks`, at `ppqn` pulses per quarter note. One track gives a type 0 file,
// more a type 1 file. Without a tempo event the tempo is 120 beats per minute.
void writeMidi(const std::filesystem::path& path, const std::vector<std::vector<MidiMessage>>& tracks,
               int ppqn);

// Deterministic white noise in -amplitude..amplitude.
std::vector<float> noise(std::size_t frames, std::uint32_t seed, float amplitude = 0.5f);

// A scratch folder that exists for one test.
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path file(const std::string& name) const { return folder_ / name; }
    ToolRun run(const std::vector<std::string>& arguments) const { return runTool(arguments, folder_); }
    // The names in the folder, sorted.
    std::vector<std::string> listing() const;

private:
    std::filesystem::path folder_;
};

}  // namespace rendertest
