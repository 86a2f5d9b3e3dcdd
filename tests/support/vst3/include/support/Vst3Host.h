// Loads the built VST 3 bundle as a host does, through GetPluginFactory only, and drives the instrument:
// a host object (application, component handler, Linux run loop) that counts what the plug-in asks of
// it and the references it holds, an instance driver, per-block event lists and parameter queues, and
// memory streams. Written from our own declarations of the interface, not from the plug-in's code.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "support/Performance.h"
#include "vst3/Vst3Interfaces.h"

namespace vst3test {

// The class of the bundle's one audio module, in the interface's text form and as its bytes.
inline constexpr char kClassIdText[] = "56726E6C565354334C6F6F7000000001";
inline constexpr vst3::Uid kClassId = vst3::Uid::of(0x56726E6C, 0x56535433, 0x4C6F6F70, 0x00000001);

// The module, opened and entered once for the whole test program; never unloaded while instances may
// live.
class Vst3Module {
public:
    static Vst3Module& instance();
    // A new reference to the factory from GetPluginFactory; the caller releases it. Throws when the
    // module could not be opened or has no factory.
    vst3::IPluginFactory* factory() const;
    const std::string& path() const { return path_; }

private:
    Vst3Module();
    std::string path_;
    vst3::GetFactoryProc getFactory_ = nullptr;
    std::string error_;
};

// The host's object: the context of initialize and the component handler in one. On Linux it lends a
// run loop whose timers run when the test calls runUiThread(); on Windows that pumps the thread's
// messages, which serves the plug-in's thread timers.
class TestHost : public vst3::IHostApplication,
                 public vst3::IComponentHandler,
                 public vst3::IComponentHandler2
#if !defined(_WIN32)
    ,
                 public vst3::IRunLoop
#endif
{
public:
    TestHost() = default;
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    vst3::FUnknown* unknown() { return static_cast<vst3::IHostApplication*>(this); }
    // References that the plug-in holds now (the test's own object is not counted).
    int heldReferences() const { return references_.load(); }
    // What the plug-in asked: setDirty(true) calls, restartComponent calls, timers registered now.
    std::atomic<int> dirtyMarks{0};
    std::atomic<int> restarts{0};
    int timers() const;

    // Runs the UI thread's timers (Linux) or pumps the messages (Windows) for about `milliseconds`.
    void runUiThread(int milliseconds = 120);

    vst3::tresult VST3_CALL queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 VST3_CALL addRef() override { return static_cast<vst3::uint32>(++references_); }
    vst3::uint32 VST3_CALL release() override { return static_cast<vst3::uint32>(--references_); }

    vst3::tresult VST3_CALL getName(vst3::char16* name) override;
    vst3::tresult VST3_CALL createInstance(vst3::TUID, vst3::TUID, void** obj) override;

    // The edits the plug-in told (an editor's): 'b'egin, 'p'erform with its value, 'e'nd. UI thread.
    struct Edit {
        char kind;
        vst3::ParamID id;
        double value;
    };
    std::vector<Edit> edits;
    vst3::tresult VST3_CALL beginEdit(vst3::ParamID id) override;
    vst3::tresult VST3_CALL performEdit(vst3::ParamID id, vst3::ParamValue value) override;
    vst3::tresult VST3_CALL endEdit(vst3::ParamID id) override;
    vst3::tresult VST3_CALL restartComponent(vst3::int32) override;

    vst3::tresult VST3_CALL setDirty(vst3::TBool state) override;
    vst3::tresult VST3_CALL requestOpenEditor(vst3::FIDString) override { return vst3::kResultFalse; }
    vst3::tresult VST3_CALL startGroupEdit() override { return vst3::kResultOk; }
    vst3::tresult VST3_CALL finishGroupEdit() override { return vst3::kResultOk; }

#if !defined(_WIN32)
    vst3::tresult VST3_CALL registerEventHandler(vst3::IEventHandler*, int) override {
        return vst3::kResultFalse;
    }
    vst3::tresult VST3_CALL unregisterEventHandler(vst3::IEventHandler*) override {
        return vst3::kResultFalse;
    }
    vst3::tresult VST3_CALL registerTimer(vst3::ITimerHandler* handler, vst3::uint64 milliseconds) override;
    vst3::tresult VST3_CALL unregisterTimer(vst3::ITimerHandler* handler) override;

private:
    std::vector<vst3::ITimerHandler*> timers_;
#else
private:
#endif
    std::atomic<int> references_{0};
};

// ---- Per-block data ----

class EventList final : public vst3::IEventList {
public:
    vst3::tresult VST3_CALL queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 VST3_CALL addRef() override { return 1; }
    vst3::uint32 VST3_CALL release() override { return 1; }
    vst3::int32 VST3_CALL getEventCount() override { return static_cast<vst3::int32>(events.size()); }
    vst3::tresult VST3_CALL getEvent(vst3::int32 index, vst3::Event& e) override;
    vst3::tresult VST3_CALL addEvent(vst3::Event& e) override;

    EventList& noteOn(std::int32_t offset, std::int16_t pitch, float velocity = 0.8f,
                      std::int16_t channel = 0);
    EventList& noteOff(std::int32_t offset, std::int16_t pitch, std::int16_t channel = 0);
    std::vector<vst3::Event> events;
};

class ParamQueue final : public vst3::IParamValueQueue {
public:
    explicit ParamQueue(vst3::ParamID id) : id(id) {}
    vst3::tresult VST3_CALL queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 VST3_CALL addRef() override { return 1; }
    vst3::uint32 VST3_CALL release() override { return 1; }
    vst3::ParamID VST3_CALL getParameterId() override { return id; }
    vst3::int32 VST3_CALL getPointCount() override { return static_cast<vst3::int32>(points.size()); }
    vst3::tresult VST3_CALL getPoint(vst3::int32 index, vst3::int32& sampleOffset,
                                     vst3::ParamValue& value) override;
    vst3::tresult VST3_CALL addPoint(vst3::int32 sampleOffset, vst3::ParamValue value,
                                     vst3::int32& index) override;

    vst3::ParamID id;
    std::vector<std::pair<std::int32_t, double>> points;
};

class ParameterChanges final : public vst3::IParameterChanges {
public:
    ParameterChanges() { queues.reserve(64); }  // queues stay where they are while points are added
    vst3::tresult VST3_CALL queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 VST3_CALL addRef() override { return 1; }
    vst3::uint32 VST3_CALL release() override { return 1; }
    vst3::int32 VST3_CALL getParameterCount() override { return static_cast<vst3::int32>(queues.size()); }
    vst3::IParamValueQueue* VST3_CALL getParameterData(vst3::int32 index) override;
    vst3::IParamValueQueue* VST3_CALL addParameterData(const vst3::ParamID& id, vst3::int32& index) override;

    // Adds a point to the id's queue, which is made at its first point.
    ParameterChanges& point(vst3::ParamID id, std::int32_t offset, double value);
    std::vector<ParamQueue> queues;
};

// ---- Streams ----

// A stream over memory with one position for reading and writing. It moves at most `chunk` bytes a call
// (0: all that is asked) and fails every call once its position has reached `failAt`.
class MemoryStream final : public vst3::IBStream {
public:
    explicit MemoryStream(std::vector<std::uint8_t> bytes = {}, std::size_t chunk = 0,
                          std::size_t failAt = SIZE_MAX)
        : bytes(std::move(bytes)), chunk(chunk), failAt(failAt) {}
    vst3::tresult VST3_CALL queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 VST3_CALL addRef() override { return 1; }
    vst3::uint32 VST3_CALL release() override { return 1; }
    vst3::tresult VST3_CALL read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) override;
    vst3::tresult VST3_CALL write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten) override;
    vst3::tresult VST3_CALL seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) override;
    vst3::tresult VST3_CALL tell(vst3::int64* pos) override;

    std::vector<std::uint8_t> bytes;
    std::size_t chunk, failAt, position = 0;
    int calls = 0;
};

// ---- The instance ----

// Both outputs of one block.
using Output = harness::Take;

// The largest block the tests set instances up for.
inline constexpr std::int32_t kMaxFrames = 65536;

// One instance made through the factory and driven only through its interfaces, as Ardour does: the
// component initialised with the host, found to be its own controller, given the handler.
class Vst3Instance {
public:
    explicit Vst3Instance(TestHost& host);
    ~Vst3Instance();
    Vst3Instance(const Vst3Instance&) = delete;
    Vst3Instance& operator=(const Vst3Instance&) = delete;

    vst3::IComponent* component() const { return component_; }
    vst3::IAudioProcessor* processor() const { return processor_; }
    vst3::IEditController* controller() const { return controller_; }
    vst3::IMidiMapping* mapping() const { return mapping_; }

    // The input as `channels` channels (the host's arrangement, kMono or a lone left speaker for one), the
    // set-up, the buses, then active and processing. False at the first call that is refused.
    bool start(std::int32_t channels = 1, double sampleRate = 44100.0,
               vst3::SpeakerArrangement monoArrangement = vst3::kMono, std::int32_t maxFrames = kMaxFrames);
    void stop();  // processing off, inactive
    bool active() const { return active_; }

    // Plays one block: `inputs` holds one vector per input channel (none: no input buffer). The answer
    // must be kResultOk. `realtime` runs the call where the real-time sanitizer, in a build with it, stops
    // at any allocation, lock or system call: for blocks whose events do not rewrite the loop.
    Output play(const harness::Inputs& inputs, std::int32_t frames, EventList& events,
                ParameterChanges& changes, bool realtime = false,
                const vst3::ProcessContext* context = nullptr);

    // The id the controller maps a controller of a MIDI channel to (kNoParamId: not mapped).
    vst3::ParamID mapped(std::int16_t channel, vst3::CtrlNumber controller) const;
    std::string text(vst3::ParamID id, double value) const;

    vst3::tresult save(std::vector<std::uint8_t>& bytes, std::size_t chunk = 0) const;
    vst3::tresult load(const std::vector<std::uint8_t>& bytes, std::size_t chunk = 0) const;

private:
    vst3::IComponent* component_ = nullptr;
    vst3::IAudioProcessor* processor_ = nullptr;
    vst3::IEditController* controller_ = nullptr;
    vst3::IMidiMapping* mapping_ = nullptr;
    bool active_ = false;
};

// Queries `object` for `Interface`; null if it does not answer. The caller releases what it gets.
template <typename Interface>
Interface* query(vst3::FUnknown* object) {
    void* found = nullptr;
    if (object == nullptr || object->queryInterface(Interface::iid.bytes, &found) != vst3::kResultOk) {
        return nullptr;
    }
    return static_cast<Interface*>(found);
}

std::string utf8(const vst3::char16* text);
std::vector<vst3::char16> utf16(const std::string& text);

}  // namespace vst3test
