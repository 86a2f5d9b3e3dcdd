// A host for the tests, on lilv: the world as LV2_PATH names it (the build's bundle and LV2's own
// vocabularies), a URID map, a log that keeps its lines, and instances driven block by block through
// the ports their Turtle file declares, as a host drives them.
#pragma once

#include <lilv/lilv.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "lv2/atom/atom.h"
#include "lv2/log/log.h"
#include "lv2/state/state.h"
#include "lv2/urid/urid.h"

namespace lv2test {

inline constexpr char kMonoUri[] = "https://vornelio.example/plugins/VornelioVSTi/mono";
inline constexpr char kStereoUri[] = "https://vornelio.example/plugins/VornelioVSTi/stereo";
inline constexpr char kProjectUri[] = "https://vornelio.example/plugins/VornelioVSTi";

// URIs to numbers and back. Any thread.
class UridMap {
public:
    UridMap();
    UridMap(const UridMap&) = delete;
    UridMap& operator=(const UridMap&) = delete;
    LV2_URID map(const char* uri);
    const char* unmap(LV2_URID urid);
    LV2_URID_Map* mapFeature() { return &map_; }
    LV2_URID_Unmap* unmapFeature() { return &unmap_; }

private:
    std::mutex mutex_;
    std::deque<std::string> uris_;  // URID n is uris_[n - 1]; a deque keeps their texts in place
    LV2_URID_Map map_;
    LV2_URID_Unmap unmap_;
};

// The lines an instance writes through log:log. Any thread.
class LogRecorder {
public:
    LogRecorder();
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;
    LV2_Log_Log* feature() { return &log_; }
    std::vector<std::string> lines();
    // All lines in one text, for assertions that look for a phrase.
    std::string text();

private:
    static int vprintf(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list args);
    static int printf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...);
    std::mutex mutex_;
    std::vector<std::string> lines_;
    LV2_Log_Log log_;
};

// The lilv world of the test program, loaded once.
class World {
public:
    static World& instance();
    LilvWorld* get() const { return world_; }
    UridMap& map() { return map_; }
    // The plug-in with this URI, or null.
    const LilvPlugin* plugin(const char* uri) const;
    // A node for a URI, freed by the world at the end.
    const LilvNode* uri(const char* text);

private:
    World();
    ~World();
    LilvWorld* world_;
    UridMap map_;
    std::vector<LilvNode*> nodes_;
};

// A MIDI message at its frame in the block.
struct Midi {
    std::uint32_t frame;
    std::uint8_t bytes[3];
    std::uint32_t size = 3;
};

// A time:Position object at its frame in the block, as a host with a tempo map sends it: the tempo in
// beats of the meter's note value a minute, and the meter.
struct Position {
    std::uint32_t frame;
    float beatsPerMinute;
    float beatsPerBar;
    float beatUnit;
};

// The control ports by the instrument's indices: the three values, then the settings of musical time.
inline constexpr int kControls = 6;

// One instance of a plug-in of the bundle, with its ports connected to buffers of this host.
class Instance {
public:
    // Instantiates the plug-in at `uri` for `sampleRate`; without urid:map when `withMap` is false.
    // Throws when lilv finds no plug-in or the plug-in makes no instance.
    explicit Instance(const char* uri, bool withMap = true, double sampleRate = 44100.0);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    int channels() const { return channels_; }
    void activate();
    void deactivate();

    // The value of control port `parameter` (0 to 5, the instrument's indices) for the runs to come.
    void setControl(std::int32_t parameter, float value) { controls_[parameter] = value; }
    float control(std::int32_t parameter) const { return controls_[parameter]; }
    // The room the host offers on the notification port, in bytes of the sequence's body.
    void setNotifyCapacity(std::uint32_t bytes) { notifyCapacity_ = bytes; }

    // One run of `frames` frames with these MIDI events. in1 is read by the stereo plug-in only.
    void run(const float* in0, const float* in1, float* out0, float* out1, std::uint32_t frames,
             const std::vector<Midi>& midi, const std::vector<Position>& positions = {});
    // The state:StateChanged objects in the last run's notification sequence, and whether it was a
    // well-formed sequence at all.
    int stateChanges() const;
    bool notifySequenceValid() const;
    // The last run's notification sequence as the plug-in wrote it.
    const LV2_Atom_Sequence* notifySequence() const;

    // An atom for midi_in in the next run, after its MIDI events, at frame = the run's length: where
    // jalv puts what a user interface writes (atom:eventTransfer).
    void sendAtom(const LV2_Atom* atom);
    // The same at `frame`, which must not come before the run's last MIDI event.
    void sendAtom(const LV2_Atom* atom, std::uint32_t frame);

    // State through lilv, as a host saves and restores it. With `dir` the plug-in may write files
    // there (state:makePath, mapPath, freePath); with null it is offered none.
    LilvState* save(const char* dir);
    void restore(const LilvState* state);
    // The plug-in's own state interface, for tests that call it directly.
    const LV2_State_Interface* stateInterface() const;
    LV2_Handle handle() const;

    LogRecorder& log() { return log_; }

private:
    static const void* portValue(const char* symbol, void* self, std::uint32_t* size, std::uint32_t* type);
    static void setPortValue(const char* symbol, void* self, const void* value, std::uint32_t size,
                             std::uint32_t type);
    std::uint32_t portIndex(const char* symbol) const;

    const LilvPlugin* plugin_ = nullptr;
    LilvInstance* instance_ = nullptr;
    LogRecorder log_;
    int channels_ = 1;
    bool active_ = false;
    float controls_[kControls] = {};
    std::uint32_t inPorts_[2] = {};
    std::uint32_t outPorts_[2] = {};
    std::uint32_t controlPorts_[kControls] = {};
    std::vector<std::uint64_t> midiBuffer_;  // 8-byte aligned, as atoms are
    std::vector<std::uint64_t> notifyBuffer_;
    std::vector<std::vector<std::uint8_t>> atoms_;  // for the next run
    std::vector<std::int64_t> atomFrames_;          // the frame of each, or -1 for the run's length
    std::uint32_t notifyCapacity_ = 4096;
    LV2_URID midiEvent_ = 0;
    LV2_URID atomSequence_ = 0;
    LV2_URID atomObject_ = 0;
    LV2_URID atomChunk_ = 0;
    LV2_URID stateChanged_ = 0;
    LV2_URID atomFloat_ = 0;
    LV2_URID timePosition_ = 0;
    LV2_URID beatsPerMinute_ = 0;
    LV2_URID beatsPerBar_ = 0;
    LV2_URID beatUnit_ = 0;
};

}  // namespace lv2test
