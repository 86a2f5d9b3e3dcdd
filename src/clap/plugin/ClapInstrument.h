// The instrument as a CLAP host sees it: a thin adapter over the instrument core. It turns the host's
// event list into the core's events, its audio buffers into plain channel pointers and its streams into
// the shared saved-state bytes; it fits the core's texts into the host's buffers and tells the host when
// there is something to save. It holds no DSP and no state of the instrument's own.
//
// Threads, as the interface assigns them (each method says where it differs):
// - main thread: init, activate, deactivate, on_main_thread, the ports, the parameter queries, save, load;
// - audio thread, only while activated: process, reset, start and stop processing, and flush (which runs
//   on the main thread while not activated, and never during process).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "ClapParamOutbox.h"
#include "clap/ClapAbi.h"
#include "clap/ClapExtensions.h"
#include "instrument/InstrumentCore.h"

namespace vornelio {

class ClapGui;

// What tells the factory's two plug-ins apart: the descriptor and the channels of the audio input.
struct ClapVariant {
    const clap::clap_plugin_descriptor_t* descriptor;
    std::int32_t inputChannels;  // 1 or 2; the output is always stereo
};

class ClapInstrument {
public:
    // A complete instance for `host`, or null if its memory cannot be had. Main thread. Never throws.
    static ClapInstrument* create(const clap::clap_host_t* host, const ClapVariant& variant) noexcept;
    // The instance behind a record that create() made; null for a null record.
    static ClapInstrument* from(const clap::clap_plugin_t* plugin) noexcept;
    const clap::clap_plugin_t* record() const noexcept { return &record_; }

    ClapInstrument(const ClapInstrument&) = delete;
    ClapInstrument& operator=(const ClapInstrument&) = delete;
    ~ClapInstrument();

    // ---- Lifecycle ----
    bool init() noexcept;
    // Prepares the core for the host's rate. The loop and the values stay as they are.
    bool activate(double sampleRate) noexcept;
    // The loop stays: it is the instrument's content, as a sampler's sample is. What a load left for the
    // audio thread is taken over here.
    void deactivate() noexcept;
    // Releases what the audio thread handed back and tells the host's state extension that there is
    // something to save.
    void onMainThread() noexcept;

    // ---- Audio thread ----
    // Between start and stop the host calls process; outside it, the editor's edits ask for a flush.
    void setProcessing(bool processing) noexcept { processing_.store(processing, std::memory_order_release); }
    // Always answers CONTINUE: the loop plays on over a silent input. Allocates nothing, except where an
    // event rewrites the loop or makes a new one.
    std::int32_t process(const clap::clap_process_t* process) noexcept;
    // Applies the parameter events of the list (other events mean nothing without audio) in a block of no
    // frames, which also serves the core's mailboxes, and hands the editor's edits to `out`. Also on the
    // main thread while not activated.
    void flush(const clap::clap_input_events_t* in, const clap::clap_output_events_t* out) noexcept;

    // ---- Ports ----
    std::uint32_t audioPortCount(bool isInput) const noexcept;
    bool audioPortInfo(std::uint32_t index, bool isInput, clap::clap_audio_port_info_t* info) const noexcept;
    std::uint32_t notePortCount(bool isInput) const noexcept;
    bool notePortInfo(std::uint32_t index, bool isInput, clap::clap_note_port_info_t* info) const noexcept;

    // ---- Parameters: the ids are the core's indices ----
    bool parameterInfo(std::uint32_t index, clap::clap_param_info_t* info) const noexcept;
    bool parameterValue(std::uint32_t id, double* value) const noexcept;
    bool valueToText(std::uint32_t id, double value, char* text, std::uint32_t capacity) const noexcept;
    bool textToValue(std::uint32_t id, const char* text, double* value) const noexcept;

    // ---- The editor (main thread): null before init ----
    ClapGui* gui() noexcept { return gui_.get(); }

    // ---- State ----
    bool save(const clap::clap_ostream_t* stream) noexcept;
    bool load(const clap::clap_istream_t* stream) noexcept;

private:
    ClapInstrument(const clap::clap_host_t* host, const ClapVariant& variant) noexcept;

    // After a block: asks for the main thread when the loop was edited or old memory came back.
    void noteBlockEnd() noexcept;

    clap::clap_plugin_t record_;
    const clap::clap_host_t* host_;
    const clap::clap_host_state_t* hostState_ = nullptr;
    const clap::clap_host_params_t* hostParams_ = nullptr;
    const std::int32_t inputChannels_;
    std::unique_ptr<InstrumentCore> core_;
    bool activated_ = false;  // main thread

    // Where blocks are played (and in activate, before any): the core's edit count last told to the host.
    std::uint32_t toldEdits_ = 0;
    // Audio thread to main thread: there is something to save; a callback has been asked for.
    std::atomic<bool> dirty_{false};
    std::atomic<bool> callbackRequested_{false};

    // The editor's parameter edits on their way to the host, and whether the host is processing.
    ClapParamOutbox outbox_;
    std::atomic<bool> processing_{false};
    // Made in init, with the host's extensions; gone before the core is.
    std::unique_ptr<ClapGui> gui_;
};

}  // namespace vornelio
