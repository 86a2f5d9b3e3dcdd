#include "RenderTestSupport.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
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

ToolProcess::ToolProcess(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                         const Environment& environment, const std::string& program)
    : folder_(folder) {
    const std::filesystem::path outPath = folder / ".tool-stdout";
    const std::filesystem::path errPath = folder / ".tool-stderr";
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || ::chdir(folder.c_str()) != 0) {
            ::_exit(127);
        }
        for (const auto& [name, value] : environment) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
}

ToolProcess::~ToolProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        finish();
    }
}

void ToolProcess::signal(int number) const { ::kill(pid_, number); }

ToolRun ToolProcess::finish() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    ToolRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const std::filesystem::path outPath = folder_ / ".tool-stdout";
    const std::filesystem::path errPath = folder_ / ".tool-stderr";
    run.out = readWhole(outPath);
    run.err = readWhole(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return run;
}

ToolRun runTool(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                const Environment& environment, const std::string& program) {
    return ToolProcess(arguments, folder, environment, program).finish();
}

namespace {

// A recursive reader of one JSON value, just strict enough to tell a well-formed text.
class JsonReader {
public:
    JsonReader(const std::string& text, std::map<std::string, std::string>& leaves)
        : text_(text), leaves_(leaves) {}

    bool readAll() {
        if (!value("")) {
            return false;
        }
        blanks();
        return at_ == text_.size();
    }

private:
    void blanks() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) {
            ++at_;
        }
    }

    bool string(std::string& out) {
        if (at_ >= text_.size() || text_[at_] != '"') {
            return false;
        }
        for (++at_; at_ < text_.size(); ++at_) {
            const char c = text_[at_];
            if (c == '"') {
                ++at_;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            if (c == '\\') {
                if (++at_ >= text_.size()) {
                    return false;
                }
                const char e = text_[at_];
                if (e == 'u') {
                    if (at_ + 4 >= text_.size()) {
                        return false;
                    }
                    out += '?';
                    at_ += 4;
                    continue;
                }
                const std::string escapes = "\"\\/bfnrt";
                const std::string meanings = "\"\\/\b\f\n\r\t";
                const std::size_t which = escapes.find(e);
                if (which == std::string::npos) {
                    return false;
                }
                out += meanings[which];
                continue;
            }
            out += c;
        }
        return false;
    }

    bool value(const std::string& path) {
        blanks();
        if (at_ >= text_.size()) {
            return false;
        }
        const char c = text_[at_];
        const std::string prefix = path.empty() ? "" : path + ".";
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++at_;
            blanks();
            if (at_ < text_.size() && text_[at_] == close) {
                ++at_;
                return true;
            }
            for (int index = 0;; ++index) {
                std::string name = std::to_string(index);
                if (c == '{') {
                    blanks();
                    name.clear();
                    if (!string(name)) {
                        return false;
                    }
                    blanks();
                    if (at_ >= text_.size() || text_[at_++] != ':') {
                        return false;
                    }
                }
                if (!value(prefix + name)) {
                    return false;
                }
                blanks();
                if (at_ >= text_.size()) {
                    return false;
                }
                if (text_[at_] == close) {
                    ++at_;
                    return true;
                }
                if (text_[at_++] != ',') {
                    return false;
                }
            }
        }
        if (c == '"') {
            std::string content;
            if (!string(content)) {
                return false;
            }
            leaves_[path] = content;
            return true;
        }
        const std::size_t start = at_;
        while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) ||
                                      text_[at_] == '-' || text_[at_] == '+' || text_[at_] == '.')) {
            ++at_;
        }
        const std::string word = text_.substr(start, at_ - start);
        if (word == "true" || word == "false" || word == "null") {
            leaves_[path] = word;
            return true;
        }
        char* end = nullptr;
        std::strtod(word.c_str(), &end);
        if (word.empty() || end != word.c_str() + word.size() ||
            word.find_first_of("xXnN") != std::string::npos) {
            return false;
        }
        leaves_[path] = word;
        return true;
    }

    const std::string& text_;
    std::map<std::string, std::string>& leaves_;
    std::size_t at_ = 0;
};

}  // namespace

std::map<std::string, std::string> jsonLeaves(const std::string& text) {
    std::map<std::string, std::string> leaves;
    EXPECT_TRUE(JsonReader(text, leaves).readAll()) << "not one JSON value: " << text;
    return leaves;
}

::testing::AssertionResult pythonReadsJson(const std::string& text) {
    char pattern[] = "/tmp/render-json-XXXXXX";
    const int descriptor = ::mkstemp(pattern);
    if (descriptor < 0) {
        return ::testing::AssertionFailure() << "no temporary file for the JSON text";
    }
    const bool written = ::write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(descriptor);
    const std::string command = std::string("python3 -m json.tool '") + pattern + "' >/dev/null 2>&1";
    const int status = written ? std::system(command.c_str()) : -1;
    ::unlink(pattern);
    if (status != 0) {
        return ::testing::AssertionFailure() << "python3 -m json.tool refuses: " << text;
    }
    return ::testing::AssertionSuccess();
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
