// The instrument as a VST 3 host sees it: one object that is both the audio processor component and its
// edit controller (the single-component form, which the reference host and Ardour both take), a thin
// adapter over the instrument core. It turns the host's buses into channel pointers, its event list and
// parameter queues into the core's events at their offsets, and its streams into the shared saved-state
// bytes; it answers the parameter queries and tells the host, on its UI thread, when there is something to
// save. It holds no DSP and no state of the instrument's own.
//
// One object rather than two: the controller's values and the processor's are the core's, the
// connection point and its messages are not needed, and a host makes, initialises and terminates one
// object. Its editor is a view of its own (Vst3View), which createView makes.
//
// Threads, as the interface assigns them: every call on the UI thread, except process (the audio
// thread, while processing) and setProcessing (either). getState and setState may run while process runs.
#pragma once

#include <atomic>
#include <memory>

#include "Vst3Parameters.h"
#include "Vst3Timer.h"
#include "instrument/InstrumentCore.h"
#include "vst3/Vst3Interfaces.h"

namespace vornelio::vst3plugin {

class Vst3View;

// The host's tempo and time signature from a block's process context, in quarter notes a minute as the
// core counts a VST 3 host's tempo: false, leaving `time` as it was, unless the context marks a tempo
// valid and the facts are sound. A meter the context does not mark valid counts as 4/4 (as a CLAP
// transport without one does).
bool contextTime(const vst3::ProcessContext* context, HostTime& time) noexcept;

class Vst3Instrument final : public vst3::IComponent,
                             public vst3::IAudioProcessor,
                             public vst3::IProcessContextRequirements,
                             public vst3::IEditController,
                             public vst3::IMidiMapping {
public:
    static constexpr vst3::Uid kClassId = vst3::Uid::of(0x56726E6C, 0x56535433, 0x4C6F6F70, 0x00000001);

    // `factoryContext` is what the host gave the factory (null if nothing), kept for its run loop.
    explicit Vst3Instrument(vst3::FUnknown* factoryContext) noexcept;
    Vst3Instrument(const Vst3Instrument&) = delete;
    Vst3Instrument& operator=(const Vst3Instrument&) = delete;

    // ---- FUnknown ----
    vst3::tresult VST3_CALL queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 VST3_CALL addRef() override;
    vst3::uint32 VST3_CALL release() override;

    // ---- IPluginBase (one pair for both the component and the controller) ----
    vst3::tresult VST3_CALL initialize(vst3::FUnknown* context) override;
    vst3::tresult VST3_CALL terminate() override;

    // ---- IComponent ----
    vst3::tresult VST3_CALL getControllerClassId(vst3::TUID classId) override;
    vst3::tresult VST3_CALL setIoMode(vst3::IoMode mode) override;
    vst3::int32 VST3_CALL getBusCount(vst3::MediaType type, vst3::BusDirection dir) override;
    vst3::tresult VST3_CALL getBusInfo(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                                       vst3::BusInfo& bus) override;
    vst3::tresult VST3_CALL getRoutingInfo(vst3::RoutingInfo& inInfo, vst3::RoutingInfo& outInfo) override;
    vst3::tresult VST3_CALL activateBus(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                                        vst3::TBool state) override;
    vst3::tresult VST3_CALL setActive(vst3::TBool state) override;
    vst3::tresult VST3_CALL setState(vst3::IBStream* state) override;
    vst3::tresult VST3_CALL getState(vst3::IBStream* state) override;

    // ---- IAudioProcessor ----
    vst3::tresult VST3_CALL setBusArrangements(vst3::SpeakerArrangement* inputs, vst3::int32 numIns,
                                               vst3::SpeakerArrangement* outputs,
                                               vst3::int32 numOuts) override;
    vst3::tresult VST3_CALL getBusArrangement(vst3::BusDirection dir, vst3::int32 index,
                                              vst3::SpeakerArrangement& arr) override;
    vst3::tresult VST3_CALL canProcessSampleSize(vst3::int32 symbolicSampleSize) override;
    vst3::uint32 VST3_CALL getLatencySamples() override;
    vst3::tresult VST3_CALL setupProcessing(vst3::ProcessSetup& setup) override;
    vst3::tresult VST3_CALL setProcessing(vst3::TBool state) override;
    vst3::tresult VST3_CALL process(vst3::ProcessData& data) VORNELIO_NONBLOCKING override;
    vst3::uint32 VST3_CALL getTailSamples() override;

    // ---- IProcessContextRequirements ----
    vst3::uint32 VST3_CALL getProcessContextRequirements() override;

    // ---- IEditController ----
    vst3::tresult VST3_CALL setComponentState(vst3::IBStream* state) override;
    vst3::tresult VST3_CALL setControllerState(vst3::IBStream* state) override;
    vst3::tresult VST3_CALL getControllerState(vst3::IBStream* state) override;
    vst3::int32 VST3_CALL getParameterCount() override;
    vst3::tresult VST3_CALL getParameterInfo(vst3::int32 paramIndex, vst3::ParameterInfo& info) override;
    vst3::tresult VST3_CALL getParamStringByValue(vst3::ParamID id, vst3::ParamValue valueNormalized,
                                                  vst3::char16* string) override;
    vst3::tresult VST3_CALL getParamValueByString(vst3::ParamID id, vst3::TChar* string,
                                                  vst3::ParamValue& valueNormalized) override;
    vst3::ParamValue VST3_CALL normalizedParamToPlain(vst3::ParamID id,
                                                      vst3::ParamValue valueNormalized) override;
    vst3::ParamValue VST3_CALL plainParamToNormalized(vst3::ParamID id, vst3::ParamValue plainValue) override;
    vst3::ParamValue VST3_CALL getParamNormalized(vst3::ParamID id) override;
    vst3::tresult VST3_CALL setParamNormalized(vst3::ParamID id, vst3::ParamValue value) override;
    vst3::tresult VST3_CALL setComponentHandler(vst3::IComponentHandler* handler) override;
    vst3::IPlugView* VST3_CALL createView(vst3::FIDString name) override;

    // ---- IMidiMapping ----
    vst3::tresult VST3_CALL getMidiControllerAssignment(vst3::int32 busIndex, vst3::int16 channel,
                                                        vst3::CtrlNumber midiControllerNumber,
                                                        vst3::ParamID& id) override;

    // ---- For its view (UI thread) ----
    // The value the controller shows for a parameter (an index of the three values), and a new one from
    // the editor, which the host then sends to the processor.
    double shownValue(std::int32_t index) const noexcept { return shown_[index].load(); }
    void showValue(std::int32_t index, double value) noexcept { shown_[index].store(value); }
    vst3::IComponentHandler* componentHandler() const noexcept { return handler_; }
    // The objects the host gave the plug-in (the handler, the factory's context, initialize's), where a
    // view looks for the run loop when its frame has none; null where there is none. Fills three.
    void hostObjects(vst3::FUnknown** objects) const noexcept;
    // The view is going or has let the instrument go.
    void viewClosed(Vst3View* view) noexcept;

private:
    ~Vst3Instrument();

    vst3::FUnknown* identity() noexcept { return static_cast<vst3::IComponent*>(this); }
    // What the audio thread does after a block: notes an edit of the loop for the UI thread's timer.
    void noteBlockEnd() noexcept VORNELIO_NONBLOCKING;
    // The UI thread's timer: releases what the audio thread handed back and tells the host to save.
    static void onTimer(void* self) noexcept;
    void stopTimer() noexcept;
    // One instant of the loop for a save, without waiting for a block that will not come.
    std::unique_ptr<LoopImage> captureForSave() noexcept;
    // Sets the values the controller reports.
    void showValues(const ParameterValues& values, const MusicalSettings& settings) noexcept;
    std::int32_t inputChannels() const noexcept { return vst3::channelCount(inputArrangement_); }

    std::atomic<vst3::uint32> references_{1};
    vst3::FUnknown* factoryContext_;  // kept with a reference
    vst3::FUnknown* hostContext_ = nullptr;
    vst3::IComponentHandler* handler_ = nullptr;
    vst3::IComponentHandler2* handler2_ = nullptr;
    UiTimer timer_;
    Vst3View* view_ = nullptr;  // the open view, if any (it holds a reference to the instrument)
    std::unique_ptr<InstrumentCore> core_;
    bool initialized_ = false;
    bool terminated_ = false;
    bool active_ = false;
    std::atomic<bool> processing_{false};
    vst3::ProcessSetup setup_{vst3::kRealtime, vst3::kSample32, 4096, 44100.0};
    vst3::SpeakerArrangement inputArrangement_ = vst3::kMono;
    bool busActive_[3] = {false, false, false};  // audio in, audio out, events in

    // The values the controller reports to the host (the host keeps them up to date).
    std::atomic<double> shown_[kParameterCount];

    // Held by whichever thread plays the core's audio side: the audio thread for a block, or a save
    // while no block comes. A block that finds it held plays silence.
    std::atomic<bool> audioSideBusy_{false};
    // Audio thread: the core's edit count last noted.
    std::uint32_t notedEdits_ = 0;
    // Audio thread to UI thread: the loop changed since the host was last told.
    std::atomic<bool> dirty_{false};
};

}  // namespace vornelio::vst3plugin
