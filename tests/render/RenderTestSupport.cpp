#include "RenderTestSupport.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace rendertest {

namespace {

std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

ToolRun runTool(const std::vector<std::string>& arguments, const std::filesystem::path& folder) {
    const std::filesystem::path outPath = folder / ".tool-stdout";
    const std::filesystem::path errPath = folder / ".tool-stderr";
    std::vector<std::string> words{RENDER_TOOL};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || ::chdir(folder.c_str()) != 0) {
            ::_exit(127);
        }
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ToolRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readWhole(outPath);
    run.err = readWhole(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return run;
}

void writeAudio(const std::filesystem::path& path, const Channels& channels, int sampleRate) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = static_cast<int>(channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    const std::size_t frames = channels[0].size();
    std::vector<float> interleaved(frames * channels.size());
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::size_t c = 0; c < channels.size(); ++c) {
            interleaved[i * channels.size() + c] = channels[c][i];
        }
    }
    EXPECT_EQ(sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames)),
              static_cast<sf_count_t>(frames));
    sf_close(file);
}

Audio readAudio(const std::filesystem::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    Audio audio;
    if (file == nullptr) {
        ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
        return audio;
    }
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    audio.sampleRate = info.samplerate;
    audio.format = info.format;
    audio.channels.assign(static_cast<std::size_t>(info.channels),
                          std::vector<float>(static_cast<std::size_t>(info.frames)));
    for (std::size_t i = 0; i < static_cast<std::size_t>(info.frames); ++i) {
        for (std::size_t c = 0; c < audio.channels.size(); ++c) {
            audio.channels[c][i] = interleaved[i * audio.channels.size() + c];
        }
    }
    return audio;
}

namespace smfbytes {

Bytes number(std::uint32_t value) {
    Bytes bytes{static_cast<unsigned char>(value & 0x7F)};
    while ((value >>= 7) != 0) {
        bytes.insert(bytes.begin(), static_cast<unsigned char>(0x80 | (value & 0x7F)));
    }
    return bytes;
}

Bytes chunk(const std::string& id, const Bytes& body) {
    Bytes bytes(id.begin(), id.end());
    const auto length = static_cast<std::uint32_t>(body.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<unsigned char>(length >> shift));
    }
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

Bytes header(int type, int tracks, int division, int length) {
    Bytes body(static_cast<std::size_t>(std::max(length, 0)), 0);
    const int fields[] = {type, tracks, division};
    for (std::size_t i = 0; i < 3 && 2 * i + 1 < body.size(); ++i) {
        body[2 * i] = static_cast<unsigned char>(fields[i] >> 8);
        body[2 * i + 1] = static_cast<unsigned char>(fields[i]);
    }
    return chunk("MThd", body);
}

Bytes trackBody(const std::vector<std::pair<std::uint32_t, Bytes>>& deltasAndBytes, bool endOfTrack) {
    Bytes body;
    for (const auto& [delta, bytes] : deltasAndBytes) {
        const Bytes time = number(delta);
        body.insert(body.end(), time.begin(), time.end());
        body.insert(body.end(), bytes.begin(), bytes.end());
    }
    if (endOfTrack) {
        body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    }
    return body;
}

Bytes track(const std::vector<MidiMessage>& messages) {
    std::vector<MidiMessage> sorted = messages;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const MidiMessage& a, const MidiMessage& b) { return a.pulses < b.pulses; });
    std::vector<std::pair<std::uint32_t, Bytes>> events;
    int previous = 0;
    for (const MidiMessage& message : sorted) {
        Bytes bytes = message.bytes;
        if (!bytes.empty() && bytes[0] == 0xF0) {
            // A file holds a system-exclusive message as F0, the length of the rest, and the rest.
            const Bytes length = number(static_cast<std::uint32_t>(bytes.size() - 1));
            bytes.insert(bytes.begin() + 1, length.begin(), length.end());
        }
        events.emplace_back(static_cast<std::uint32_t>(message.pulses - previous), bytes);
        previous = message.pulses;
    }
    return chunk("MTrk", trackBody(events));
}

Bytes tempo(int microsecondsPerQuarter) {
    return {0xFF,
            0x51,
            0x03,
            static_cast<unsigned char>(microsecondsPerQuarter >> 16),
            static_cast<unsigned char>(microsecondsPerQuarter >> 8),
            static_cast<unsigned char>(microsecondsPerQuarter)};
}

Bytes join(const std::vector<Bytes>& parts) {
    Bytes bytes;
    for (const Bytes& part : parts) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

}  // namespace smfbytes

void writeMidi(const std::filesystem::path& path, const std::vector<std::vector<MidiMessage>>& tracks,
               int ppqn) {
    std::vector<Bytes> parts{
        smfbytes::header(tracks.size() == 1 ? 0 : 1, static_cast<int>(tracks.size()), ppqn)};
    for (const std::vector<MidiMessage>& messages : tracks) {
        parts.push_back(smfbytes::track(messages));
    }
    writeBytes(path, smfbytes::join(parts));
}

void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string readBytes(const std::filesystem::path& path) { return readWhole(path); }

std::vector<float> noise(std::size_t frames, std::uint32_t seed, float amplitude) {
    std::vector<float> samples(frames);
    std::uint32_t state = seed * 2654435761u + 1u;
    for (float& sample : samples) {
        state = state * 1664525u + 1013904223u;
        sample = amplitude * (static_cast<float>(state >> 8) / static_cast<float>(1u << 23) - 1.0f);
    }
    return samples;
}

void RenderTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vornelio-render-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
}

void RenderTest::TearDown() {
    if (!folder_.empty()) {
        std::filesystem::remove_all(folder_);
    }
}

std::vector<std::string> RenderTest::listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace rendertest
