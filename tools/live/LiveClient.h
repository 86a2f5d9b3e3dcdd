// The instrument core as a JACK client: the ports, the process callback that plays the core's
// sample-accurate blocks, and what the callback publishes for the status line. The terminal's events
// reach the callback through a lock-free queue.
//
// Threads: the constructor, activate, connect, sendEvent and close run on the control thread (main). The
// process, xrun and shutdown callbacks run on JACK's threads and touch only what this class made for them
// before activation.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "instrument/InstrumentCore.h"
#include "live/ActionLine.h"
#include "live/PeakMeter.h"
#include "live/SpscRing.h"

namespace live {

class Recorder;

struct ClientSettings {
    std::string clientName = "vornelio-live";
    std::string serverName;  // empty: the default server
    bool stereo = false;
    bool verbose = false;  // show libjack's own messages
};

class LiveClient {
public:
    // Opens the client and makes its ports; the client does not run yet. Throws LiveError, with the line
    // the user should read, when no server runs or the ports cannot be made.
    LiveClient(const ClientSettings& settings, vornelio::InstrumentCore& core);
    ~LiveClient();
    LiveClient(const LiveClient&) = delete;
    LiveClient& operator=(const LiveClient&) = delete;

    std::string name() const;
    double sampleRate() const noexcept { return sampleRate_; }
    std::uint32_t bufferFrames() const noexcept;

    // Prepares the core for the server's rate and period, then starts the client: from here on the
    // process callback plays the core, and every block goes to `recorder` when there is one.
    void activate(Recorder* recorder);

    // Connects to the ports that `patterns` name (exact names or regular expressions). Inputs take the
    // matches in order, in_1 first, a single match feeding both inputs in stereo; the outputs go to the
    // matches in order; midi_in takes every match. `--auto` passes the physical ports. Returns lines
    // that tell what was connected; throws LiveError for a pattern that matches nothing.
    struct Connections {
        std::vector<std::string> inputs, outputs, midi;
        bool automatic = false;
    };
    std::vector<std::string> connect(const Connections& connections);

    // The tempo and meter the loops in bars count while the JACK transport gives none. Before activate.
    void setDefaultTime(const vornelio::HostTime& time) noexcept { defaultTime_ = time; }
    // Whether the last block took its tempo from the JACK transport's bar, beat and tick position.
    bool transportTempo() const noexcept { return transportTempo_.load(std::memory_order_relaxed); }

    // Control thread: an event for the start of the next block; false when the queue is full.
    bool sendEvent(const vornelio::InstrumentEvent& event) noexcept;
    // Whether every event sent so far has reached the core, and loopView() shows what they did.
    bool eventsDelivered() const noexcept;

    LoopView loopView() const noexcept;
    std::uint32_t xruns() const noexcept { return xruns_.load(std::memory_order_relaxed); }
    // The peaks of the inputs and of the two outputs over the last 100 ms; any thread.
    float inputPeak() const noexcept { return inputMeter_.peak(); }
    float outputPeak() const noexcept { return outputMeter_.peak(); }
    float dspLoad() const noexcept;
    // The capture and playback latencies of the first input and output as the server reports them, in
    // frames.
    std::uint32_t captureLatency() const noexcept;
    std::uint32_t playbackLatency() const noexcept;
    // Set by the shutdown callback when the server has gone away.
    bool serverGone() const noexcept { return serverGone_.load(std::memory_order_acquire); }

    // Stops the callbacks and closes the client; after this no block runs. Safe after the server is gone.
    void close() noexcept;

private:
    static int onProcess(jack_nframes_t frames, void* self) noexcept;
    static int onXrun(void* self) noexcept;
    static void onShutdown(jack_status_t code, const char* reason, void* self) noexcept;

    void process(jack_nframes_t frames) noexcept;
    void publish() noexcept;
    std::vector<std::string> findPorts(const std::string& pattern, const char* type,
                                       unsigned long flags) const;
    void connectPorts(const std::string& source, const std::string& destination,
                      std::vector<std::string>& log);

    // The terminal's events waiting for a block at most.
    static constexpr std::size_t kMaxQueued = 256;

    vornelio::InstrumentCore& core_;
    jack_client_t* client_ = nullptr;
    jack_port_t* inputs_[2] = {nullptr, nullptr};
    jack_port_t* outputs_[2] = {nullptr, nullptr};
    jack_port_t* midiIn_ = nullptr;
    bool stereo_ = false;
    bool active_ = false;
    double sampleRate_ = 48000.0;
    Recorder* recorder_ = nullptr;

    // The terminal's events, made before the client starts.
    SpscRing<vornelio::InstrumentEvent> queue_{kMaxQueued};
    std::uint64_t eventsSent_ = 0;  // control thread only
    std::atomic<std::uint64_t> eventsTaken_{0};

    // What the process callback publishes after every block. Each value is read on its own; a status line
    // that mixes two blocks is off by a block, which nobody sees.
    std::atomic<std::int32_t> loopLength_{0};
    std::atomic<std::int32_t> playPos_{0};
    std::atomic<std::int32_t> markPos_{0};
    std::atomic<std::int32_t> channels_{1};
    std::atomic<std::uint32_t> flags_{0};
    std::atomic<std::uint32_t> xruns_{0};
    PeakMeter inputMeter_, outputMeter_;
    std::atomic<bool> serverGone_{false};
    vornelio::HostTime defaultTime_ = vornelio::kDefaultHostTime;
    std::atomic<bool> transportTempo_{false};
};

}  // namespace live
