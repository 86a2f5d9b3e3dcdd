// Loads the built CLAP module as a host does, through clap_entry only, and drives its plug-ins: a host
// record that counts what the plug-in asks of it, an instance driver, event lists and memory streams.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "clap/ClapAbi.h"
#include "clap/ClapExtensions.h"
#include "support/Performance.h"

namespace claptest {

inline constexpr char kMonoId[] = "org.vornelio.VornelioVSTi";
inline constexpr char kStereoId[] = "org.vornelio.VornelioVSTi.stereo";

// The module, opened and initialised once for the whole test program; never unloaded while instances may
// live.
class ClapModule {
public:
    static ClapModule& instance();
    const clap::clap_plugin_entry_t* entry() const { return entry_; }
    const clap::clap_plugin_factory_t* factory() const { return factory_; }
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }

private:
    ClapModule();
    std::string path_;
    const clap::clap_plugin_entry_t* entry_ = nullptr;
    const clap::clap_plugin_factory_t* factory_ = nullptr;
    std::string error_;
};

// The host record of the tests. It offers the state and parameter extensions and counts each call the
// plug-in makes; a requested main-thread callback waits until the test runs runMainThread(). The counters
// are atomics: the plug-in calls request_callback from the audio thread.
class TestHost {
public:
    TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;
    const clap::clap_host_t* host() const { return &host_; }

    std::atomic<int> callbackRequests{0};
    std::atomic<int> processRequests{0};
    std::atomic<int> dirtyMarks{0};
    std::atomic<int> valueRescans{0};
    std::atomic<int> flushRequests{0};
    std::atomic<bool> callbackPending{false};
    bool offersExtensions = true;
    // More host extensions (an editor's timer and descriptor services, say): asked for any id besides
    // state and parameters; null: none.
    std::function<const void*(const char* id)> moreExtensions;

private:
    clap::clap_host_t host_;
};

// The largest block the tests activate instances for.
inline constexpr std::uint32_t kMaxFrames = 65536;

// Event records as a host fills them, in the core event space.
clap::clap_event_note_t noteEvent(std::uint32_t time, std::int16_t key, double velocity,
                                  std::int16_t channel = 0, std::uint16_t type = clap::CLAP_EVENT_NOTE_ON);
clap::clap_event_midi_t midiEvent(std::uint32_t time, std::uint8_t status, std::uint8_t data1,
                                  std::uint8_t data2);
clap::clap_event_param_value_t paramEvent(std::uint32_t time, std::uint32_t id, double value);

// The events of one block, kept in the host's own storage and handed over as the interface's list. The
// helpers append in the order given; the list reports them in that order.
class EventList {
public:
    EventList& note(std::uint32_t time, std::int16_t key, double velocity = 0.8, std::int16_t channel = 0,
                    std::uint16_t type = clap::CLAP_EVENT_NOTE_ON);
    EventList& midi(std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    EventList& param(std::uint32_t time, std::uint32_t id, double value);
    // Any record: the header's size says how many bytes of `record` count.
    EventList& raw(const void* record, std::uint32_t size);

    std::size_t size() const { return offsets_.size(); }
    const clap::clap_input_events_t* list() const;

private:
    std::vector<std::uint64_t> storage_;  // 8-byte aligned, as the records need
    std::vector<std::size_t> offsets_;    // in bytes
    mutable clap::clap_input_events_t list_{};
};

// Two channels of output for one block.
using Output = harness::Take;

// One plug-in instance, made through the factory and driven only through its records.
class ClapInstance {
public:
    ClapInstance(TestHost& host, const char* id);
    ~ClapInstance();
    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;

    const clap::clap_plugin_t* plugin() const { return plugin_; }
    const clap::clap_plugin_audio_ports_t* audioPorts() const { return audioPorts_; }
    const clap::clap_plugin_note_ports_t* notePorts() const { return notePorts_; }
    const clap::clap_plugin_params_t* params() const { return params_; }
    const clap::clap_plugin_state_t* state() const { return state_; }

    bool activate(double sampleRate = 44100.0, std::uint32_t maxFrames = 16384);
    void deactivate();

    // Plays one block: `inputs` holds one vector per input channel (all of the block's length; none means
    // no input buffer at all). Every answer must be CONTINUE. `realtime` runs the call where the real-time
    // sanitizer, in a build with it, stops at any allocation, lock or system call: for blocks whose events
    // do not rewrite the loop.
    Output play(const std::vector<std::vector<float>>& inputs, std::uint32_t frames, const EventList& events,
                bool realtime = false, bool withOutputs = true);

    // What the host's main loop does when the plug-in has asked for a callback.
    void runMainThread();
    // A parameter flush with `events` (while not processing, or on the main thread while not activated).
    void flush(const EventList& events);

    // Each event the plug-in handed to the output list of a block or a flush, as its bytes.
    std::vector<std::vector<std::uint8_t>> outputEvents;

    double value(std::uint32_t id) const;
    std::string text(std::uint32_t id, double value, std::uint32_t capacity = 256) const;

    // The state through memory streams that move at most `chunk` bytes a call (0: all that is asked).
    bool save(std::vector<std::uint8_t>& bytes, std::size_t chunk = 0) const;
    bool load(const std::vector<std::uint8_t>& bytes, std::size_t chunk = 0) const;

private:
    TestHost& host_;
    const clap::clap_plugin_t* plugin_ = nullptr;
    const clap::clap_plugin_audio_ports_t* audioPorts_ = nullptr;
    const clap::clap_plugin_note_ports_t* notePorts_ = nullptr;
    const clap::clap_plugin_params_t* params_ = nullptr;
    const clap::clap_plugin_state_t* state_ = nullptr;
    bool active_ = false;
};

// Streams over memory. An output stream takes at most `chunk` bytes a call and can fail once it holds
// `failAt` bytes; an input stream gives at most `chunk` bytes a call, can fail at byte `failAt`, or can
// claim more bytes than it was asked for.
struct MemoryOStream {
    explicit MemoryOStream(std::size_t chunk = 0, std::size_t failAt = SIZE_MAX);
    std::vector<std::uint8_t> bytes;
    std::size_t chunk, failAt;
    clap::clap_ostream_t stream;
};

struct MemoryIStream {
    explicit MemoryIStream(const std::vector<std::uint8_t>& bytes, std::size_t chunk = 0,
                           std::size_t failAt = SIZE_MAX, bool overclaims = false);
    const std::vector<std::uint8_t>& bytes;
    std::size_t chunk, failAt, position = 0;
    bool overclaims;
    clap::clap_istream_t stream;
};

}  // namespace claptest
