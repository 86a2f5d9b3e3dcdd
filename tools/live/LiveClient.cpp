#include "LiveClient.h"

#include <jack/midiport.h>
#include <jack/transport.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "live/LiveError.h"
#include "live/Recorder.h"

namespace live {

namespace {

using vornelio::InstrumentEvent;

constexpr std::uint32_t kRecording = 1;
constexpr std::uint32_t kFading = 2;
constexpr std::uint32_t kReverse = 4;
constexpr std::uint32_t kOctaveDown = 8;

// libjack writes its own messages to stderr, a screen of them when no server runs. The user reads our
// one line instead; --verbose brings libjack's back. Set once, before the client opens.
std::atomic<bool> showJackMessages{false};

void jackMessage(const char* message) {
    if (showJackMessages.load(std::memory_order_relaxed)) {
        std::fprintf(stderr, "jack: %s\n", message);
    }
}

std::string noServerMessage(const std::string& serverName) {
    const std::string which = serverName.empty() ? "no JACK server is running"
                                                 : "no JACK server named \"" + serverName + "\" is running";
    return which +
           "; start one first: \"jackd -d dummy\" for a test, or your usual server (e.g. \"jackd -d "
           "alsa\", or QjackCtl)";
}

// The list libjack returns, as strings, and freed.
std::vector<std::string> takePortList(const char** ports) {
    std::vector<std::string> names;
    if (ports != nullptr) {
        for (const char** port = ports; *port != nullptr; ++port) {
            names.emplace_back(*port);
        }
        jack_free(ports);
    }
    return names;
}

}  // namespace

LiveClient::LiveClient(const ClientSettings& settings, vornelio::InstrumentCore& core)
    : core_(core), stereo_(settings.stereo) {
    showJackMessages.store(settings.verbose, std::memory_order_relaxed);
    jack_set_error_function(&jackMessage);
    jack_set_info_function(&jackMessage);

    // Never start a server behind the user's back: a server started here would run with settings nobody
    // chose, and would die with this program.
    int options = JackNoStartServer;
    if (!settings.serverName.empty()) {
        options |= JackServerName;
    }
    jack_status_t status{};
    client_ = jack_client_open(settings.clientName.c_str(), static_cast<jack_options_t>(options), &status,
                               settings.serverName.c_str());
    if (client_ == nullptr) {
        if ((status & JackServerFailed) != 0) {
            throw LiveError(noServerMessage(settings.serverName));
        }
        if ((status & JackNameNotUnique) != 0 || (status & JackInvalidOption) != 0) {
            throw LiveError("the JACK server refuses the client name \"" + settings.clientName + "\"");
        }
        char code[16];
        std::snprintf(code, sizeof code, "0x%x", static_cast<unsigned>(status));
        throw LiveError(std::string("cannot open a JACK client (status ") + code + "); --verbose shows why");
    }
    sampleRate_ = jack_get_sample_rate(client_);

    const auto makePort = [this](const char* name, const char* type, unsigned long flags) {
        jack_port_t* port = jack_port_register(client_, name, type, flags, 0);
        if (port == nullptr) {
            jack_client_close(client_);
            throw LiveError(std::string("the JACK server refuses the port ") + name);
        }
        return port;
    };
    inputs_[0] = makePort("in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
    if (stereo_) {
        inputs_[1] = makePort("in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
    }
    outputs_[0] = makePort("out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    outputs_[1] = makePort("out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    midiIn_ = makePort("midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);

    jack_set_process_callback(client_, &LiveClient::onProcess, this);
    jack_set_xrun_callback(client_, &LiveClient::onXrun, this);
    jack_on_info_shutdown(client_, &LiveClient::onShutdown, this);
}

LiveClient::~LiveClient() { close(); }

std::string LiveClient::name() const { return jack_get_client_name(client_); }

std::uint32_t LiveClient::bufferFrames() const noexcept { return jack_get_buffer_size(client_); }

void LiveClient::activate(Recorder* recorder) {
    core_.setChannels(stereo_ ? 2 : 1);
    core_.prepare({sampleRate_});
    inputMeter_.prepare(sampleRate_);
    outputMeter_.prepare(sampleRate_);
    recorder_ = recorder;
    publish();
    if (jack_activate(client_) != 0) {
        throw LiveError("the JACK server does not start the client");
    }
    active_ = true;
}

int LiveClient::onProcess(jack_nframes_t frames, void* self) noexcept {
    static_cast<LiveClient*>(self)->process(frames);
    return 0;
}

int LiveClient::onXrun(void* self) noexcept {
    static_cast<LiveClient*>(self)->xruns_.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// Runs like a signal handler (the server is gone, libjack is tearing down): it only sets the flag that
// the control thread acts on.
void LiveClient::onShutdown(jack_status_t, const char*, void* self) noexcept {
    static_cast<LiveClient*>(self)->serverGone_.store(true, std::memory_order_release);
}

namespace {

// The events of one block: the terminal's first, at the block's start, then the MIDI port's, which JACK
// keeps in order of time, each at its frame. Longer messages (system exclusive) mean nothing to the
// instrument.
class BlockEvents final : public vornelio::EventSource {
public:
    BlockEvents(SpscRing<InstrumentEvent>& queue, void* midi) noexcept
        : queue_(queue), midi_(midi), midiCount_(jack_midi_get_event_count(midi)) {}

    bool next(InstrumentEvent& event) noexcept VORNELIO_NONBLOCKING override {
        if (!queueDone_) {
            if (queue_.read(event)) {
                event.frame = 0;
                ++taken_;
                return true;
            }
            queueDone_ = true;
        }
        jack_midi_event_t message;
        while (nextMidi_ < midiCount_) {
            if (jack_midi_event_get(&message, midi_, nextMidi_++) == 0 && message.size >= 1 &&
                message.size <= 3) {
                event = InstrumentEvent::midiAt(message.time, message.buffer[0],
                                                message.size > 1 ? message.buffer[1] : 0,
                                                message.size > 2 ? message.buffer[2] : 0);
                return true;
            }
        }
        return false;
    }

    std::uint64_t taken() const noexcept { return taken_; }

private:
    SpscRing<InstrumentEvent>& queue_;
    void* midi_;
    std::uint32_t midiCount_;
    std::uint32_t nextMidi_ = 0;
    bool queueDone_ = false;
    std::uint64_t taken_ = 0;
};

}  // namespace

// The audio thread. Everything here was made before the client started: the ports' buffers are JACK's,
// the terminal's events wait in queue_, the output goes into the recorder's ring. The core allocates only
// where a key rewrites the loop or controller 127 makes a new one.
void LiveClient::process(jack_nframes_t frames) noexcept {
    const float* in[2] = {
        static_cast<const float*>(jack_port_get_buffer(inputs_[0], frames)),
        stereo_ ? static_cast<const float*>(jack_port_get_buffer(inputs_[1], frames)) : nullptr};
    float* out[2] = {static_cast<float*>(jack_port_get_buffer(outputs_[0], frames)),
                     static_cast<float*>(jack_port_get_buffer(outputs_[1], frames))};
    // The transport's bar and beat position, where a time master gives one, brings the tempo in beats of
    // the meter's note value; otherwise the command line's counts. Querying it is real-time safe.
    jack_position_t position;
    jack_transport_query(client_, &position);
    const bool bbt = (position.valid & JackPositionBBT) != 0;
    const vornelio::HostTime transport{position.beats_per_minute, vornelio::TempoUnit::meterBeats,
                                       position.beats_per_bar, position.beat_type};
    const bool fromTransport = bbt && transport.isSound();
    core_.setHostTime(fromTransport ? transport : defaultTime_);
    transportTempo_.store(fromTransport, std::memory_order_relaxed);
    BlockEvents events(queue_, jack_port_get_buffer(midiIn_, frames));
    inputMeter_.add(in, stereo_ ? 2 : 1, frames);
    core_.process(in, out, static_cast<std::int32_t>(frames), events);
    outputMeter_.add(out, 2, frames);
    const std::uint64_t taken = events.taken();

    publish();
    // Counted once the loop they changed is published, so that the control thread never sees them
    // delivered and the loop still as it was before them.
    if (taken > 0) {
        eventsTaken_.fetch_add(taken, std::memory_order_release);
    }
    if (recorder_ != nullptr) {
        recorder_->push(out[0], out[1], frames);
    }
}

void LiveClient::publish() noexcept {
    const vornelio::LoopState& loop = core_.loop();
    loopLength_.store(loop.loopLength, std::memory_order_relaxed);
    playPos_.store(loop.playPos, std::memory_order_relaxed);
    markPos_.store(loop.markPos, std::memory_order_relaxed);
    channels_.store(loop.channels, std::memory_order_relaxed);
    const std::uint32_t flags = (loop.recording ? kRecording : 0) |
                                (!loop.recording && loop.recordGain > 0.0f ? kFading : 0) |
                                (loop.reverse ? kReverse : 0) | (loop.octaveDown ? kOctaveDown : 0);
    flags_.store(flags, std::memory_order_release);
}

LoopView LiveClient::loopView() const noexcept {
    LoopView view;
    const std::uint32_t flags = flags_.load(std::memory_order_acquire);
    view.loopLength = loopLength_.load(std::memory_order_relaxed);
    view.playPos = playPos_.load(std::memory_order_relaxed);
    view.markPos = markPos_.load(std::memory_order_relaxed);
    view.channels = channels_.load(std::memory_order_relaxed);
    view.recording = (flags & kRecording) != 0;
    view.fading = (flags & kFading) != 0;
    view.reverse = (flags & kReverse) != 0;
    view.octaveDown = (flags & kOctaveDown) != 0;
    return view;
}

bool LiveClient::sendEvent(const InstrumentEvent& event) noexcept {
    if (!queue_.write(std::span<const InstrumentEvent>(&event, 1))) {
        return false;
    }
    ++eventsSent_;
    return true;
}

bool LiveClient::eventsDelivered() const noexcept {
    return eventsTaken_.load(std::memory_order_acquire) == eventsSent_;
}

float LiveClient::dspLoad() const noexcept { return jack_cpu_load(client_); }

std::uint32_t LiveClient::captureLatency() const noexcept {
    jack_latency_range_t range{};
    jack_port_get_latency_range(inputs_[0], JackCaptureLatency, &range);
    return range.max;
}

std::uint32_t LiveClient::playbackLatency() const noexcept {
    jack_latency_range_t range{};
    jack_port_get_latency_range(outputs_[0], JackPlaybackLatency, &range);
    return range.max;
}

std::vector<std::string> LiveClient::findPorts(const std::string& pattern, const char* type,
                                               unsigned long flags) const {
    // A port's exact name first, so that names with brackets or dots need no escaping.
    if (jack_port_t* port = jack_port_by_name(client_, pattern.c_str())) {
        if ((jack_port_flags(port) & flags) == flags && std::strcmp(jack_port_type(port), type) == 0) {
            return {pattern};
        }
    }
    // Our own ports never count: "--connect-in ." must not feed the outputs back into the inputs.
    const std::string own = name() + ":";
    std::vector<std::string> matches = takePortList(jack_get_ports(client_, pattern.c_str(), type, flags));
    std::erase_if(matches, [&own](const std::string& port) { return port.rfind(own, 0) == 0; });
    return matches;
}

void LiveClient::connectPorts(const std::string& source, const std::string& destination,
                              std::vector<std::string>& log) {
    const int result = jack_connect(client_, source.c_str(), destination.c_str());
    if (result != 0 && result != EEXIST) {
        throw LiveError("cannot connect " + source + " to " + destination);
    }
    log.push_back(source + " -> " + destination);
}

std::vector<std::string> LiveClient::connect(const Connections& connections) {
    const auto gather = [this](const std::vector<std::string>& patterns, const char* option, const char* type,
                               unsigned long flags) {
        std::vector<std::string> ports;
        for (const std::string& pattern : patterns) {
            std::vector<std::string> found = findPorts(pattern, type, flags);
            if (found.empty()) {
                throw LiveError(std::string(option) + " \"" + pattern +
                                "\": no JACK port of that name or pattern (jack_lsp lists them)");
            }
            ports.insert(ports.end(), found.begin(), found.end());
        }
        return ports;
    };
    std::vector<std::string> sources =
        gather(connections.inputs, "--connect-in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    std::vector<std::string> destinations =
        gather(connections.outputs, "--connect-out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
    std::vector<std::string> midiSources =
        gather(connections.midi, "--connect-midi", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    if (connections.automatic) {
        const auto physical = [this](const char* type, unsigned long flags) {
            return takePortList(jack_get_ports(client_, nullptr, type, flags | JackPortIsPhysical));
        };
        const auto append = [](std::vector<std::string>& to, const std::vector<std::string>& from) {
            to.insert(to.end(), from.begin(), from.end());
        };
        append(sources, physical(JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput));
        append(destinations, physical(JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput));
        append(midiSources, physical(JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput));
    }

    std::vector<std::string> log;
    const int inputs = stereo_ ? 2 : 1;
    for (int i = 0; i < inputs && !sources.empty(); ++i) {
        const std::string& source =
            sources[std::min<std::size_t>(static_cast<std::size_t>(i), sources.size() - 1)];
        connectPorts(source, jack_port_name(inputs_[i]), log);
    }
    for (std::size_t i = 0; i < 2 && i < destinations.size(); ++i) {
        connectPorts(jack_port_name(outputs_[i]), destinations[i], log);
    }
    for (const std::string& source : midiSources) {
        connectPorts(source, jack_port_name(midiIn_), log);
    }
    return log;
}

void LiveClient::close() noexcept {
    if (client_ == nullptr) {
        return;
    }
    // With the server gone there is nothing to deactivate; closing still frees the client's side.
    if (active_ && !serverGone()) {
        jack_deactivate(client_);
    }
    jack_client_close(client_);
    client_ = nullptr;
    active_ = false;
}

}  // namespace live
