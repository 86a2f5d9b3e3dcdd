#include "Vst3Instrument.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "Vst3Events.h"
#include "Vst3Streams.h"
#include "Vst3Text.h"
#include "Vst3View.h"
#include "instrument/ParameterList.h"
#include "instrument/SavedState.h"

namespace vornelio::vst3plugin {

namespace {

using namespace vst3;

// The longest a save waits to take the audio side from a block that is playing.
constexpr std::chrono::milliseconds kSaveTimeout{1000};
// How often the UI thread's timer looks for something to tell the host.
constexpr std::uint32_t kTimerMilliseconds = 50;

template <typename Interface>
bool answer(void* self, const TUID iid, void** obj) {
    if (Interface::iid.matches(iid)) {
        *obj = self;
        return true;
    }
    return false;
}

void keep(FUnknown* object) {
    if (object != nullptr) {
        object->addRef();
    }
}

template <typename Interface>
void drop(Interface*& object) {
    if (object != nullptr) {
        object->release();
        object = nullptr;
    }
}

}  // namespace

bool contextTime(const ProcessContext* context, HostTime& time) noexcept {
    if (context == nullptr || (context->state & ProcessContext::kTempoValid) == 0) {
        return false;
    }
    HostTime read = kDefaultHostTime;
    read.tempo = context->tempo;
    read.unit = TempoUnit::quarterNotes;
    if ((context->state & ProcessContext::kTimeSigValid) != 0) {
        read.beatsPerBar = context->timeSigNumerator;
        read.beatUnit = context->timeSigDenominator;
    }
    if (!read.isSound()) {
        return false;
    }
    time = read;
    return true;
}

Vst3Instrument::Vst3Instrument(FUnknown* factoryContext) noexcept
    : factoryContext_(factoryContext), timer_(identity(), &Vst3Instrument::onTimer, this) {
    keep(factoryContext_);
    for (std::int32_t i = 0; i < kParameterCount; ++i) {
        vst3::ParameterInfo info;  // not the core's ParameterInfo
        describeParameter(i, info);
        shown_[i].store(info.defaultNormalizedValue, std::memory_order_relaxed);
    }
}

Vst3Instrument::~Vst3Instrument() {
    terminate();
    drop(factoryContext_);
}

// ---- FUnknown ----

tresult Vst3Instrument::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) {
        return kInvalidArgument;
    }
    // FUnknown and IPluginBase always with the one pointer that is the object's identity.
    if (answer<FUnknown>(identity(), iid, obj) || answer<IPluginBase>(identity(), iid, obj) ||
        answer<IComponent>(static_cast<IComponent*>(this), iid, obj) ||
        answer<IAudioProcessor>(static_cast<IAudioProcessor*>(this), iid, obj) ||
        answer<IProcessContextRequirements>(static_cast<IProcessContextRequirements*>(this), iid, obj) ||
        answer<IEditController>(static_cast<IEditController*>(this), iid, obj) ||
        answer<IMidiMapping>(static_cast<IMidiMapping*>(this), iid, obj)) {
        addRef();
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 Vst3Instrument::addRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 Vst3Instrument::release() {
    const uint32 left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        delete this;
    }
    return left;
}

// ---- IPluginBase ----

tresult Vst3Instrument::initialize(FUnknown* context) {
    if (initialized_ || terminated_) {
        return kResultFalse;
    }
    // Musical time: seconds of the host's rate, bars of its tempo, the three settings.
    core_ = InstrumentCore::create(TimeCount::musical);
    if (!core_) {
        return kOutOfMemory;
    }
    core_->setChannels(inputChannels());
    hostContext_ = context;
    keep(hostContext_);
    initialized_ = true;
    return kResultOk;
}

tresult Vst3Instrument::terminate() {
    if (!initialized_) {
        return kResultOk;
    }
    if (view_ != nullptr) {
        view_->detachFromInstrument();  // its window goes before the core and the handler
    }
    stopTimer();
    drop(handler2_);
    drop(handler_);
    drop(hostContext_);
    if (core_) {
        core_->release();
        core_.reset();
    }
    initialized_ = false;
    terminated_ = true;
    active_ = false;
    processing_.store(false);
    return kResultOk;
}

// ---- IComponent: buses ----

tresult Vst3Instrument::getControllerClassId(TUID) {
    return kNotImplemented;  // the component is its own controller
}

tresult Vst3Instrument::setIoMode(IoMode) { return kNotImplemented; }

int32 Vst3Instrument::getBusCount(MediaType type, BusDirection dir) {
    if (type == kAudio && (dir == kInput || dir == kOutput)) {
        return 1;
    }
    return type == kEvent && dir == kInput ? 1 : 0;
}

tresult Vst3Instrument::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
    if (index != 0 || getBusCount(type, dir) == 0) {
        return kInvalidArgument;
    }
    bus.mediaType = type;
    bus.direction = dir;
    bus.busType = kMain;
    bus.flags = kDefaultActive;
    if (type == kEvent) {
        bus.channelCount = kMidiChannels;
        copyText(bus.name, "MIDI In");
    } else if (dir == kInput) {
        bus.channelCount = inputChannels();
        copyText(bus.name, "Input");
    } else {
        bus.channelCount = 2;
        copyText(bus.name, "Output");
    }
    return kResultOk;
}

tresult Vst3Instrument::getRoutingInfo(RoutingInfo&, RoutingInfo&) { return kNotImplemented; }

tresult Vst3Instrument::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
    if (index != 0 || getBusCount(type, dir) == 0) {
        return kInvalidArgument;
    }
    busActive_[type == kEvent ? 2 : dir == kInput ? 0 : 1] = state != 0;
    return kResultOk;
}

tresult Vst3Instrument::setActive(TBool state) {
    if (!core_) {
        return kNotInitialized;
    }
    if (state != 0 && !active_) {
        core_->setChannels(inputChannels());
        core_->prepare({setup_.sampleRate});
        // What the loop held before (a load, say) is what the host has: no block tells it again.
        notedEdits_ = core_->loopEdits();
        active_ = true;
    } else if (state == 0 && active_) {
        // The loop stays; a load still waiting for a block is taken over here.
        processing_.store(false);
        core_->release();
        active_ = false;
    }
    return kResultOk;
}

// ---- IComponent: state ----

std::unique_ptr<LoopImage> Vst3Instrument::captureForSave() noexcept {
    if (!core_->isPrepared()) {
        return core_->captureLoop(kSaveTimeout);  // no block can run: copied at once
    }
    if (processing_.load(std::memory_order_acquire)) {
        // The audio thread copies the loop at its next block boundary, which comes within two blocks of
        // a host that is running; a host that processes from this very thread, or has stopped calling,
        // sends none, and the copy is made here after that wait.
        const double blockMilliseconds = 1000.0 * setup_.maxSamplesPerBlock / setup_.sampleRate;
        const auto wait = std::chrono::milliseconds(
            static_cast<std::int64_t>(std::min(100.0 + 2.0 * blockMilliseconds, 1000.0)));
        if (std::unique_ptr<LoopImage> loop = core_->captureLoop(wait)) {
            return loop;
        }
    }
    // No block comes to copy the loop. This thread takes the audio side (a block that arrives meanwhile
    // plays silence), makes the core unprepared for the copy and prepares it again, which finds its
    // reserve made and allocates nothing more.
    const auto deadline = std::chrono::steady_clock::now() + kSaveTimeout;
    while (audioSideBusy_.exchange(true, std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return nullptr;
        }
        std::this_thread::yield();
    }
    core_->release();
    std::unique_ptr<LoopImage> loop = core_->captureLoop(kSaveTimeout);
    core_->prepare({setup_.sampleRate});
    audioSideBusy_.store(false, std::memory_order_release);
    return loop;
}

tresult Vst3Instrument::getState(IBStream* state) {
    if (!core_ || state == nullptr) {
        return state == nullptr ? kInvalidArgument : kNotInitialized;
    }
    const std::unique_ptr<LoopImage> loop = captureForSave();
    if (!loop) {
        return kResultFalse;
    }
    const std::vector<std::uint8_t> bytes =
        encodeSavedState(*loop, core_->upcomingParameters(), core_->settings());
    return !bytes.empty() && writeStream(state, bytes) ? kResultOk : kResultFalse;
}

tresult Vst3Instrument::setState(IBStream* state) {
    if (!core_) {
        return kNotInitialized;
    }
    std::vector<std::uint8_t> bytes;
    SavedState saved;
    if (!readSavedState(state, bytes) || decodeSavedState(bytes, saved) != StateError::none) {
        return kResultFalse;
    }
    bytes = {};  // decoded: their memory goes back before the restore
    const ParameterValues values = saved.parameters;
    // The loop and its values take effect together: at once while no block can run, else at the start of
    // the next block.
    if (!core_->restoreLoop(std::move(saved.loop), &values)) {
        return kResultFalse;
    }
    // The settings take effect at the next block's start, with the restored loop.
    const MusicalSettings& settings = saved.settings;
    core_->setParameter(kLengthIn, settings.lengthIn == LengthUnit::bars ? 1.0f : 0.0f);
    core_->setParameter(kControlChannel, static_cast<float>(settings.controlChannel));
    core_->setParameter(kFreeLength, settings.freeLength ? 1.0f : 0.0f);
    showValues(values, settings);
    return kResultOk;
}

// ---- IAudioProcessor ----

tresult Vst3Instrument::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                           SpeakerArrangement* outputs, int32 numOuts) {
    if (!core_ || active_ || numIns != 1 || numOuts != 1 || inputs == nullptr || outputs == nullptr) {
        return kResultFalse;
    }
    // The input plays the loop in mono or in stereo, as the host arranges it (by its channel count: a
    // host may send one channel as kMono or as a lone left speaker); the output is stereo.
    const int32 channels = channelCount(inputs[0]);
    const bool accepted = (channels == 1 || channels == 2) && outputs[0] == kStereo;
    if (channels == 1 || channels == 2) {
        inputArrangement_ = inputs[0];
    } else {
        inputArrangement_ = channels > 2 ? kStereo : kMono;  // the nearest the plug-in has
    }
    core_->setChannels(inputChannels());
    return accepted ? kResultTrue : kResultFalse;
}

tresult Vst3Instrument::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    if (index != 0 || (dir != kInput && dir != kOutput)) {
        return kInvalidArgument;
    }
    arr = dir == kInput ? inputArrangement_ : kStereo;
    return kResultOk;
}

tresult Vst3Instrument::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 Vst3Instrument::getLatencySamples() { return 0; }

tresult Vst3Instrument::setupProcessing(ProcessSetup& setup) {
    if (active_ || setup.symbolicSampleSize != kSample32 || !(setup.sampleRate > 0.0)) {
        return kResultFalse;
    }
    setup_ = setup;  // the block length means nothing to the instrument: it keeps nothing sized by it
    return kResultOk;
}

tresult Vst3Instrument::setProcessing(TBool state) {
    if (!active_) {
        return state != 0 ? kNotInitialized : kResultOk;  // a scanner stops what it never started
    }
    // Starting and stopping leave the loop, its position and the pedal as they are.
    processing_.store(state != 0, std::memory_order_release);
    return kResultOk;
}

tresult Vst3Instrument::process(ProcessData& data) {
    if (!core_ || !active_ || data.symbolicSampleSize != kSample32) {
        return kResultFalse;
    }
    const int32 frames = std::max<int32>(data.numSamples, 0);
    float* outputs[2] = {nullptr, nullptr};
    if (data.numOutputs > 0 && data.outputs != nullptr && data.outputs[0].channelBuffers32 != nullptr) {
        AudioBusBuffers& out = data.outputs[0];
        for (int32 c = 0; c < std::min<int32>(out.numChannels, 2); ++c) {
            outputs[c] = out.channelBuffers32[c];
        }
        out.silenceFlags = 0;
        if (outputs[0] != nullptr && outputs[1] == nullptr) {
            std::fill_n(outputs[0], frames, 0.0f);  // the core plays only into both
        }
    }
    if (audioSideBusy_.exchange(true, std::memory_order_acquire)) {
        // A save has the audio side (the host called without processing): this block is silent.
        for (float* out : outputs) {
            if (out != nullptr) {
                std::fill_n(out, frames, 0.0f);
            }
        }
        return kResultOk;
    }
    // The main input's channels; a missing one, or an inactive bus, plays as silence. Inputs may share
    // memory with the outputs: the core reads each frame's input before it writes that frame's output.
    const float* inputs[2] = {nullptr, nullptr};
    if (data.numInputs > 0 && data.inputs != nullptr && data.inputs[0].channelBuffers32 != nullptr) {
        const AudioBusBuffers& in = data.inputs[0];
        for (int32 c = 0; c < std::min<int32>(in.numChannels, 2); ++c) {
            inputs[c] = in.channelBuffers32[c];
        }
    }
    // The tempo and meter for the block; without them the core keeps the last it had (at first 120 BPM
    // in 4/4).
    HostTime time;
    if (contextTime(data.processContext, time)) {
        core_->setHostTime(time);
    }
    Vst3EventSource events(data.inputEvents, data.inputParameterChanges);
    core_->process(inputs, outputs[0] != nullptr && outputs[1] != nullptr ? outputs : nullptr, frames,
                   events);
    noteBlockEnd();
    audioSideBusy_.store(false, std::memory_order_release);
    return kResultOk;
}

uint32 Vst3Instrument::getTailSamples() {
    return kInfiniteTail;  // the loop plays on without input
}

void Vst3Instrument::noteBlockEnd() noexcept {
    const std::uint32_t edits = core_->loopEdits();
    if (edits != notedEdits_) {
        notedEdits_ = edits;
        dirty_.store(true, std::memory_order_release);
    }
}

// ---- IProcessContextRequirements ----

uint32 Vst3Instrument::getProcessContextRequirements() { return kNeedTempo | kNeedTimeSignature; }

// ---- IEditController ----

void Vst3Instrument::showValues(const ParameterValues& values, const MusicalSettings& settings) noexcept {
    const double plain[kValueParameters] = {values.feedback,
                                            values.loopMix,
                                            values.dryMix,
                                            settings.lengthIn == LengthUnit::bars ? 1.0 : 0.0,
                                            static_cast<double>(settings.controlChannel),
                                            settings.freeLength ? 1.0 : 0.0};
    for (std::int32_t i = 0; i < kValueParameters; ++i) {
        shown_[i].store(normalizedValue(i, plain[i]));
    }
}

tresult Vst3Instrument::setComponentState(IBStream* state) {
    std::vector<std::uint8_t> bytes;
    SavedState saved;
    if (!readSavedState(state, bytes) || decodeSavedState(bytes, saved) != StateError::none) {
        return kResultFalse;
    }
    showValues(saved.parameters, saved.settings);
    return kResultOk;
}

// The controller keeps nothing of its own.
tresult Vst3Instrument::setControllerState(IBStream*) { return kResultOk; }
tresult Vst3Instrument::getControllerState(IBStream*) { return kResultOk; }

int32 Vst3Instrument::getParameterCount() { return kParameterCount; }

tresult Vst3Instrument::getParameterInfo(int32 paramIndex, vst3::ParameterInfo& info) {
    return describeParameter(paramIndex, info) ? kResultOk : kInvalidArgument;
}

tresult Vst3Instrument::getParamStringByValue(ParamID id, ParamValue valueNormalized, char16* string) {
    const std::optional<ParameterKind> kind = parameterKind(id);
    if (!kind || string == nullptr) {
        return kInvalidArgument;
    }
    try {
        copyText(string, 128, parameterText(*kind, valueNormalized));
        return kResultOk;
    } catch (...) {
        return kOutOfMemory;
    }
}

tresult Vst3Instrument::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) {
    const std::optional<ParameterKind> kind = parameterKind(id);
    if (!kind || string == nullptr) {
        return kInvalidArgument;
    }
    try {
        const std::optional<std::string> text = asciiText(string, 128);
        const std::optional<double> value = text ? parameterValue(*kind, *text) : std::nullopt;
        if (!value) {
            return kResultFalse;
        }
        valueNormalized = *value;
        return kResultOk;
    } catch (...) {
        return kOutOfMemory;
    }
}

// The three values are their own plain values; a setting's plain value is its step (Control channel: 0
// Omni, 1 to 16), as VST 3 maps steps. The hidden controllers' plain values are the normalized ones.
ParamValue Vst3Instrument::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
    const std::optional<ParameterKind> kind = parameterKind(id);
    return kind && kind->kind == ParameterKind::value ? plainValue(kind->index, valueNormalized)
                                                      : valueNormalized;
}
ParamValue Vst3Instrument::plainParamToNormalized(ParamID id, ParamValue plain) {
    const std::optional<ParameterKind> kind = parameterKind(id);
    return kind && kind->kind == ParameterKind::value ? normalizedValue(kind->index, plain) : plain;
}

ParamValue Vst3Instrument::getParamNormalized(ParamID id) {
    for (std::int32_t i = 0; i < kParameterCount; ++i) {
        if (parameterIdAt(i) == id) {
            return shown_[i].load();
        }
    }
    return 0.0;
}

tresult Vst3Instrument::setParamNormalized(ParamID id, ParamValue value) {
    // Only what the controller shows: the processor takes the host's values from its queues, at their
    // offsets.
    for (std::int32_t i = 0; i < kParameterCount; ++i) {
        if (parameterIdAt(i) == id) {
            shown_[i].store(std::clamp(value, 0.0, 1.0));
            return kResultOk;
        }
    }
    return kInvalidArgument;
}

tresult Vst3Instrument::setComponentHandler(IComponentHandler* handler) {
    if (handler == handler_) {
        return kResultOk;
    }
    stopTimer();
    drop(handler2_);
    drop(handler_);
    if (handler != nullptr) {
        handler_ = handler;
        keep(handler_);
        void* found = nullptr;
        if (handler->queryInterface(IComponentHandler2::iid.bytes, &found) == kResultOk) {
            handler2_ = static_cast<IComponentHandler2*>(found);
        }
        // Where the host lends its run loop: the handler (Ardour), the factory's context, the context of
        // initialize. Without one the host is not told to save; it still saves when asked.
        FUnknown* const hosts[] = {handler_, factoryContext_, hostContext_};
        if (handler2_ != nullptr) {
            timer_.start(hosts, 3, kTimerMilliseconds);
        }
    }
    return kResultOk;
}

IPlugView* Vst3Instrument::createView(FIDString name) {
    // One view at a time, for the editor only.
    if (!core_ || view_ != nullptr || name == nullptr || std::strcmp(name, "editor") != 0) {
        return nullptr;
    }
    view_ = Vst3View::create(*this, *core_);
    return view_;
}

void Vst3Instrument::viewClosed(Vst3View* view) noexcept {
    if (view_ == view) {
        view_ = nullptr;
    }
}

void Vst3Instrument::hostObjects(FUnknown** objects) const noexcept {
    objects[0] = handler_;
    objects[1] = factoryContext_;
    objects[2] = hostContext_;
}

void Vst3Instrument::onTimer(void* self) noexcept {
    auto& instrument = *static_cast<Vst3Instrument*>(self);
    if (instrument.core_) {
        instrument.core_->collectReleased();
    }
    if (instrument.dirty_.exchange(false, std::memory_order_acq_rel) && instrument.handler2_ != nullptr) {
        instrument.handler2_->setDirty(1);
    }
}

void Vst3Instrument::stopTimer() noexcept { timer_.stop(); }

// ---- IMidiMapping ----

tresult Vst3Instrument::getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                    CtrlNumber midiControllerNumber, ParamID& id) {
    if (busIndex != 0) {
        return kResultFalse;
    }
    const std::optional<ParamID> mapped = mappedParameter(channel, midiControllerNumber);
    if (!mapped) {
        return kResultFalse;
    }
    id = *mapped;
    return kResultTrue;
}

}  // namespace vornelio::vst3plugin
