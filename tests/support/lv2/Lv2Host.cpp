/*
 * Hosts an LV2 plug-in inside the test process through lilv. World loads the installed bundles
 * once and owns the URID map that every Instance shares, so the numbers in the atoms built here
 * mean the same to host and plug-in. An Instance connects control and atom buffers of its own when
 * it is made, then takes audio buffers with each run. Atoms queued with sendAtom go out with the
 * next run, and what the plug-in writes to its notify port can be read until the run after that.
 * Activate comes before run; the destructor deactivates if the test has not.
 */
#include "support/Lv2Host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "lv2/atom/util.h"
#include "lv2/midi/midi.h"
#include "lv2/time/time.h"

namespace lv2test {

// LV2 calls plain C functions, so `this` travels as the handle and the lambdas capture nothing.
// The object must stay at its address as long as a plug-in holds the features.
UridMap::UridMap() {
    map_.handle = this;
    map_.map = [](LV2_URID_Map_Handle self, const char* uri) {
        return static_cast<UridMap*>(self)->map(uri);
    };
    unmap_.handle = this;
    unmap_.unmap = [](LV2_URID_Unmap_Handle self, LV2_URID urid) {
        return static_cast<UridMap*>(self)->unmap(urid);
    };
}

// The URID is the position in the list plus one, because LV2 reserves 0: the first URI gets 1, the
// third gets 3, and asking again gives the same number. Entries are never removed here, so numbers
// stay valid.
LV2_URID UridMap::map(const char* uri) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < uris_.size(); ++i) {
        if (uris_[i] == uri) {
            return static_cast<LV2_URID>(i + 1);
        }
    }
    uris_.emplace_back(uri);
    return static_cast<LV2_URID>(uris_.size());
}

const char* UridMap::unmap(LV2_URID urid) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // 0 and numbers not yet given out yield null.
    return urid >= 1 && urid <= uris_.size() ? uris_[urid - 1].c_str() : nullptr;
}

LogRecorder::LogRecorder() {
    log_.handle = this;
    // Inside the class this name means the static member below, not the function from <cstdio>.
    log_.printf = printf;
    log_.vprintf = vprintf;
}

int LogRecorder::vprintf(LV2_Log_Handle handle, LV2_URID, const char* format, va_list args) {
    char line[1024];
    // Text beyond 1023 characters is cut off in the record, while the returned count is that of
    // the full message.
    const int n = std::vsnprintf(line, sizeof(line), format, args);
    auto* self = static_cast<LogRecorder*>(handle);
    const std::lock_guard<std::mutex> lock(self->mutex_);
    self->lines_.emplace_back(line);
    return n;
}

int LogRecorder::printf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vprintf(handle, type, format, args);
    va_end(args);
    return n;
}

// Returns a copy made under the lock, so the caller can go through it while the plug-in goes on
// logging.
std::vector<std::string> LogRecorder::lines() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::string LogRecorder::text() {
    std::string all;
    // Nothing is put between the messages; line breaks are those the messages carry themselves.
    for (const std::string& line : lines()) {
        all += line;
    }
    return all;
}

// Built at the first call and shared by all tests of the process, which saves loading the bundles
// again.
World& World::instance() {
    static World world;
    return world;
}

World::World() : world_(lilv_world_new()) {
    // LV2_PATH (set by CTest) names the build's bundle folder and the system's LV2 vocabularies.
    lilv_world_load_all(world_);
}

World::~World() {
    // The nodes were made from this world, so they are freed before it.
    for (LilvNode* node : nodes_) {
        lilv_node_free(node);
    }
    lilv_world_free(world_);
}

const LilvPlugin* World::plugin(const char* uri) const {
    LilvNode* node = lilv_new_uri(world_, uri);
    // The node serves only for the lookup. The plug-in belongs to the world and must not be freed
    // by the caller; it is null if no bundle has this URI.
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), node);
    lilv_node_free(node);
    return plugin;
}

// The node stays the world's and lives as long as it does. Each call adds a new one, even for the
// same text.
const LilvNode* World::uri(const char* text) {
    nodes_.push_back(lilv_new_uri(world_, text));
    return nodes_.back();
}

namespace {

// A time:Position object with three float properties, as it lies in a sequence.
struct FloatProperty {
    LV2_Atom_Property_Body head;
    float value;
    // Fills the property up to 24 bytes, since the next one in an atom object must start on an
    // 8-byte boundary.
    float pad;
};
// 8 bytes of atom header, 8 of object body and 3 * 24 of properties make 88. The layout must match
// LV2's byte for byte, because run() copies it whole.
struct PositionObject {
    LV2_Atom atom;
    LV2_Atom_Object_Body body;
    FloatProperty properties[3];
};

// The control ports by the instrument's indices.
constexpr const char* kControlSymbols[kControls] = {"feedback",  "loop_mix",        "dry_mix",
                                                    "length_in", "control_channel", "free_length"};

}  // namespace

// Throws if the plug-in, its instance or one of its ports is missing. Without `withMap` the
// feature list lacks urid:map, which shows how the plug-in acts when a host does not offer it.
Instance::Instance(const char* uri, bool withMap, double sampleRate) {
    World& world = World::instance();
    plugin_ = world.plugin(uri);
    if (plugin_ == nullptr) {
        throw std::runtime_error(std::string("lilv finds no plug-in ") + uri + " (LV2_PATH)");
    }
    UridMap& map = world.map();
    const LV2_Feature mapFeature = {LV2_URID__map, map.mapFeature()};
    const LV2_Feature logFeature = {LV2_LOG__log, log_.feature()};
    const LV2_Feature* withMapFeatures[] = {&mapFeature, &logFeature, nullptr};
    const LV2_Feature* withoutMapFeatures[] = {&logFeature, nullptr};
    instance_ = lilv_plugin_instantiate(plugin_, sampleRate, withMap ? withMapFeatures : withoutMapFeatures);
    if (instance_ == nullptr) {
        throw std::runtime_error(std::string("no instance of ") + uri + ": " + log_.text());
    }
    // Looked up once here, so that run() and the checks on its output only compare numbers.
    midiEvent_ = map.map(LV2_MIDI__MidiEvent);
    atomSequence_ = map.map(LV2_ATOM__Sequence);
    atomObject_ = map.map(LV2_ATOM__Object);
    atomChunk_ = map.map(LV2_ATOM__Chunk);
    atomFloat_ = map.map(LV2_ATOM__Float);
    stateChanged_ = map.map(LV2_STATE__StateChanged);
    timePosition_ = map.map(LV2_TIME__Position);
    beatsPerMinute_ = map.map(LV2_TIME__beatsPerMinute);
    beatsPerBar_ = map.map(LV2_TIME__beatsPerBar);
    beatUnit_ = map.map(LV2_TIME__beatUnit);

    LilvNode* in2 = lilv_new_string(world.get(), "in_2");
    // The presence of "in_2" decides between mono and stereo input. For mono the second index is a
    // mere filler that run() does not use.
    channels_ = lilv_plugin_get_port_by_symbol(plugin_, in2) != nullptr ? 2 : 1;
    lilv_node_free(in2);
    inPorts_[0] = portIndex("in_1");
    inPorts_[1] = channels_ == 2 ? portIndex("in_2") : 0;
    outPorts_[0] = portIndex("out_1");
    outPorts_[1] = portIndex("out_2");
    for (int i = 0; i < kControls; ++i) {
        controlPorts_[i] = portIndex(kControlSymbols[i]);
        // The host starts every control port at its default.
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, controlPorts_[i]);
        LilvNode* value = nullptr;
        lilv_port_get_range(plugin_, port, &value, nullptr, nullptr);
        // A port without a default gives no node and starts at 0.
        controls_[i] = value != nullptr ? lilv_node_as_float(value) : 0.0f;
        lilv_node_free(value);
        // The plug-in keeps this address, so a value written to controls_ holds from the next run
        // on without connecting again.
        lilv_instance_connect_port(instance_, controlPorts_[i], &controls_[i]);
    }
    // 8192 words of 8 bytes are 64 KiB. The buffers must not be resized later, as the plug-in
    // holds their addresses; run() therefore throws when the events do not fit.
    midiBuffer_.assign(8192, 0);
    notifyBuffer_.assign(8192, 0);
    lilv_instance_connect_port(instance_, portIndex("midi_in"), midiBuffer_.data());
    lilv_instance_connect_port(instance_, portIndex("notify"), notifyBuffer_.data());
}

Instance::~Instance() {
    // LV2 requires an active instance to be deactivated before it is cleaned up.
    if (active_) {
        lilv_instance_deactivate(instance_);
    }
    lilv_instance_free(instance_);
}

// Goes by symbol, as port indices may differ between plug-ins. An unknown symbol throws.
std::uint32_t Instance::portIndex(const char* symbol) const {
    LilvNode* node = lilv_new_string(World::instance().get(), symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin_, node);
    lilv_node_free(node);
    if (port == nullptr) {
        throw std::runtime_error(std::string("the plug-in has no port ") + symbol);
    }
    return lilv_port_get_index(plugin_, port);
}

void Instance::activate() {
    lilv_instance_activate(instance_);
    active_ = true;
}

void Instance::deactivate() {
    lilv_instance_deactivate(instance_);
    active_ = false;
}

void Instance::run(const float* in0, const float* in1, float* out0, float* out1, std::uint32_t frames,
                   const std::vector<Midi>& midi, const std::vector<Position>& positions) {
    // The MIDI sequence, in the buffer connected to the plug-in's MIDI port: the events in order of their
    // frames, a position before the MIDI of its frame, then the atoms sent, at their frames or the block's
    // end. 8-byte words: header, then each event padded (a position: at most 16, an object of 3 floats).
    std::size_t needed = 2 + midi.size() * 3 + positions.size() * 16;
    for (const std::vector<std::uint8_t>& atom : atoms_) {
        // One word for the time stamp, then the atom rounded up: 20 bytes take 1 + 3 = 4 words.
        needed += 1 + (atom.size() + 7) / 8;
    }
    if (midiBuffer_.size() < needed) {
        throw std::runtime_error("the test's MIDI buffer is too small");
    }
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(midiBuffer_.data());
    sequence->atom.type = atomSequence_;
    // An atom's size leaves out its own header, so an empty sequence has the size of its body. The
    // size grows with each event and doubles as the offset at which append() places the next.
    sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
    sequence->body.unit = 0;
    sequence->body.pad = 0;
    // Only finds the place and stamps it. The caller fills in the event and then adds its padded
    // size, or the next event would overwrite it.
    const auto append = [&](std::uint32_t frame) {
        auto* event = reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<std::uint8_t*>(&sequence->body) +
                                                        sequence->atom.size);
        event->time.frames = frame;
        return event;
    };
    std::size_t m = 0, p = 0;
    while (m < midi.size() || p < positions.size()) {
        // Merges two lists that must each be sorted by frame. With a position and a message both
        // at frame 64, `<=` puts the position first, so the tempo is known when the message
        // arrives.
        if (p < positions.size() && (m == midi.size() || positions[p].frame <= midi[m].frame)) {
            const Position& position = positions[p++];
            LV2_Atom_Event* event = append(position.frame);
            PositionObject object{};
            object.atom = {sizeof(object) - sizeof(LV2_Atom), atomObject_};
            object.body = {0, timePosition_};
            const LV2_URID keys[3] = {beatsPerMinute_, beatsPerBar_, beatUnit_};
            const float values[3] = {position.beatsPerMinute, position.beatsPerBar, position.beatUnit};
            for (int i = 0; i < 3; ++i) {
                object.properties[i].head = {keys[i], 0, {sizeof(float), atomFloat_}};
                object.properties[i].value = values[i];
            }
            // The object brings its own atom header, so it is copied over the event's body and
            // only the time stamp precedes it: 8 + 88 = 96 bytes, already a multiple of 8.
            std::memcpy(&event->body, &object, sizeof(object));
            sequence->atom.size += lv2_atom_pad_size(sizeof(event->time) + sizeof(object));
            continue;
        }
        const Midi& message = midi[m++];
        LV2_Atom_Event* event = append(message.frame);
        event->body.type = midiEvent_;
        event->body.size = message.size;
        // The message follows the 16-byte event header directly. With 3 bytes the event takes 19,
        // padded to 24, which keeps the next event aligned.
        std::memcpy(event + 1, message.bytes, message.size);
        sequence->atom.size += lv2_atom_pad_size(sizeof(LV2_Atom_Event) + message.size);
    }
    for (std::size_t a = 0; a < atoms_.size(); ++a) {
        const std::vector<std::uint8_t>& atom = atoms_[a];
        auto* event = reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<std::uint8_t*>(&sequence->body) +
                                                        sequence->atom.size);
        event->time.frames = atomFrames_[a] >= 0 ? atomFrames_[a] : frames;
        std::memcpy(&event->body, atom.data(), atom.size());
        sequence->atom.size +=
            lv2_atom_pad_size(static_cast<std::uint32_t>(sizeof(event->time) + atom.size()));
    }
    // Both lists run in parallel and are emptied together; a queued atom is delivered once.
    atoms_.clear();
    atomFrames_.clear();
    auto* notify = reinterpret_cast<LV2_Atom_Sequence*>(notifyBuffer_.data());
    // Wipes the previous run's output. The header then follows LV2's convention for atom outputs:
    // type Chunk and the room available as size, which the plug-in replaces by its sequence. If it
    // writes nothing, the type stays Chunk and notifySequenceValid() is false.
    std::memset(notifyBuffer_.data(), 0xA5, notifyBuffer_.size() * sizeof(std::uint64_t));
    notify->atom.type = atomChunk_;
    notify->atom.size = notifyCapacity_;

    // Audio ports are connected anew each time, since the caller may pass other buffers. in1 is
    // ignored for a mono plug-in.
    lilv_instance_connect_port(instance_, inPorts_[0], const_cast<float*>(in0));
    if (channels_ == 2) {
        lilv_instance_connect_port(instance_, inPorts_[1], const_cast<float*>(in1));
    }
    lilv_instance_connect_port(instance_, outPorts_[0], out0);
    lilv_instance_connect_port(instance_, outPorts_[1], out1);
    lilv_instance_run(instance_, frames);
}

bool Instance::notifySequenceValid() const {
    const auto* notify = reinterpret_cast<const LV2_Atom_Sequence*>(notifyBuffer_.data());
    return notify->atom.type == atomSequence_ && notify->atom.size >= sizeof(LV2_Atom_Sequence_Body) &&
           notify->atom.size <= notifyCapacity_;
}

// Returned without a check, so ask notifySequenceValid() first. The next run overwrites the
// content.
const LV2_Atom_Sequence* Instance::notifySequence() const {
    return reinterpret_cast<const LV2_Atom_Sequence*>(notifyBuffer_.data());
}

void Instance::sendAtom(const LV2_Atom* atom) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(atom);
    // Copies header and content, as atom->size counts only the content. The caller's atom need not
    // outlive the call.
    atoms_.emplace_back(bytes, bytes + sizeof(LV2_Atom) + atom->size);
    // -1 stands for no frame chosen; run() then stamps the atom with the block's length.
    atomFrames_.push_back(-1);
}

void Instance::sendAtom(const LV2_Atom* atom, std::uint32_t frame) {
    sendAtom(atom);
    // Replaces the -1 just added by the other overload.
    atomFrames_.back() = frame;
}

// -1 means that the last run left no valid sequence, as opposed to 0 for a valid one without such
// a notice.
int Instance::stateChanges() const {
    if (!notifySequenceValid()) {
        return -1;
    }
    const auto* notify = reinterpret_cast<const LV2_Atom_Sequence*>(notifyBuffer_.data());
    int n = 0;
    LV2_ATOM_SEQUENCE_FOREACH(notify, event) {
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
        if (event->body.type == atomObject_ && object->body.otype == stateChanged_) {
            ++n;
        }
    }
    return n;
}

// Called by lilv while it saves a state, once for each port it asks about. The result points into
// controls_; null with size 0 tells it that there is no value, as for audio ports.
const void* Instance::portValue(const char* symbol, void* self, std::uint32_t* size, std::uint32_t* type) {
    auto* instance = static_cast<Instance*>(self);
    for (int i = 0; i < kControls; ++i) {
        if (std::strcmp(symbol, kControlSymbols[i]) == 0) {
            *size = sizeof(float);
            *type = instance->atomFloat_;
            return &instance->controls_[i];
        }
    }
    *size = 0;
    *type = 0;
    return nullptr;
}

void Instance::setPortValue(const char* symbol, void* self, const void* value, std::uint32_t size,
                            std::uint32_t type) {
    auto* instance = static_cast<Instance*>(self);
    for (int i = 0; i < kControls; ++i) {
        // Values of another type or size and unknown symbols are passed over, leaving the control
        // as it was.
        if (std::strcmp(symbol, kControlSymbols[i]) == 0 && size == sizeof(float) &&
            type == instance->atomFloat_) {
            std::memcpy(&instance->controls_[i], value, sizeof(float));
        }
    }
}

// Takes the control values through portValue and the plug-in's own data through its state
// interface. `dir` serves as the folder for copies, links and the saved state alike. The caller
// owns the result and frees it with lilv_state_free.
LilvState* Instance::save(const char* dir) {
    World& world = World::instance();
    const LV2_Feature* features[] = {nullptr};
    return lilv_state_new_from_instance(plugin_, instance_, world.map().mapFeature(), nullptr, dir, dir, dir,
                                        portValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
}

void Instance::restore(const LilvState* state) {
    const LV2_Feature* features[] = {nullptr};
    // Control values land in controls_ through setPortValue, so the plug-in sees them at its next
    // run.
    lilv_state_restore(state, instance_, setPortValue, this, 0, features);
}

// Null if the plug-in offers no state interface. Its functions take handle() as their first
// argument, which lets a test call them without lilv in between.
const LV2_State_Interface* Instance::stateInterface() const {
    return static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
}

LV2_Handle Instance::handle() const { return lilv_instance_get_handle(instance_); }

}  // namespace lv2test
