// What the end-to-end tests of vornelio-render share: a scratch folder per test, running the tool as a
// separate process, and writing and reading the small audio and MIDI files the runs use.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rendertest {

using Channels = std::vector<std::vector<float>>;

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Variables to set in the tool's environment; a value of nullopt removes the variable.
using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

// A run of the tool (or of a copy of it) in `folder`, with no standard input, started and not yet
// waited for, so that a test can signal it.
class ToolProcess {
public:
    ToolProcess(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                const Environment& environment = {}, const std::string& program = RENDER_TOOL);
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    void signal(int number) const;
    // Waits for the end; the exit code is 128 + the signal's number when a signal ended the tool.
    ToolRun finish();

private:
    std::filesystem::path folder_;
    int pid_ = -1;
};

// Runs the tool with `arguments` in `folder` to its end.
ToolRun runTool(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                const Environment& environment = {}, const std::string& program = RENDER_TOOL);

// A JSON text read into its leaves, named by their paths: {"a": {"b": [1, "x"]}} gives "a.b.0" = "1"
// and "a.b.1" = "x" (strings without their quotes, other values as written). Fails the test and
// returns what it has when the text is not one well-formed JSON value.
std::map<std::string, std::string> jsonLeaves(const std::string& text);

// Whether Python's own JSON reader (python3 -m json.tool) takes the text as it is.
::testing::AssertionResult pythonReadsJson(const std::string& text);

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

using Bytes = std::vector<unsigned char>;

// A MIDI message at a time in pulses; `bytes` may also be a system-exclusive message as it travels on
// the wire (F0 ... F7) or a meta event as a file holds it (FF, type, length, data).
struct MidiMessage {
    int pulses = 0;
    Bytes bytes;
};

// One track per entry of `tracks`, at `ppqn` pulses per quarter note. One track gives a type 0 file,
// more a type 1 file. Without a tempo event the tempo is 120 beats per minute.
void writeMidi(const std::filesystem::path& path, const std::vector<std::vector<MidiMessage>>& tracks,
               int ppqn);

// The pieces of a Standard MIDI File, for files of any layout, broken ones included.
namespace smfbytes {

// A variable-length quantity: seven bits a byte, most significant first.
Bytes number(std::uint32_t value);
Bytes chunk(const std::string& id, const Bytes& body);
// The MThd chunk; `length` above 6 pads it with zeros, as a later version of the format may.
Bytes header(int type, int tracks, int division, int length = 6);
// The events of a track, each with its delta time and its bytes as given (running status is the
// caller's to write), closed by End of Track unless `endOfTrack` is false.
Bytes trackBody(const std::vector<std::pair<std::uint32_t, Bytes>>& deltasAndBytes, bool endOfTrack = true);
Bytes track(const std::vector<MidiMessage>& messages);  // an MTrk chunk from messages at absolute pulses
Bytes tempo(int microsecondsPerQuarter);                // the Set Tempo meta event
Bytes join(const std::vector<Bytes>& parts);

}  // namespace smfbytes

void writeBytes(const std::filesystem::path& path, const Bytes& bytes);
std::string readBytes(const std::filesystem::path& path);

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
