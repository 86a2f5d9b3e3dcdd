#include "ClapInstrument.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ClapEvents.h"
#include "ClapGui.h"
#include "ClapPlugin.h"
#include "ClapStreams.h"
#include "instrument/SavedState.h"

namespace vornelio {

namespace {

// How long a save waits for the audio thread to copy the loop at a block boundary. Blocks come far more
// often than this while the host processes; a host that has stopped processing gets a failed save after
// it rather than a main thread that hangs.
constexpr std::chrono::milliseconds kSaveTimeout{1000};

// Copies `text` with its terminator into the host's buffer of `capacity` bytes, cut to fit.
void copyText(char* buffer, std::size_t capacity, std::string_view text) {
    const std::size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

template <std::size_t N>
void copyText(char (&buffer)[N], std::string_view text) {
    copyText(buffer, N, text);
}

float defaultValue(std::int32_t index) {
    const LoopProgram defaults;
    switch (index) {
        case kFeedback: return defaults.feedback;
        case kLoopMix: return defaults.loopMix;
        default: return defaults.dryMix;
    }
}

bool isParameter(std::uint32_t id) { return ProgramBank::isValidParameter(static_cast<std::int32_t>(id)); }

}  // namespace

ClapInstrument::ClapInstrument(const clap::clap_host_t* host, const ClapVariant& variant) noexcept
    : record_(pluginRecord(variant.descriptor, this)), host_(host), inputChannels_(variant.inputChannels) {}

ClapInstrument* ClapInstrument::create(const clap::clap_host_t* host, const ClapVariant& variant) noexcept {
    std::unique_ptr<ClapInstrument> instrument(new (std::nothrow) ClapInstrument(host, variant));
    if (!instrument) {
        return nullptr;
    }
    instrument->core_ = InstrumentCore::create();
    if (!instrument->core_) {
        return nullptr;
    }
    // The plug-in, not the host, decides the input's channels: they stay for the instance's life.
    instrument->core_->setChannels(variant.inputChannels);
    return instrument.release();
}

ClapInstrument::~ClapInstrument() = default;

ClapInstrument* ClapInstrument::from(const clap::clap_plugin_t* plugin) noexcept {
    return plugin != nullptr ? static_cast<ClapInstrument*>(plugin->plugin_data) : nullptr;
}

bool ClapInstrument::init() noexcept {
    if (host_->get_extension != nullptr) {
        hostState_ =
            static_cast<const clap::clap_host_state_t*>(host_->get_extension(host_, clap::CLAP_EXT_STATE));
        hostParams_ =
            static_cast<const clap::clap_host_params_t*>(host_->get_extension(host_, clap::CLAP_EXT_PARAMS));
    }
    gui_.reset(new (std::nothrow) ClapGui(host_, *core_, outbox_, processing_));
    return true;
}

bool ClapInstrument::activate(double sampleRate) noexcept {
    core_->prepare({sampleRate});
    // What the loop held before activation (a load, say) is what the host has: no block tells it again.
    toldEdits_ = core_->loopEdits();
    activated_ = true;
    return true;
}

void ClapInstrument::deactivate() noexcept {
    // What a load left waiting for a block is taken over by the core's release, loop and values at once,
    // so that a save finds the loaded ones next.
    core_->release();
    activated_ = false;
}

void ClapInstrument::onMainThread() noexcept {
    // Cleared before the work, so that a request made meanwhile asks for another call.
    callbackRequested_.store(false, std::memory_order_release);
    core_->collectReleased();
    if (dirty_.exchange(false, std::memory_order_acq_rel) && hostState_ != nullptr &&
        hostState_->mark_dirty != nullptr) {
        hostState_->mark_dirty(host_);
    }
}

std::int32_t ClapInstrument::process(const clap::clap_process_t* process) noexcept {
    if (process == nullptr) {
        return clap::CLAP_PROCESS_CONTINUE;
    }
    const std::uint32_t frames = std::min<std::uint32_t>(process->frames_count, INT32_MAX);

    // The main input's channels (a missing one plays as silence) and the main output's two channels
    // (without both the core plays no audio but still applies the events).
    const float* inputs[2] = {nullptr, nullptr};
    float* outputs[2] = {nullptr, nullptr};
    if (process->audio_inputs_count > 0 && process->audio_inputs != nullptr &&
        process->audio_inputs[0].data32 != nullptr) {
        const clap::clap_audio_buffer_t& in = process->audio_inputs[0];
        for (std::uint32_t c = 0; c < std::min<std::uint32_t>(in.channel_count, 2); ++c) {
            inputs[c] = in.data32[c];
        }
    }
    if (process->audio_outputs_count > 0 && process->audio_outputs != nullptr &&
        process->audio_outputs[0].data32 != nullptr) {
        clap::clap_audio_buffer_t& out = process->audio_outputs[0];
        for (std::uint32_t c = 0; c < std::min<std::uint32_t>(out.channel_count, 2); ++c) {
            outputs[c] = out.data32[c];
        }
        out.constant_mask = 0;
        if (outputs[0] != nullptr && outputs[1] == nullptr) {
            std::fill_n(outputs[0], frames, 0.0f);
        }
    }
    ClapEventSource events(process->in_events, false);
    core_->process(inputs, outputs, static_cast<std::int32_t>(frames), events);
    outbox_.drain(process->out_events);
    noteBlockEnd();
    return clap::CLAP_PROCESS_CONTINUE;
}

void ClapInstrument::noteBlockEnd() noexcept {
    bool wantMainThread = core_->hasReleased();
    const std::uint32_t edits = core_->loopEdits();
    if (edits != toldEdits_) {
        toldEdits_ = edits;
        dirty_.store(true, std::memory_order_release);
        wantMainThread = true;
    }
    // request_callback is the host call the interface allows from the audio thread; one request at a time.
    if (wantMainThread && !callbackRequested_.exchange(true, std::memory_order_acq_rel) &&
        host_->request_callback != nullptr) {
        host_->request_callback(host_);
    }
}

void ClapInstrument::flush(const clap::clap_input_events_t* in,
                           const clap::clap_output_events_t* out) noexcept {
    // flush never runs during process (and runs on the main thread only where no block can run), so it may
    // play a block of no frames: its parameter events, and what waits in the mailboxes (a load's loop and
    // values, a save's request).
    ClapEventSource events(in, true);
    core_->process(nullptr, nullptr, 0, events);
    outbox_.drain(out);
    noteBlockEnd();
}

// ---- Ports ----

std::uint32_t ClapInstrument::audioPortCount(bool) const noexcept { return 1; }

bool ClapInstrument::audioPortInfo(std::uint32_t index, bool isInput,
                                   clap::clap_audio_port_info_t* info) const noexcept {
    if (index != 0 || info == nullptr) {
        return false;
    }
    const std::uint32_t channels = isInput ? static_cast<std::uint32_t>(inputChannels_) : 2;
    info->id = 0;
    copyText(info->name, isInput ? "Input" : "Output");
    info->flags = clap::CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = channels;
    info->port_type = channels == 2 ? clap::CLAP_PORT_STEREO : clap::CLAP_PORT_MONO;
    info->in_place_pair = clap::CLAP_INVALID_ID;
    return true;
}

std::uint32_t ClapInstrument::notePortCount(bool isInput) const noexcept { return isInput ? 1 : 0; }

bool ClapInstrument::notePortInfo(std::uint32_t index, bool isInput,
                                  clap::clap_note_port_info_t* info) const noexcept {
    if (index != 0 || !isInput || info == nullptr) {
        return false;
    }
    info->id = 0;
    // The pedal and controller 127 exist only as MIDI, so MIDI is what the host should send.
    info->supported_dialects = clap::CLAP_NOTE_DIALECT_CLAP | clap::CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = clap::CLAP_NOTE_DIALECT_MIDI;
    copyText(info->name, "Notes and MIDI");
    return true;
}

// ---- Parameters ----

bool ClapInstrument::parameterInfo(std::uint32_t index, clap::clap_param_info_t* info) const noexcept {
    if (!isParameter(index) || info == nullptr) {
        return false;
    }
    const auto i = static_cast<std::int32_t>(index);
    info->id = index;
    info->flags = clap::CLAP_PARAM_IS_AUTOMATABLE;
    info->cookie = nullptr;
    copyText(info->name, InstrumentCore::parameterName(i));
    copyText(info->module, "");
    info->min_value = 0.0;
    info->max_value = 1.0;
    info->default_value = defaultValue(i);
    return true;
}

bool ClapInstrument::parameterValue(std::uint32_t id, double* value) const noexcept {
    if (!isParameter(id) || value == nullptr) {
        return false;
    }
    // Right after a load, before a block has taken it over, the host already sees the loaded values.
    const ParameterValues values = core_->upcomingParameters();
    const float byIndex[kNumParams] = {values.feedback, values.loopMix, values.dryMix};
    *value = byIndex[id];
    return true;
}

bool ClapInstrument::valueToText(std::uint32_t id, double value, char* text,
                                 std::uint32_t capacity) const noexcept {
    if (!isParameter(id) || text == nullptr || capacity == 0) {
        return false;
    }
    try {
        copyText(text, capacity, InstrumentCore::valueText(static_cast<float>(value)));
        return true;
    } catch (...) {
        return false;
    }
}

bool ClapInstrument::textToValue(std::uint32_t id, const char* text, double* value) const noexcept {
    if (!isParameter(id) || text == nullptr || value == nullptr) {
        return false;
    }
    // A plain decimal number, as value_to_text shows one, with spaces around it allowed.
    std::string_view view(text, strnlen(text, clap::CLAP_NAME_SIZE));
    const auto first = view.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return false;
    }
    view = view.substr(first, view.find_last_not_of(' ') - first + 1);
    double parsed = 0.0;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), parsed);
    if (error != std::errc() || end != view.data() + view.size() || !std::isfinite(parsed)) {
        return false;
    }
    *value = std::clamp(parsed, 0.0, 1.0);
    return true;
}

// ---- State ----

bool ClapInstrument::save(const clap::clap_ostream_t* stream) noexcept {
    if (stream == nullptr || stream->write == nullptr) {
        return false;
    }
    // While activated the audio thread copies the loop at its next block boundary: a host that has
    // stopped processing is asked to start again, and without a block the save fails after the time-out.
    if (activated_ && host_->request_process != nullptr) {
        host_->request_process(host_);
    }
    const std::unique_ptr<LoopImage> loop = core_->captureLoop(kSaveTimeout);
    if (!loop) {
        return false;
    }
    const std::vector<std::uint8_t> bytes = encodeSavedState(*loop, core_->upcomingParameters());
    return !bytes.empty() && writeStream(stream, bytes);
}

bool ClapInstrument::load(const clap::clap_istream_t* stream) noexcept {
    std::vector<std::uint8_t> bytes;
    if (!readStream(stream, kMaxSavedStateSize, bytes)) {
        return false;
    }
    SavedState state;
    if (decodeSavedState(bytes, state) != StateError::none) {
        return false;
    }
    bytes = {};  // the loop's bytes are decoded: give their memory back before the restore
    // The loop and its values take effect together: at once while no block can run, else at the start of
    // the next block.
    if (!core_->restoreLoop(std::move(state.loop), &state.parameters)) {
        return false;
    }
    if (hostParams_ != nullptr && hostParams_->rescan != nullptr) {
        hostParams_->rescan(host_, clap::CLAP_PARAM_RESCAN_VALUES);
    }
    return true;
}

}  // namespace vornelio
