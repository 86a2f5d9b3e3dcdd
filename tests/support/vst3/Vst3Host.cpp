/*
 * Loads the VST 3 module once and drives a component from it as a host does. Vst3Instance gets its
 * component from the factory, initializes it and queries the other interfaces from it; start()
 * must succeed before play(), which packs buffers, events and parameter changes into one
 * ProcessData per block. The event list, parameter changes and memory stream are host objects the
 * plug-in reaches through their interfaces. TestHost records what the plug-in reports, and timers
 * run only while a test calls runUiThread().
 */
#include "support/Vst3Host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "host/Module.h"
#include "loop/Realtime.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vst3test {

using namespace vst3;

namespace {

// self must already point to the Interface base, because the void pointer is later read back as
// that interface and the bases of one object lie at different addresses. A mismatch leaves obj
// alone, so that calls can be chained with ||; the caller adds the reference.
template <typename Interface>
bool answer(void* self, const TUID iid, void** obj) {
    if (Interface::iid.matches(iid)) {
        *obj = self;
        return true;
    }
    return false;
}

// For the host's per-block objects and streams, which answer their own interface and FUnknown.
template <typename Interface>
tresult answerOwn(Interface* self, const TUID iid, void** obj) {
    // No reference is added for the pointer handed out: the stream in save(), for one, is a local
    // that ends with its scope whatever the plug-in counts.
    if (FUnknown::iid.matches(iid) || Interface::iid.matches(iid)) {
        *obj = self;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

// A block in the real-time context: in a build with the real-time sanitizer, whatever this call reaches
// inside the plug-in may not allocate, free, lock or call the system.
tresult processRealtime(IAudioProcessor* processor, ProcessData& data) VORNELIO_NONBLOCKING {
    return processor->process(data);
}

}  // namespace

std::string utf8(const char16* text) {
    std::string out;
    for (; *text != 0; ++text) {
        // Each unit from 0x80 up becomes one question mark, so a character made of a surrogate
        // pair gives two.
        out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    }
    return out;
}

std::vector<char16> utf16(const std::string& text) {
    // Widens byte by byte, so only ASCII comes through as itself. The zero added below is part of
    // the vector's size.
    std::vector<char16> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

// ---- The module ----

Vst3Module& Vst3Module::instance() {
    static Vst3Module module;
    return module;
}

Vst3Module::Vst3Module() : path_(VORNELIO_VST3_MODULE_PATH) {
    hosting::Module module(path_);
    if (!module.isOpen()) {
        error_ = module.failureText();
        return;
    }
    // The local module object ends with this constructor, but getFactory_ goes on pointing into
    // the module's code, so the module has to stay loaded.
    module.keepLoaded();
#if defined(_WIN32)
    auto initDll = hosting::functionEntry<bool (*)()>(module, "InitDll");
    // A module without InitDll is accepted; one whose InitDll returns false is not.
    if (initDll != nullptr && !initDll()) {
        error_ = "InitDll failed";
        return;
    }
#else
    auto moduleEntry = hosting::functionEntry<bool (*)(void*)>(module, "ModuleEntry");
    // Here the entry function is required. It runs before the factory is looked up, and when it
    // fails getFactory_ stays null, which makes factory() throw error_.
    if (moduleEntry == nullptr || !moduleEntry(nullptr)) {
        error_ = "no ModuleEntry, or it failed";
        return;
    }
#endif
    getFactory_ = hosting::functionEntry<GetFactoryProc>(module, "GetPluginFactory");
    if (getFactory_ == nullptr) {
        error_ = "the module has no export named GetPluginFactory";
    }
}

// The caller owns a reference to the result and must release it, as the constructor of
// Vst3Instance does.
IPluginFactory* Vst3Module::factory() const {
    if (getFactory_ == nullptr) {
        throw std::runtime_error(error_);
    }
    IPluginFactory* factory = getFactory_();
    if (factory == nullptr) {
        throw std::runtime_error("GetPluginFactory gave no factory");
    }
    return factory;
}

// ---- The host ----

tresult TestHost::queryInterface(const TUID iid, void** obj) {
    // Each interface is answered with the pointer to its own base. unknown() settles which base
    // stands for FUnknown, so that every query for it gives the same pointer.
    if (answer<FUnknown>(unknown(), iid, obj) ||
        answer<IHostApplication>(static_cast<IHostApplication*>(this), iid, obj) ||
        answer<IComponentHandler>(static_cast<IComponentHandler*>(this), iid, obj) ||
        answer<IComponentHandler2>(static_cast<IComponentHandler2*>(this), iid, obj)
#if !defined(_WIN32)
        || answer<IRunLoop>(static_cast<IRunLoop*>(this), iid, obj)
#endif
    ) {
        addRef();
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult TestHost::getName(char16* name) {
    const std::vector<char16> text = utf16("vornelio tests");
    // Copies the terminator too, 15 units in all, well within the 128 of the interface's string
    // type.
    std::copy(text.begin(), text.end(), name);
    return kResultOk;
}

// Plug-ins ask the host here for messages and attribute lists; this host makes none.
tresult TestHost::createInstance(TUID, TUID, void** obj) {
    *obj = nullptr;
    return kNotImplemented;
}

tresult TestHost::beginEdit(ParamID id) {
    // Begin, perform and end go into one list, so a test can check their order as well as their
    // values. Begin and end carry 0.0 only as a filler.
    edits.push_back({'b', id, 0.0});
    return kResultOk;
}

tresult TestHost::performEdit(ParamID id, ParamValue value) {
    edits.push_back({'p', id, value});
    return kResultOk;
}

tresult TestHost::endEdit(ParamID id) {
    edits.push_back({'e', id, 0.0});
    return kResultOk;
}

tresult TestHost::restartComponent(int32) {
    ++restarts;
    return kResultOk;
}

tresult TestHost::setDirty(TBool state) {
    // Only marks are counted; a call that clears the dirty state changes nothing.
    if (state != 0) {
        ++dirtyMarks;
    }
    return kResultOk;
}

#if !defined(_WIN32)
// The period is dropped: each runUiThread() call fires every registered timer once, however short
// or long its interval. The reference taken here is given back in unregisterTimer().
tresult TestHost::registerTimer(ITimerHandler* handler, uint64) {
    handler->addRef();
    timers_.push_back(handler);
    return kResultOk;
}

tresult TestHost::unregisterTimer(ITimerHandler* handler) {
    const auto found = std::find(timers_.begin(), timers_.end(), handler);
    if (found == timers_.end()) {
        return kResultFalse;
    }
    timers_.erase(found);
    handler->release();
    return kResultOk;
}

int TestHost::timers() const { return static_cast<int>(timers_.size()); }

void TestHost::runUiThread(int) {
    // A copy, because onTimer() may register or unregister timers and so change timers_ during the
    // loop.
    const std::vector<ITimerHandler*> due = timers_;
    for (ITimerHandler* timer : due) {
        timer->onTimer();
    }
}
#else
int TestHost::timers() const { return -1; }  // the system's thread timers are not the host's to count

void TestHost::runUiThread(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // Real time has to pass here, since the system delivers timers as messages to this thread.
    while (std::chrono::steady_clock::now() < end) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
#endif

// ---- Per-block data ----

tresult EventList::queryInterface(const TUID iid, void** obj) {
    return answerOwn<IEventList>(this, iid, obj);
}

tresult EventList::getEvent(int32 index, Event& e) {
    // The index is signed, so negative values are turned away before the cast would make them
    // huge.
    if (index < 0 || index >= getEventCount()) {
        return kInvalidArgument;
    }
    e = events[static_cast<std::size_t>(index)];
    return kResultOk;
}

tresult EventList::addEvent(Event& e) {
    events.push_back(e);
    return kResultOk;
}

EventList& EventList::noteOn(std::int32_t offset, std::int16_t pitch, float velocity, std::int16_t channel) {
    Event e{};
    e.sampleOffset = offset;
    e.type = Event::kNoteOnEvent;
    // The final -1 is the note id and says that the host gives none, which leaves channel and
    // pitch to match a note-off to its note-on. Events stay in the order of the calls; nothing
    // sorts them by offset.
    e.noteOn = {channel, pitch, 0.0f, velocity, 0, -1};
    events.push_back(e);
    return *this;
}

EventList& EventList::noteOff(std::int32_t offset, std::int16_t pitch, std::int16_t channel) {
    Event e{};
    e.sampleOffset = offset;
    e.type = Event::kNoteOffEvent;
    // The fields after pitch are ordered differently from a note-on's: tuning is last here, after
    // velocity and note id.
    e.noteOff = {channel, pitch, 0.0f, -1, 0.0f};
    events.push_back(e);
    return *this;
}

tresult ParamQueue::queryInterface(const TUID iid, void** obj) {
    return answerOwn<IParamValueQueue>(this, iid, obj);
}

tresult ParamQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
    if (index < 0 || index >= getPointCount()) {
        return kInvalidArgument;
    }
    std::tie(sampleOffset, value) = points[static_cast<std::size_t>(index)];
    return kResultOk;
}

tresult ParamQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
    // The size before the append is the new point's index. Points are neither sorted nor merged,
    // so two at the same offset both stay.
    index = getPointCount();
    points.emplace_back(sampleOffset, value);
    return kResultOk;
}

tresult ParameterChanges::queryInterface(const TUID iid, void** obj) {
    return answerOwn<IParameterChanges>(this, iid, obj);
}

IParamValueQueue* ParameterChanges::getParameterData(int32 index) {
    return index >= 0 && index < getParameterCount() ? &queues[static_cast<std::size_t>(index)] : nullptr;
}

IParamValueQueue* ParameterChanges::addParameterData(const ParamID& id, int32& index) {
    // A parameter has a single queue: a second request for the same id gets the first one back,
    // and its points collect there.
    for (std::size_t i = 0; i < queues.size(); ++i) {
        if (queues[i].id == id) {
            index = static_cast<int32>(i);
            return &queues[i];
        }
    }
    index = getParameterCount();
    queues.emplace_back(id);
    return &queues.back();
}

ParameterChanges& ParameterChanges::point(ParamID id, std::int32_t offset, double value) {
    int32 index = 0;
    // index receives the queue's place first and the point's place after that; neither is needed
    // here. Two calls with one id leave one queue with two points.
    addParameterData(id, index)->addPoint(offset, value, index);
    return *this;
}

// ---- Streams ----

tresult MemoryStream::queryInterface(const TUID iid, void** obj) {
    return answerOwn<IBStream>(this, iid, obj);
}

tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    ++calls;
    // failAt is the position where the stream starts to fail, and a read that would cross it is
    // cut short. With 20 bytes, failAt 10 and position 8, a read of 4 gives 2 bytes and the next
    // one fails. Reaching the end of the data is no failure: it gives kResultOk with 0 bytes.
    if (position >= failAt || numBytes < 0) {
        return kResultFalse;
    }
    // A seek may leave the position past the end; the inner min then makes the remainder 0 instead
    // of letting the subtraction wrap.
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(numBytes),
                                          bytes.size() - std::min(position, bytes.size()));
    n = std::min(n, failAt - position);
    // A chunk above 0 caps every call, so the plug-in meets short reads and has to ask again; 0
    // means no cap.
    if (chunk != 0) {
        n = std::min(n, chunk);
    }
    // With nothing to copy, the source address may be null or lie past the data, so it is not even
    // formed.
    if (n > 0) {
        std::memcpy(buffer, bytes.data() + position, n);
    }
    position += n;
    if (numBytesRead != nullptr) {
        *numBytesRead = static_cast<int32>(n);
    }
    return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
    ++calls;
    if (position >= failAt || numBytes < 0) {
        return kResultFalse;
    }
    std::size_t n = std::min(static_cast<std::size_t>(numBytes), failAt - position);
    if (chunk != 0) {
        n = std::min(n, chunk);
    }
    // The vector only grows: writing over the middle keeps the tail, and a gap left by a seek past
    // the end is filled with zeros.
    if (bytes.size() < position + n) {
        bytes.resize(position + n);
    }
    std::memcpy(bytes.data() + position, buffer, n);
    position += n;
    if (numBytesWritten != nullptr) {
        *numBytesWritten = static_cast<int32>(n);
    }
    return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) {
    const int64 base = mode == kIBSeekSet   ? 0
                       : mode == kIBSeekCur ? static_cast<int64>(position)
                                            : static_cast<int64>(bytes.size());
    // Only a target before the start is refused; one past the end is allowed. With 10 bytes, -4
    // from the end gives position 6.
    if (base + pos < 0) {
        return kInvalidArgument;
    }
    position = static_cast<std::size_t>(base + pos);
    if (result != nullptr) {
        *result = static_cast<int64>(position);
    }
    return kResultOk;
}

tresult MemoryStream::tell(int64* pos) {
    *pos = static_cast<int64>(position);
    return kResultOk;
}

// ---- The instance ----

Vst3Instance::Vst3Instance(TestHost& host) {
    IPluginFactory* factory = Vst3Module::instance().factory();
    void* made = nullptr;
    const tresult created = factory->createInstance(kClassId.bytes, IComponent::iid.bytes, &made);
    factory->release();
    if (created != kResultOk || made == nullptr) {
        throw std::runtime_error("createInstance gave no component");
    }
    component_ = static_cast<IComponent*>(made);
    // The component gets the host's context before anything else is asked of it. If it refuses, it
    // is released without terminate(), which belongs to a successful initialize.
    if (component_->initialize(host.unknown()) != kResultOk) {
        component_->release();
        throw std::runtime_error("initialize failed");
    }
    processor_ = query<IAudioProcessor>(component_);
    controller_ = query<IEditController>(component_);  // the component is its own controller
    mapping_ = query<IMidiMapping>(controller_);
    if (processor_ == nullptr || controller_ == nullptr || mapping_ == nullptr) {
        throw std::runtime_error("an interface is missing");
    }
    if (controller_->setComponentHandler(static_cast<IComponentHandler*>(&host)) != kResultOk) {
        throw std::runtime_error("setComponentHandler failed");
    }
}

Vst3Instance::~Vst3Instance() {
    stop();
    // The handler is withdrawn while the controller still works, so the plug-in keeps no pointer
    // to a host that may end next. The four releases give back the component and the three
    // interfaces queried from it.
    controller_->setComponentHandler(nullptr);
    component_->terminate();  // once: the controller is the same object
    mapping_->release();
    controller_->release();
    processor_->release();
    component_->release();
}

bool Vst3Instance::start(std::int32_t channels, double sampleRate, SpeakerArrangement monoArrangement,
                         std::int32_t maxFrames) {
    // Any channel count other than 2 uses monoArrangement; the output is stereo in both cases.
    SpeakerArrangement in = channels == 2 ? kStereo : monoArrangement;
    SpeakerArrangement out = kStereo;
    ProcessSetup setup{kRealtime, kSample32, maxFrames, sampleRate};
    // The chain fixes the order and stops at the first refusal: setup and arrangements while the
    // component is inactive, then the buses, then activation, and processing last.
    active_ = processor_->setupProcessing(setup) == kResultOk &&
              processor_->setBusArrangements(&in, 1, &out, 1) == kResultTrue &&
              component_->activateBus(kAudio, kInput, 0, 1) == kResultOk &&
              component_->activateBus(kAudio, kOutput, 0, 1) == kResultOk &&
              component_->activateBus(kEvent, kInput, 0, 1) == kResultOk &&
              component_->setActive(1) == kResultOk && processor_->setProcessing(1) == kResultOk;
    return active_;
}

void Vst3Instance::stop() {
    // Makes a second call harmless, as when a test stops the instance and the destructor does so
    // again. The steps undo start() from its end.
    if (active_) {
        processor_->setProcessing(0);
        component_->setActive(0);
        active_ = false;
    }
}

// Every input must hold at least frames samples, since only pointers are passed on, and frames
// must stay within the maxFrames given to start().
Output Vst3Instance::play(const harness::Inputs& inputs, std::int32_t frames, EventList& events,
                          ParameterChanges& changes, bool realtime, const ProcessContext* context) {
    Output out;
    out.left.assign(static_cast<std::size_t>(frames), -7.0f);
    out.right.assign(static_cast<std::size_t>(frames), -7.0f);
    std::vector<float*> in;
    for (const std::vector<float>& channel : inputs) {
        // The interface wants pointers to non-const samples; the plug-in gets the caller's own
        // buffers, not copies.
        in.push_back(const_cast<float*>(channel.data()));
    }
    float* outs[2] = {out.left.data(), out.right.data()};
    AudioBusBuffers input{};
    input.numChannels = static_cast<int32>(in.size());
    input.channelBuffers32 = in.data();
    AudioBusBuffers output{};
    output.numChannels = 2;
    output.channelBuffers32 = outs;
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    // Without inputs the plug-in sees no input bus at all, rather than a bus of zero channels.
    data.numInputs = inputs.empty() ? 0 : 1;
    data.numOutputs = 1;
    data.inputs = inputs.empty() ? nullptr : &input;
    data.outputs = &output;
    data.inputParameterChanges = &changes;
    data.inputEvents = &events;
    data.processContext = const_cast<ProcessContext*>(context);
    // Only the first branch enters the real-time context, so a block whose cues may allocate has
    // to be played with realtime false.
    const tresult status = realtime ? processRealtime(processor_, data) : processor_->process(data);
    // A failing status fails the test but does not end it: the outputs still go back to the
    // caller.
    EXPECT_EQ(status, kResultOk);
    return out;
}

ParamID Vst3Instance::mapped(std::int16_t channel, CtrlNumber controller) const {
    ParamID id = kNoParamId;
    // The id counts only when the plug-in says yes; whatever it wrote before refusing is ignored.
    return mapping_->getMidiControllerAssignment(0, channel, controller, id) == kResultTrue ? id : kNoParamId;
}

std::string Vst3Instance::text(ParamID id, double value) const {
    String128 text{};
    // Over a buffer of zeros, a text the plug-in left without its terminator would look properly
    // ended.
    std::fill(std::begin(text), std::end(text), u'x');
    if (controller_->getParamStringByValue(id, value, text) != kResultOk) {
        return "(refused)";
    }
    return utf8(text);
}

tresult Vst3Instance::save(std::vector<std::uint8_t>& bytes, std::size_t chunk) const {
    MemoryStream stream({}, chunk);
    const tresult result = component_->getState(&stream);
    // Taken over even when getState() fails, so the caller can see what was written up to then.
    bytes = std::move(stream.bytes);
    return result;
}

tresult Vst3Instance::load(const std::vector<std::uint8_t>& bytes, std::size_t chunk) const {
    // With a chunk of 3, a plug-in that asks for 8 bytes gets 3 and has to read on for the rest.
    MemoryStream stream(bytes, chunk);
    return component_->setState(&stream);
}

}  // namespace vst3test
