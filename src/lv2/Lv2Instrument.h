// The instrument as an LV2 host sees it: a thin adapter over the instrument core. It takes the host's port
// buffers, reads the control ports once per run as the block's parameter values, turns the atom MIDI
// sequence into the core's events and lets the core split the block at their frames, tells the host
// through the notification port when the loop changed, sends the loop's display there while a UI is open
// (Lv2Display.h), and saves and restores the loop through the state interface. It holds no DSP and no
// state of the instrument's own.
//
// Threads, in LV2's classes: create, activate, deactivate, restore and the destruction are the
// instantiation class, never concurrent with anything else on the instance; connectPort and run belong to
// the audio class, one call at a time; save may run on any other thread at the same time as run.
#pragma once

#include <cstdint>
#include <memory>

#include "Lv2Display.h"
#include "instrument/InstrumentCore.h"
#include "instrument/ParameterList.h"
#include "lv2/atom/atom.h"
#include "lv2/core/lv2.h"
#include "lv2/log/log.h"
#include "lv2/state/state.h"
#include "lv2/urid/urid.h"

namespace vornelio {

inline constexpr char kMonoPluginUri[] = "https://vornelio.example/plugins/VornelioVSTi/mono";
inline constexpr char kStereoPluginUri[] = "https://vornelio.example/plugins/VornelioVSTi/stereo";

// The ports by index, as the stereo plug-in declares them. The mono plug-in has no second input, so its
// ports from the first output on sit one index lower.
enum Lv2Port : std::uint32_t {
    kInput1Port = 0,
    kInput2Port = 1,
    kOutput1Port = 2,
    kOutput2Port = 3,
    kMidiInPort = 4,
    kNotifyPort = 5,
    kFeedbackPort = 6,
    kLoopMixPort = 7,
    kDryMixPort = 8,
    kLengthInPort = 9,
    kControlChannelPort = 10,
    kFreeLengthPort = 11,
    kNumLv2Ports = 12,
};

// The data of the feature `uri` in a host's null-terminated list, or null when the host does not offer it.
const void* findLv2Feature(const LV2_Feature* const* features, const char* uri) noexcept;

class Lv2Instrument {
public:
    // A new instance with one or two input channels, or null without urid:map in `features` or without
    // memory. Instantiation class.
    static Lv2Instrument* create(std::int32_t channels, double sampleRate,
                                 const LV2_Feature* const* features) noexcept;

    // Audio class: the host may connect a port again between runs.
    void connectPort(std::uint32_t port, void* data) noexcept;

    // Instantiation class. Activation prepares the core for blocks; deactivation stops them (the core
    // takes over a restored loop still waiting for a block). Neither touches the loop: it is the
    // instrument's content, as a sampler's sample is, so it stays over a deactivation and hosts restore it
    // before activating.
    void activate() noexcept;
    void deactivate() noexcept;

    // Audio class. Allocates only where an event rewrites the loop or makes a new one.
    void run(std::uint32_t frames) noexcept;

    // See Lv2State.cpp. save may run at the same time as run; restore never does.
    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle,
                          const LV2_Feature* const* features) noexcept;
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                             const LV2_Feature* const* features) noexcept;

private:
    Lv2Instrument() noexcept = default;
    friend class SequenceEvents;

    // Gives the core the control values that changed since the last run.
    void takeControls() noexcept VORNELIO_NONBLOCKING;
    // Writes the notification sequence: empty, or one state:StateChanged when the loop changed.
    void notifyEdits() noexcept VORNELIO_NONBLOCKING;
    // A line through the host's log, if it offers one. Never on the audio thread.
    void logError(const char* format, ...) const noexcept __attribute__((format(printf, 2, 3)));

    struct Uris {
        LV2_URID midiEvent = 0;
        LV2_URID atomSequence = 0;
        LV2_URID atomObject = 0;
        LV2_URID atomPath = 0;
        LV2_URID atomChunk = 0;
        LV2_URID stateChanged = 0;
        LV2_URID loopFile = 0;
        LV2_URID loopBytes = 0;
        LV2_URID logError = 0;
        // The host's time on the MIDI input.
        LV2_URID atomBlank = 0;
        LV2_URID atomFloat = 0;
        LV2_URID atomDouble = 0;
        LV2_URID atomInt = 0;
        LV2_URID atomLong = 0;
        LV2_URID timePosition = 0;
        LV2_URID beatsPerMinute = 0;
        LV2_URID beatsPerBar = 0;
        LV2_URID beatUnit = 0;
    };

    std::unique_ptr<InstrumentCore> core_;
    Uris uris_;
    LV2_Log_Log* log_ = nullptr;
    std::int32_t channels_ = 1;
    double sampleRate_ = 44100.0;

    // Port buffers, the host's.
    const float* inputs_[2] = {nullptr, nullptr};
    float* outputs_[2] = {nullptr, nullptr};
    const LV2_Atom_Sequence* midiIn_ = nullptr;
    LV2_Atom_Sequence* notify_ = nullptr;
    const float* controls_[kNumMusicalParams] = {};

    // Audio thread (and restore, which never runs at the same time): the control values last given to
    // the core, and the core's edit count that the host has last been told of.
    float applied_[kNumMusicalParams] = {};
    // The host's tempo and meter as its time:Position objects have told them so far (an object may bring
    // only some of them). Audio thread.
    HostTime hostTime_ = kDefaultHostTime;
    std::uint32_t notifiedEdits_ = 0;
    // The display for a UI, sent on the notification port while one is open.
    Lv2Display display_;
};

}  // namespace vornelio
