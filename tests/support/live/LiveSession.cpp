/*
 * Runs tests against a real JACK server: spawns programs as children, brings a private jackd up
 * and down, and plays a prepared performance into it as a JACK client. JackServer holds its jackd
 * in a ChildProcess, so starting, stopping and killing rest on that class's signal and wait. A
 * TestClient can only join a server that is already up; from then on JACK calls its callbacks, and
 * the test follows progress through atomics. A recorded file and an offline take of the core come
 * back as plain sample data for comparison. A server that does not come up or a client that cannot
 * join is reported as a gtest failure, not an exception.
 */
#include "support/LiveSession.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <jack/midiport.h>
#include <jack/transport.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "instrument/InstrumentCore.h"
#include "programs/ProgramBank.h"
#include "support/CorePlayer.h"

// POSIX leaves this declaration to the program. Children get the whole environment of the test,
// including the JACK variables that JackServer sets.
extern char** environ;

namespace livetest {

namespace {

using namespace std::chrono_literals;

int counter = 0;  // numbers the log files

// A file that cannot be opened reads as an empty string, so a missing log raises no error.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The test's own clients open and close while servers come and go; libjack's complaints about that are
// noise here.
void quiet(const char*) {}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::filesystem::path& logs) {
    // The counter keeps the logs of repeated runs of one program apart: "/usr/bin/jackd" started
    // first gives jackd-1.out and jackd-1.err. An empty argument list throws here, from at(0).
    const std::string stem =
        std::filesystem::path(arguments.at(0)).filename().string() + "-" + std::to_string(++counter);
    out_ = logs / (stem + ".out");
    err_ = logs / (stem + ".err");
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    // The child opens its own logs before the program starts. O_CREAT makes the file but not its
    // folder, so `logs` must exist already.
    posix_spawn_file_actions_addopen(&files, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        // posix_spawn takes non-const pointers but leaves the strings alone. They point into
        // `arguments`, which outlives the call.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // Unlike posix_spawnp this does not search PATH, so the first argument must be a path. The
    // error comes back as the return value, not in errno.
    const int error = posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (error != 0) {
        // With no process there is nothing to signal or reap: -1 makes signal() do nothing, and
        // the preset status makes wait() return 127 at once and running() false.
        pid_ = -1;
        ADD_FAILURE() << "cannot start " << arguments[0] << ": " << std::strerror(error);
        status_ = 127;
    }
}

ChildProcess::~ChildProcess() {
    // running() also reaps a program that has ended by itself. Otherwise the wait after SIGKILL
    // collects it, so that no zombie stays behind.
    if (running()) {
        ::kill(pid_, SIGKILL);
        wait(10s);
    }
}

void ChildProcess::signal(int number) const {
    if (pid_ > 0) {
        ::kill(pid_, number);
    }
}

// Polls every 10 ms. The child is asked before the clock is read, so a timeout of 0 still checks
// once. The status is kept because waitpid hands it out a single time; later calls return the
// stored value.
std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // A normal exit gives its own code. A program ended by SIGKILL (9) gives 128 + 9 =
            // 137, one ended by SIGTERM (15) gives 143.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        } else if (std::chrono::steady_clock::now() >= deadline) {
            break;
        } else {
            std::this_thread::sleep_for(10ms);
        }
    }
    return status_;
}

// Not const: the check may reap the child and store its status.
bool ChildProcess::running() { return !wait(0ms).has_value(); }

std::string ChildProcess::out() const { return readFile(out_); }
std::string ChildProcess::err() const { return readFile(err_); }

JackServer::JackServer(const std::filesystem::path& logs, int rate)
    : logs_(logs), rate_(rate), name_("vornelio-test-" + std::to_string(::getuid())) {
    // No D-Bus device reservation (a CI container has no session bus), and no client may start a server
    // of its own when ours is not there.
    ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    // These two handlers hold for libjack in the whole test process, not just for this server.
    jack_set_error_function(&quiet);
    jack_set_info_function(&quiet);

    const std::filesystem::path lockFile = std::filesystem::temp_directory_path() / (name_ + ".lock");
    // A flock belongs to the open file description. Without O_CLOEXEC jackd would inherit it and
    // could keep the lock after the test has closed its own descriptor.
    lock_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    const auto deadline = std::chrono::steady_clock::now() + 300s;
    // Tries without blocking, since a blocking flock could not give up at the deadline.
    while (lock_ >= 0 && ::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "another test run has held " << lockFile << " for five minutes";
            // process_ stays empty here. stop() allows for that, but kill() needs a server that
            // was started.
            return;
        }
        std::this_thread::sleep_for(100ms);
    }
    start();
}

JackServer::~JackServer() {
    // The lock goes last: until the old server is gone and its remains are cleared, no other run
    // may start one of the same name. killed_ is read after stop(), which sets it itself when
    // SIGTERM was not enough.
    stop();
    if (killed_) {
        start();
        stop();
    }
    if (lock_ >= 0) {
        ::close(lock_);  // releases the lock
    }
}

void JackServer::start() {
    // emplace destroys the previous ChildProcess first. When the destructor comes here after a
    // kill, that process has already been stopped.
    process_.emplace(
        std::vector<std::string>{JACKD_PROGRAM, "-S", "--no-realtime", "-n", name_, "-d", "dummy", "-r",
                                 std::to_string(rate_), "-p", std::to_string(kPeriod)},
        logs_);
    // Up once a client can join.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    // Ends early if jackd exits, so a server that fails at once does not cost the full 15 seconds.
    while (std::chrono::steady_clock::now() < deadline && process_->running()) {
        jack_status_t status{};
        if (jack_client_t* probe =
                jack_client_open("probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                 &status, name_.c_str())) {
            jack_client_close(probe);
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "the JACK server " << name_ << " did not start:\n" << process_->err() << process_->out();
}

// SIGTERM lets jackd shut down in order and clear up after itself. Only if it is still there after
// 15 seconds is it killed and marked for the clearing restart in the destructor.
void JackServer::stop() {
    if (process_ && process_->running()) {
        process_->signal(SIGTERM);
        if (!process_->wait(15s)) {
            process_->signal(SIGKILL);
            process_->wait(10s);
            killed_ = true;
        }
    }
}

void JackServer::kill() {
    process_->signal(SIGKILL);
    // Reaps the process, so that a later stop() finds it ended and sends no second signal.
    process_->wait(10s);
    killed_ = true;
}

// usesMidi_ is read from the member, as the parameter has been moved from by then. This relies on
// performance_ being declared before usesMidi_.
TestClient::TestClient(const std::string& server, const std::string& name, Performance performance)
    : performance_(std::move(performance)), usesMidi_(!performance_.midi.empty()) {
    jack_status_t status{};
    // JackUseExactName makes the call fail if the name is taken, where JACK would otherwise pick
    // another one. The port names "<name>:audio" and "<name>:midi" depend on it.
    client_ = jack_client_open(
        name.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackServerName | JackUseExactName),
        &status, server.c_str());
    if (client_ == nullptr) {
        ADD_FAILURE() << "the test client cannot join the server " << server;
        return;
    }
    audio_ = jack_port_register(client_, "audio", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    midi_ = jack_port_register(client_, "midi", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    // The callbacks are set before jack_activate, because from activation on JACK may call them
    // from its own thread.
    jack_set_process_callback(client_, &TestClient::onProcess, this);
    jack_set_xrun_callback(client_, &TestClient::onXrun, this);
    // The 0 asks for the role unconditionally, even if another client is time master already.
    if (performance_.tempo && jack_set_timebase_callback(client_, 0, &TestClient::onTimebase, this) != 0) {
        ADD_FAILURE() << "the test client cannot be the time master";
    }
    if (audio_ == nullptr || midi_ == nullptr || jack_activate(client_) != 0) {
        ADD_FAILURE() << "the test client cannot start";
    }
    if (performance_.tempo) {
        jack_transport_start(client_);
    }
}

// Reports bar 1, beat 1, tick 0 at every call, wherever the transport is; tempo and meter are what
// the position conveys. It is registered only when `tempo` is set, so the dereference holds.
void TestClient::onTimebase(jack_transport_state_t, jack_nframes_t, jack_position_t* position, int,
                            void* self) {
    const Performance::Tempo& tempo = *static_cast<TestClient*>(self)->performance_.tempo;
    position->valid = JackPositionBBT;
    position->bar = 1;
    position->beat = 1;
    position->tick = 0;
    position->bar_start_tick = 0;
    position->beats_per_bar = tempo.beatsPerBar;
    position->beat_type = tempo.beatType;
    position->ticks_per_beat = 1920;
    position->beats_per_minute = tempo.beatsPerMinute;
}

TestClient::~TestClient() {
    if (client_ != nullptr) {
        // Stops the callbacks before the members they use through `self` are destroyed.
        jack_deactivate(client_);
        jack_client_close(client_);
    }
}

int TestClient::onXrun(void* self) {
    static_cast<TestClient*>(self)->xruns_.fetch_add(1);
    return 0;
}

// Runs on JACK's thread once per period: silence until the ports are connected, then the slice of
// the performance that falls into this period.
int TestClient::onProcess(jack_nframes_t frames, void* self) {
    auto& client = *static_cast<TestClient*>(self);
    float* out = static_cast<float*>(jack_port_get_buffer(client.audio_, frames));
    void* midi = jack_port_get_buffer(client.midi_, frames);
    // JACK does not hand out cleared buffers. The MIDI buffer too must be cleared in each cycle
    // before events are written to it.
    std::fill(out, out + frames, 0.0f);
    jack_midi_clear_buffer(midi);

    // Relaxed is enough, as this callback is the only one that writes start_ once the client runs.
    std::int64_t start = client.start_.load(std::memory_order_relaxed);
    if (start < 0) {
        // The performance begins a few periods after the looper has connected to every port it uses.
        const bool connected = jack_port_connected(client.audio_) > 0 &&
                               (!client.usesMidi_ || jack_port_connected(client.midi_) > 0);
        if (connected) {
            // With 256-frame periods frame 0 lies 2048 frames ahead, about 43 ms at 48 kHz.
            // started() is true from here on, though the first sample is still to come.
            client.start_.store(jack_last_frame_time(client.client_) + 8 * frames, std::memory_order_release);
        }
        return 0;
    }
    // The performance's frame at the start of this period, negative during the lead-in. At -256
    // with 256 frames the period ends just before frame 0 and stays silent.
    const std::int64_t now = static_cast<std::int64_t>(jack_last_frame_time(client.client_)) - start;
    const auto& audio = client.performance_.audio;
    for (jack_nframes_t i = 0; i < frames; ++i) {
        const std::int64_t t = now + i;
        if (t >= 0 && t < static_cast<std::int64_t>(audio.size())) {
            out[i] = audio[static_cast<std::size_t>(t)];
        }
    }
    for (const MidiAt& message : client.performance_.midi) {
        // Each message falls into exactly one period. With now = 512 and 256 frames, a message at
        // 600 is written at offset 88, and one at 768 waits for the next period.
        if (message.frame >= now && message.frame < now + frames) {
            jack_midi_event_write(midi, static_cast<jack_nframes_t>(message.frame - now), message.bytes, 3);
        }
    }
    // Goes by `frames`, not by the length of the audio: with frames = 1000, the period from 768 to
    // 1024 sets it. A longer `frames` gives a tail of silence.
    if (now + frames >= client.performance_.frames) {
        client.played_.store(true, std::memory_order_release);
    }
    return 0;
}

bool TestClient::waitUntilPlayed(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!played_.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Joins as a short-lived client of its own. An unknown port and an unconnected one both give an
// empty list, because JACK returns null, not an empty array, when there are no connections.
std::vector<std::string> connectionsOf(const std::string& server, const std::string& port) {
    std::vector<std::string> names;
    jack_status_t status{};
    jack_client_t* client =
        jack_client_open("inspector", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                         &status, server.c_str());
    if (client == nullptr) {
        ADD_FAILURE() << "cannot join the server " << server;
        return names;
    }
    if (jack_port_t* found = jack_port_by_name(client, port.c_str())) {
        if (const char** connected = jack_port_get_all_connections(client, found)) {
            for (const char** name = connected; *name != nullptr; ++name) {
                names.emplace_back(*name);
            }
            jack_free(connected);
        }
    }
    jack_client_close(client);
    return names;
}

Recording readRecording(const std::filesystem::path& path) {
    Recording recording;
    std::error_code error;
    // With an error code file_size does not throw; on failure it returns the largest uintmax_t
    // value.
    recording.fileBytes = std::filesystem::file_size(path, error);
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // Anything but stereo is treated like a file that does not open: only fileBytes is filled in.
    if (file == nullptr || info.channels != 2) {
        if (file != nullptr) {
            sf_close(file);
        }
        return recording;
    }
    recording.sampleRate = info.samplerate;
    recording.format = info.format;
    std::vector<float> frames(static_cast<std::size_t>(info.frames) * 2);
    // Fewer frames may be read than the header counts. The loop below goes by `read`, so the
    // unread rest does not appear as silence.
    const sf_count_t read = sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    for (sf_count_t i = 0; i < read; ++i) {
        recording.left.push_back(frames[static_cast<std::size_t>(2 * i)]);
        recording.right.push_back(frames[static_cast<std::size_t>(2 * i + 1)]);
    }
    return recording;
}

// Feeds the input block by block to a fresh core and joins the results into one take. The frames
// of the blocks must add up to the input's size, since `first` moves on by each block's count.
harness::Take runCore(const std::vector<float>& input, const std::vector<harness::Cue>& cues, float dryMix) {
    const std::unique_ptr<vornelio::InstrumentCore> core =
        vornelio::InstrumentCore::create(vornelio::TimeCount::musical);
    core->setParameter(vornelio::kDryMix, dryMix);
    core->setChannels(1);
    core->prepare({kRate});
    harness::CorePlayer player(*core);
    harness::Take take;
    auto first = input.begin();
    for (const harness::Block& block :
         harness::inBlocks(static_cast<std::uint32_t>(input.size()), kPeriod, cues)) {
        take.append(player.play({std::vector<float>(first, first + block.frames)}, block));
        first += block.frames;
    }
    return take;
}

// Must be created inside a running test, as current_test_info() is null elsewhere. Process id and
// test name keep parallel runs apart; a folder left by an earlier process with the same id is
// emptied first.
ScratchFolder::ScratchFolder()
    : path_(std::filesystem::temp_directory_path() /
            ("vornelio-live-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    if (::testing::Test::HasFailure()) {
        std::cout << "the test's files and logs are kept in " << path_.string() << "\n";
    } else {
        // The error code keeps remove_all from throwing out of the destructor, which would end the
        // whole test program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

std::string liveTool() { return LIVE_TOOL; }

}  // namespace livetest
