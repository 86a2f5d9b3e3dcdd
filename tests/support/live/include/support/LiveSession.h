// What the tests of the running vornelio-live share: a private JACK server on the dummy driver, the
// program as a child process, a JACK client of the test's own that plays a phrase and MIDI at chosen
// frames, the recorded take, and the core run over the same performance for comparison.
#pragma once

#include <jack/jack.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/Performance.h"

namespace livetest {

inline constexpr int kRate = 48000;
inline constexpr int kPeriod = 256;

// A program running beside the test, its standard output and error going to files, its standard input
// empty.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& arguments, const std::filesystem::path& logs);
    // Kills the program if it still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void signal(int number) const;
    // The exit code (128 + the signal for a program a signal ended), or nothing if it still runs after
    // `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    bool running();
    std::string out() const;
    std::string err() const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path out_, err_;
};

// jackd on the dummy driver, synchronous (-S), at 48 kHz with 256-frame periods. The dummy driver keeps
// time with a timer and needs no audio hardware, no D-Bus and no real-time rights.
//
// Every test server on the machine has the same name and holds a lock while it runs, so test runs in
// other build folders wait for each other. The name is what lets a killed server's place be taken back:
// libjack keeps a machine-wide table of a few servers, and frees the entry of a dead one only when a
// server of the same name starts.
class JackServer {
public:
    explicit JackServer(const std::filesystem::path& logs, int rate = kRate);
    // Stops the server; after a kill, starts and stops one more under the same name, which clears what
    // the killed one left in the shared memory.
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    const std::string& name() const { return name_; }
    // Kills the server at once, as a crash would (or to spare a test the seconds a server spends on a
    // client that was killed).
    void kill();

private:
    void start();
    void stop();

    std::filesystem::path logs_;
    int rate_;
    std::string name_;
    int lock_ = -1;
    bool killed_ = false;
    std::optional<ChildProcess> process_;
};

// A MIDI message at a frame of the performance.
struct MidiAt {
    std::int64_t frame;
    std::uint8_t bytes[3];
};

// What the test client plays: `audio` from frame 0 of the performance on, the messages at their frames.
// The performance starts once the looper has connected every port it uses, a few periods later.
struct Performance {
    std::vector<float> audio;
    std::vector<MidiAt> midi;
    std::int64_t frames = 0;
    // With a tempo, the test client is the transport's time master and rolls it: its bar, beat and tick
    // position gives this tempo (beats of the meter's note value a minute) and meter.
    struct Tempo {
        double beatsPerMinute;
        float beatsPerBar;
        float beatType;
    };
    std::optional<Tempo> tempo;
};

// The test's own JACK client (the C API, as any client): one audio output, "<name>:audio", and one MIDI
// output, "<name>:midi".
class TestClient {
public:
    TestClient(const std::string& server, const std::string& name, Performance performance);
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    // Waits until the whole performance has been played; false after `timeout`.
    bool waitUntilPlayed(std::chrono::milliseconds timeout) const;
    bool started() const { return start_.load(std::memory_order_acquire) >= 0; }
    std::uint32_t xruns() const { return xruns_.load(); }

private:
    static int onProcess(jack_nframes_t frames, void* self);
    static int onXrun(void* self);
    static void onTimebase(jack_transport_state_t state, jack_nframes_t frames, jack_position_t* position,
                           int newPosition, void* self);

    Performance performance_;
    bool usesMidi_ = false;
    jack_client_t* client_ = nullptr;
    jack_port_t* audio_ = nullptr;
    jack_port_t* midi_ = nullptr;
    std::atomic<std::int64_t> start_{-1};  // the server's frame time at the performance's frame 0
    std::atomic<bool> played_{false};
    std::atomic<std::uint32_t> xruns_{0};
};

// The ports connected to `port`, as the server itself tells them.
std::vector<std::string> connectionsOf(const std::string& server, const std::string& port);

struct Recording {
    int sampleRate = 0;
    int format = 0;
    std::vector<float> left, right;
    std::uintmax_t fileBytes = 0;
};
// The file as any program would read it; empty channels when it does not open.
Recording readRecording(const std::filesystem::path& path);
// What the file holds besides the frames its header counts: only the header, once the file is closed.
inline std::uintmax_t headerBytes(const Recording& recording) {
    return recording.fileBytes - recording.left.size() * 2 * sizeof(float);
}

// The core as vornelio-live runs it (in musical time), offline: mono input, Dry Mix as given, blocks of
// kPeriod frames at kRate, each cue at its frame, which counts from the input's start.
harness::Take runCore(const std::vector<float>& input, const std::vector<harness::Cue>& cues, float dryMix);

// A folder for one test's files and logs, removed afterwards unless the test failed (its logs then tell
// what happened; the failure names the folder).
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The program under test.
std::string liveTool();

}  // namespace livetest
