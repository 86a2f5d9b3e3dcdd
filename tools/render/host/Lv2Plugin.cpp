/*
 * Finds LV2 plug-ins with lilv, instantiates one and runs it block by block with audio, MIDI and
 * the song position. A process-wide world holds lilv's data and the URI numbers that all instances
 * share. The constructor picks the plug-in, refuses what the tool cannot serve and sorts the
 * ports; setup makes the instance and connects control and atom ports to memory in State; start
 * activates it; process connects the caller's audio, writes the event sequences and runs one
 * block. setup has to come before process, which needs the instance. Tempo and meter come from
 * timelineAt, so the host timeline must be set before process.
 */
#include "Lv2Plugin.h"

#include <lilv/lilv.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <limits>

#include "HostCallback.h"
#include "PluginLoader.h"
#include "RenderError.h"
#include "lv2/atom/atom.h"
#include "lv2/atom/forge.h"
#include "lv2/buf-size/buf-size.h"
#include "lv2/core/lv2.h"
#include "lv2/log/log.h"
#include "lv2/midi/midi.h"
#include "lv2/options/options.h"
#include "lv2/parameters/parameters.h"
#include "lv2/time/time.h"
#include "lv2/urid/urid.h"

namespace render {

namespace fs = std::filesystem;

namespace {

// Bytes of an atom port's buffer; grown for blocks with more events.
constexpr std::size_t kAtomBytes = 65536;

// URIs to numbers and back, for every plug-in of the process (the render has one thread).
class UridMap {
public:
    UridMap() {
        // The C interface takes plain function pointers, so these lambdas capture nothing and get
        // the object back through the handle. The handle is `this`, so the map must stay at one
        // address while a plug-in may call it.
        map_ = {this, [](LV2_URID_Map_Handle self, const char* uri) {
                    return static_cast<UridMap*>(self)->map(uri);
                }};
        unmap_ = {this, [](LV2_URID_Unmap_Handle self, LV2_URID urid) {
                      return static_cast<UridMap*>(self)->unmap(urid);
                  }};
    }
    // A URI's number is its place in `uris_` plus one, as LV2 reserves 0 for "no URID". The first
    // URI mapped gets 1, the second 2, and asking for the first again gives 1. Entries are not
    // removed, so a number stays valid for the whole process.
    LV2_URID map(const char* uri) {
        const auto found = std::find(uris_.begin(), uris_.end(), uri);
        if (found != uris_.end()) {
            return static_cast<LV2_URID>(found - uris_.begin() + 1);
        }
        uris_.emplace_back(uri);
        return static_cast<LV2_URID>(uris_.size());
    }
    const char* unmap(LV2_URID urid) const {
        // 0 and numbers not handed out yet give null, which logPrint relies on to drop messages of
        // an unknown type.
        return urid >= 1 && urid <= uris_.size() ? uris_[urid - 1].c_str() : nullptr;
    }
    LV2_URID_Map* mapFeature() { return &map_; }
    LV2_URID_Unmap* unmapFeature() { return &unmap_; }

private:
    // unmap hands out pointers into these strings, and growing a vector could move short texts and
    // leave those pointers dangling.
    std::deque<std::string> uris_;  // a deque keeps the texts in place
    LV2_URID_Map map_{};
    LV2_URID_Unmap unmap_{};
};

// The world of every LV2 plug-in lilv finds, loaded once.
struct World {
    LilvWorld* world = lilv_world_new();
    UridMap urids;
    World() { lilv_world_load_all(world); }
    ~World() { lilv_world_free(world); }

    LilvNode* uri(const char* text) { return lilv_new_uri(world, text); }
};

// Built at the first call, so the search for bundles takes place only once LV2 is needed. lilv
// reads LV2_PATH during that search, and a later change of the variable has no effect on it.
World& world() {
    static World instance;
    return instance;
}

// A node that frees itself.
struct Node {
    LilvNode* node;
    explicit Node(LilvNode* n) : node(n) {}
    ~Node() { lilv_node_free(node); }
    // A copy would free the same node twice.
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    operator const LilvNode*() const { return node; }
};

// For nodes that lilv still owns; a null node gives an empty text. Nodes the caller must free go
// through takeText.
std::string text(const LilvNode* node) {
    return node != nullptr && lilv_node_as_string(node) != nullptr ? lilv_node_as_string(node) : "";
}

// Copies the text before freeing the node, because the characters belong to the node. Null is fine
// here too: text gives an empty string and lilv_node_free ignores it.
std::string takeText(LilvNode* node) {
    const std::string result = text(node);
    lilv_node_free(node);
    return result;
}

// A plug-in's messages reach stderr, errors and warnings only.
int logPrint(LV2_Log_Handle, LV2_URID type, const char* format, va_list arguments) {
    const char* kind = world().urids.unmap(type);
    if (kind == nullptr ||
        (std::strcmp(kind, LV2_LOG__Error) != 0 && std::strcmp(kind, LV2_LOG__Warning) != 0)) {
        return 0;
    }
    std::fputs("vornelio-render: LV2 plug-in: ", stderr);
    return std::vfprintf(stderr, format, arguments);
}

// The variadic form of logPrint. LV2_Log_Log wants both, this one for direct calls and the va_list
// one for plug-ins that wrap their own logging.
int logPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int written = logPrint(handle, type, format, arguments);
    va_end(arguments);
    return written;
}

bool isA(const LilvPlugin* plugin, const LilvPort* port, const char* classUri) {
    const Node node(world().uri(classUri));
    return lilv_port_is_a(plugin, port, node);
}

// The URI, bundle and class nodes are borrowed from the plug-in and only read, while the name and
// author nodes are new and are released by takeText. `inputs` and `outputs` count audio ports
// alone, so a synthesizer with one MIDI input, two audio outputs and ten controls has 0 inputs and
// 2 outputs.
Lv2Description describe(const LilvPlugin* plugin) {
    Lv2Description d;
    d.uri = text(lilv_plugin_get_uri(plugin));
    d.name = takeText(lilv_plugin_get_name(plugin));
    d.vendor = takeText(lilv_plugin_get_author_name(plugin));
    const char* bundle = lilv_node_as_uri(lilv_plugin_get_bundle_uri(plugin));
    // The parsed path is memory from lilv and goes back through lilv_free once copied. When the
    // URI names no file, `bundle` stays empty.
    if (char* path = lilv_file_uri_parse(bundle, nullptr)) {
        d.bundle = path;
        lilv_free(path);
    }
    d.instrument =
        text(lilv_plugin_class_get_uri(lilv_plugin_get_class(plugin))) == LV2_CORE__InstrumentPlugin;
    for (std::uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        if (isA(plugin, port, LV2_CORE__AudioPort)) {
            (isA(plugin, port, LV2_CORE__InputPort) ? d.inputs : d.outputs) += 1;
        }
    }
    return d;
}

// lilv's bundle paths end in a slash and a user's path may or may not, so both sides lose it
// before they are compared. The root folder "/" keeps its only character.
std::string withoutSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// The plug-ins whose bundle is the folder at `path`, loading the bundle when the path did not.
std::vector<const LilvPlugin*> pluginsOfBundle(const std::string& path) {
    World& w = world();
    std::error_code error;
    // Makes a relative path comparable with lilv's absolute ones: from /home, "a/../b.lv2/"
    // becomes /home/b.lv2.
    const std::string folder = withoutSlash(fs::absolute(path, error).lexically_normal().string());
    const auto find = [&] {
        std::vector<const LilvPlugin*> found;
        const LilvPlugins* all = lilv_world_get_all_plugins(w.world);
        LILV_FOREACH(plugins, i, all) {
            const LilvPlugin* plugin = lilv_plugins_get(all, i);
            if (withoutSlash(describe(plugin).bundle) == folder) {
                found.push_back(plugin);
            }
        }
        return found;
    };
    std::vector<const LilvPlugin*> found = find();
    if (found.empty()) {
        // A bundle's URI has to end in a slash, since the relative names in its manifest are
        // resolved against it.
        const Node bundle(lilv_new_file_uri(w.world, nullptr, (folder + "/").c_str()));
        lilv_world_load_bundle(w.world, bundle);
        // Loading adds the bundle's plug-ins to the shared world, so the same search now sees
        // them. If the folder holds none, the result is empty and the constructor reports it.
        found = find();
    }
    return found;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string all;
    for (const std::string& part : parts) {
        all += (all.empty() ? "" : ", ") + part;
    }
    return all;
}

}  // namespace

// Tells a plug-in's URI from a path. "urn:synth:one" has the scheme "urn" before its first colon
// and passes; "./my:synth" has a slash before the colon and does not. Text without a colon, or
// starting with one, is a path.
bool looksLikeLv2Uri(const std::string& reference) {
    const std::size_t colon = reference.find(':');
    if (colon == std::string::npos || colon == 0 || reference.find('/') < colon) {
        return false;
    }
    // A module's file of another format is not a URI, even where its name holds a colon.
    const auto endsWith = [&](const char* ending) {
        const std::size_t n = std::strlen(ending);
        return reference.size() >= n && reference.compare(reference.size() - n, n, ending) == 0;
    };
    std::error_code error;
    // Something on disk by that name wins over the reading as a URI. What precedes the colon must
    // consist of the characters a URI scheme may hold.
    return !endsWith(".so") && !endsWith(".clap") && !endsWith(".dll") && !fs::exists(reference, error) &&
           std::all_of(reference.begin(), reference.begin() + static_cast<std::ptrdiff_t>(colon),
                       [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

// The error_code overloads make an unreadable or missing path answer false instead of throwing.
bool isLv2Bundle(const std::string& path) {
    std::error_code error;
    return fs::is_directory(path, error) && fs::is_regular_file(fs::path(path) / "manifest.ttl", error);
}

// The folders named in the constructor's message when a URI is not found; lilv does its own
// search. An empty LV2_PATH counts as unset and gives the default list, which starts with the
// user's own folder.
std::vector<std::string> lv2SearchPath() {
    std::string list;
    if (const char* path = std::getenv("LV2_PATH"); path != nullptr && *path != '\0') {
        list = path;
    } else {
        const char* home = std::getenv("HOME");
        list = std::string(home != nullptr ? home : "") + "/.lv2:/usr/local/lib/lv2:/usr/lib/lv2";
    }
    return splitFolders(list);
}

// Lists everything in the shared world, which includes a bundle that pluginsOfBundle loaded
// earlier from outside the search path.
std::vector<Lv2Description> listLv2Plugins() {
    std::vector<Lv2Description> found;
    const LilvPlugins* all = lilv_world_get_all_plugins(world().world);
    LILV_FOREACH(plugins, i, all) { found.push_back(describe(lilv_plugins_get(all, i))); }
    return found;
}

// ---- The plug-in ----

struct Lv2Plugin::State {
    // `unconnected` is the kind of an optional port of a type the tool does not serve; setup
    // connects it to null.
    enum class Kind { audioIn, audioOut, controlIn, controlOut, atomIn, atomOut, unconnected };
    struct Port {
        std::uint32_t index = 0;
        Kind kind = Kind::unconnected;
        std::string name;
        float minimum = 0.0f;
        float maximum = 1.0f;
        // In the plug-in's own units, not 0 to 1. setup connects the control port straight to this
        // field, so a write to an input is seen at the next run, and an output's value arrives
        // here.
        float value = 0.0f;
        bool midi = false;  // an atom input that takes MIDI
        bool time = false;  // an atom input that takes time:Position
        // Held as 64-bit words because atoms must start on 8-byte boundaries; sizes in bytes are
        // therefore `size() * 8`. Empty for ports that are not atom ports.
        std::vector<std::uint64_t> buffer;
    };

    // Belongs to the shared world, so State does not free it.
    const LilvPlugin* plugin = nullptr;
    Lv2Description description;
    // The plug-in keeps the addresses of the `value` fields from setup on, and moving the elements
    // would leave it reading and writing freed memory.
    std::vector<Port> ports;  // in index order; never resized after construction
    // Indices into `ports`. The position in each list is the number callers use for an audio
    // channel or a parameter: with controls at ports 3 and 5, parameter 1 is port 5.
    std::vector<std::size_t> audioIns, audioOuts, controls;
    LilvInstance* instance = nullptr;
    bool active = false;
    double sampleRate = 44100.0;
    std::int32_t maxBlock = 512;
    std::int32_t minBlock = 1;
    // The options feature passes the rate as a float, so it needs a copy of its own beside the
    // double.
    float rateOption = 44100.0f;
    // What the last time:Position said, so that another is sent only when the tempo or meter changes.
    bool positionSent = false;
    double sentTempo = 0.0;
    int sentNumerator = 0;
    int sentDenominator = 0;
    LV2_Atom_Forge forge{};
    LV2_Log_Log log{nullptr, logPrintf, logPrint};

    struct Urids {
        LV2_URID midiEvent, sequence, chunk, position, frame, speed, bar, barBeat, beat, beatUnit,
            beatsPerBar, beatsPerMinute, atomInt, atomFloat, maxBlock, minBlock, sampleRate;
    } urid{};

    // Writes the port's sequence for one block: a time:Position first when it takes one and one is due,
    // then the MIDI at its frames and a time:Position at each change of tempo or meter.
    void fillSequence(Port& port, std::int64_t position, const TimedEvent* first, const TimedEvent* last,
                      bool sendPosition, const std::vector<std::int64_t>& changes) {
        // 512 bytes cover the sequence's head and a position object; each event gets 32, of which
        // its time stamp and atom header take 16. For 3000 events that is 96512 bytes, more than
        // the 65536 the buffer starts with, so it grows to 12065 words.
        const std::size_t needed = 512 + static_cast<std::size_t>(last - first) * 32;
        if (port.buffer.size() * 8 < needed) {
            port.buffer.assign(needed / 8 + 1, 0);
            // Assigning may have moved the buffer, so the port must be connected again before the
            // plug-in runs.
            lilv_instance_connect_port(instance, port.index, port.buffer.data());
        }
        // Starts over at the beginning of the buffer for each block, so the previous block's
        // events are overwritten.
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(port.buffer.data()),
                                  port.buffer.size() * 8);
        LV2_Atom_Forge_Frame sequence;
        // Unit 0 means that the sequence's time stamps count audio frames.
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        // Written before the MIDI so that a note at frame 0 already meets the right tempo; a
        // sequence must also be in time order.
        if (port.time && sendPosition) {
            writePosition(position, 0);
        }
        // Where the tempo or the meter changes inside the block, a time:Position says so at its frame.
        auto change = changes.begin();
        // Advances `change` as it writes, so each change goes out once. A change at the same frame
        // as an event comes before it: with changes at 100 and 300 and events at 100 and 200, the
        // order is change 100, event 100, event 200, change 300.
        const auto positionsUpTo = [&](std::int64_t frame) {
            for (; port.time && change != changes.end() && *change <= frame; ++change) {
                writePosition(*change, *change - position);
            }
        };
        if (port.midi) {
            for (const TimedEvent* event = first; event != last; ++event) {
                positionsUpTo(event->frame);
                // Event frames count from the start of the render, the sequence's from the start
                // of the block. The events have to come in frame order and lie within the block.
                lv2_atom_forge_frame_time(&forge, event->frame - position);
                lv2_atom_forge_atom(&forge, static_cast<std::uint32_t>(event->size), urid.midiEvent);
                lv2_atom_forge_write(&forge, event->bytes.data(), static_cast<std::uint32_t>(event->size));
            }
        }
        // Writes the changes after the last event, or all of them on a port that takes time but no
        // MIDI.
        positionsUpTo(std::numeric_limits<std::int64_t>::max());
        // Closes the sequence. The forge has been adding to its size with each write, and frames
        // close in the reverse order of opening, the position objects first.
        lv2_atom_forge_pop(&forge, &sequence);
    }

    // A time:Position object at `time` in the sequence being written, for `frame` of the render. LV2
    // counts beats of the meter's own unit: a bar is beatsPerBar of them.
    void writePosition(std::int64_t frame, std::int64_t time) {
        const TimelinePosition where = timelineAt(frame);
        // Beats per quarter note. In 6/8 it is 2, so 120 quarters a minute are sent as 240 beats.
        // At quarter 4.5 in a bar that starts at quarter 3, barBeat is 1.5 * 2 = 3 and beat is 9.
        // In 4/4 it is 1 and nothing changes.
        const double perQuarter = where.bar.denominator / 4.0;
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time(&forge, time);
        lv2_atom_forge_object(&forge, &object, 0, urid.position);
        lv2_atom_forge_key(&forge, urid.frame);
        lv2_atom_forge_long(&forge, frame);
        lv2_atom_forge_key(&forge, urid.speed);
        // Speed 1 is normal forward playback, the one state a render has.
        lv2_atom_forge_float(&forge, 1.0f);
        lv2_atom_forge_key(&forge, urid.bar);
        lv2_atom_forge_long(&forge, where.bar.number);
        lv2_atom_forge_key(&forge, urid.barBeat);
        lv2_atom_forge_float(&forge,
                             static_cast<float>((where.quarters - where.bar.startQuarters) * perQuarter));
        lv2_atom_forge_key(&forge, urid.beat);
        lv2_atom_forge_double(&forge, where.quarters * perQuarter);
        lv2_atom_forge_key(&forge, urid.beatUnit);
        lv2_atom_forge_int(&forge, where.bar.denominator);
        lv2_atom_forge_key(&forge, urid.beatsPerBar);
        lv2_atom_forge_float(&forge, static_cast<float>(where.bar.numerator));
        lv2_atom_forge_key(&forge, urid.beatsPerMinute);
        lv2_atom_forge_float(&forge, static_cast<float>(where.beatsPerMinute * perQuarter));
        lv2_atom_forge_pop(&forge, &object);
    }
};

// `reference` is a plug-in's URI or a bundle's folder, and `uri` chooses within a bundle. Throws
// RenderError when nothing matches, or when the plug-in needs a feature or a port the tool does
// not serve. The instance is made later by setup, so a throw from here leaves none to free.
Lv2Plugin::Lv2Plugin(const std::string& reference, const std::string& uri)
    : state_(std::make_unique<State>()) {
    World& w = world();
    State& s = *state_;
    if (looksLikeLv2Uri(reference)) {
        if (!uri.empty() && uri != reference) {
            throw RenderError("--plugin-id " + uri + " chooses a plug-in of a bundle; " + reference +
                              " is a plug-in's URI already");
        }
        const Node node(w.uri(reference.c_str()));
        s.plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(w.world), node);
        if (s.plugin == nullptr) {
            throw RenderError("no LV2 plug-in " + reference + " in " + joined(lv2SearchPath()) +
                              " (LV2_PATH names the folders)");
        }
    } else {
        const std::vector<const LilvPlugin*> found = pluginsOfBundle(reference);
        if (found.empty()) {
            throw RenderError("the LV2 bundle " + reference + " holds no plug-in that lilv can read");
        }
        std::vector<std::string> uris;
        for (const LilvPlugin* plugin : found) {
            uris.push_back(text(lilv_plugin_get_uri(plugin)));
            // Without a `uri` the bundle's first plug-in is taken. The loop runs on after a match
            // so that `uris` could list every choice in the message below.
            if (s.plugin == nullptr && (uri.empty() || uris.back() == uri)) {
                s.plugin = plugin;
            }
        }
        if (s.plugin == nullptr) {
            throw RenderError("the LV2 bundle " + reference + " has no plug-in " + uri + "; it has " +
                              joined(uris));
        }
    }
    s.description = describe(s.plugin);

    // Only what the tool offers may be required.
    const char* offered[] = {LV2_URID__map,
                             LV2_URID__unmap,
                             LV2_LOG__log,
                             LV2_OPTIONS__options,
                             LV2_BUF_SIZE__boundedBlockLength,
                             LV2_CORE__inPlaceBroken};
    LilvNodes* required = lilv_plugin_get_required_features(s.plugin);
    LILV_FOREACH(nodes, i, required) {
        const std::string feature = text(lilv_nodes_get(required, i));
        if (std::none_of(std::begin(offered), std::end(offered),
                         [&](const char* f) { return feature == f; })) {
            // Throwing would skip the release after the loop, so the list is freed first;
            // `feature` is a copy and survives it.
            lilv_nodes_free(required);
            throw RenderError("the LV2 plug-in " + s.description.uri + " needs the feature " + feature +
                              ", which the render tool does not offer");
        }
    }
    lilv_nodes_free(required);

    const std::uint32_t count = lilv_plugin_get_num_ports(s.plugin);
    s.ports.resize(count);
    // lilv fills one entry per port and leaves NaN where the plug-in states no value, hence the
    // tests for NaN below.
    std::vector<float> minimum(count), maximum(count), defaults(count);
    lilv_plugin_get_port_ranges_float(s.plugin, minimum.data(), maximum.data(), defaults.data());
    const Node midiEvent(w.uri(LV2_MIDI__MidiEvent));
    const Node timePosition(w.uri(LV2_TIME__Position));
    const Node optional(w.uri(LV2_CORE__connectionOptional));
    for (std::uint32_t i = 0; i < count; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(s.plugin, i);
        State::Port& p = s.ports[i];
        p.index = i;
        p.name = takeText(lilv_port_get_name(s.plugin, port));
        const bool input = isA(s.plugin, port, LV2_CORE__InputPort);
        if (isA(s.plugin, port, LV2_CORE__AudioPort)) {
            p.kind = input ? State::Kind::audioIn : State::Kind::audioOut;
            (input ? s.audioIns : s.audioOuts).push_back(i);
        } else if (isA(s.plugin, port, LV2_CORE__ControlPort)) {
            p.kind = input ? State::Kind::controlIn : State::Kind::controlOut;
            p.minimum = std::isnan(minimum[i]) ? 0.0f : minimum[i];
            p.maximum = std::isnan(maximum[i]) ? 1.0f : maximum[i];
            // A control without a default starts at its minimum; one that states nothing at all
            // gets the range 0 to 1 and the value 0.
            p.value = std::isnan(defaults[i]) ? p.minimum : defaults[i];
            if (input) {
                s.controls.push_back(i);
            }
        } else if (isA(s.plugin, port, LV2_ATOM__AtomPort)) {
            p.kind = input ? State::Kind::atomIn : State::Kind::atomOut;
            p.midi = input && lilv_port_supports_event(s.plugin, port, midiEvent);
            p.time = input && lilv_port_supports_event(s.plugin, port, timePosition);
            p.buffer.assign(kAtomBytes / 8, 0);
        } else if (!lilv_port_has_property(s.plugin, port, optional)) {
            throw RenderError("the LV2 plug-in " + s.description.uri +
                              " has a port the tool cannot connect: " + p.name);
        }
    }
    // The MIDI goes to the first input that takes it.
    bool midiTaken = false;
    for (State::Port& p : s.ports) {
        // With two inputs that take MIDI, the first keeps its flag and the second loses it, so no
        // note is played twice. `time` is left alone, and every input that takes positions gets
        // them.
        p.midi = p.midi && !midiTaken;
        midiTaken = midiTaken || p.midi;
    }

    // The values are matched to the fields of Urids by order alone. All have the same type, so the
    // compiler would not notice two swapped lines; a new field needs its line at the same place.
    s.urid = {w.urids.map(LV2_MIDI__MidiEvent),
              w.urids.map(LV2_ATOM__Sequence),
              w.urids.map(LV2_ATOM__Chunk),
              w.urids.map(LV2_TIME__Position),
              w.urids.map(LV2_TIME__frame),
              w.urids.map(LV2_TIME__speed),
              w.urids.map(LV2_TIME__bar),
              w.urids.map(LV2_TIME__barBeat),
              w.urids.map(LV2_TIME__beat),
              w.urids.map(LV2_TIME__beatUnit),
              w.urids.map(LV2_TIME__beatsPerBar),
              w.urids.map(LV2_TIME__beatsPerMinute),
              w.urids.map(LV2_ATOM__Int),
              w.urids.map(LV2_ATOM__Float),
              w.urids.map(LV2_BUF_SIZE__maxBlockLength),
              w.urids.map(LV2_BUF_SIZE__minBlockLength),
              w.urids.map(LV2_PARAMETERS__sampleRate)};
    // The forge gets its atom types from the same map as the plug-in, so both use the same
    // numbers.
    lv2_atom_forge_init(&s.forge, w.urids.mapFeature());
}

// Deactivates before freeing, as LV2 asks. The body runs before `state_` is destroyed, so the
// connected buffers and values outlive the instance.
Lv2Plugin::~Lv2Plugin() {
    if (state_->instance != nullptr) {
        stop();
        lilv_instance_free(state_->instance);
    }
}

std::string Lv2Plugin::identity() const { return state_->description.uri; }
std::string Lv2Plugin::name() const { return state_->description.name; }
std::string Lv2Plugin::vendor() const { return state_->description.vendor; }
bool Lv2Plugin::isInstrument() const { return state_->description.instrument; }
bool Lv2Plugin::takesMidi() const {
    return std::any_of(state_->ports.begin(), state_->ports.end(),
                       [](const State::Port& p) { return p.midi; });
}

int Lv2Plugin::numInputs() const { return static_cast<int>(state_->audioIns.size()); }
int Lv2Plugin::numOutputs() const { return static_cast<int>(state_->audioOuts.size()); }
int Lv2Plugin::numParams() const { return static_cast<int>(state_->controls.size()); }

// Joins minor and micro version: 2 and 4 give "2.4". If either query returns null, the text is
// empty.
std::string Lv2Plugin::version() const {
    World& w = world();
    const Node minorUri(w.uri(LV2_CORE__minorVersion));
    const Node microUri(w.uri(LV2_CORE__microVersion));
    LilvNodes* minor = lilv_plugin_get_value(state_->plugin, minorUri);
    LilvNodes* micro = lilv_plugin_get_value(state_->plugin, microUri);
    std::string version;
    if (minor != nullptr && micro != nullptr) {
        version = text(lilv_nodes_get_first(minor)) + "." + text(lilv_nodes_get_first(micro));
    }
    lilv_nodes_free(minor);
    lilv_nodes_free(micro);
    return version;
}

std::string Lv2Plugin::outputName(int index) const {
    return state_->ports[state_->audioOuts[static_cast<std::size_t>(index)]].name;
}

std::string Lv2Plugin::parameterName(int index) const {
    return state_->ports[state_->controls[static_cast<std::size_t>(index)]].name;
}

// Maps the port's own range to 0 to 1, the inverse of setParameter: in a range of -60 to 0, the
// value -15 gives 45 / 60 = 0.75. A range without width gives 0 instead of a division by zero.
float Lv2Plugin::parameterValue(int index) const {
    const State::Port& p = state_->ports[state_->controls[static_cast<std::size_t>(index)]];
    return p.maximum > p.minimum ? (p.value - p.minimum) / (p.maximum - p.minimum) : 0.0f;
}

std::string Lv2Plugin::parameterText(int index) const {
    char value[32];
    std::snprintf(
        value, sizeof value, "%g",
        static_cast<double>(state_->ports[state_->controls[static_cast<std::size_t>(index)]].value));
    return value;
}

// Takes 0 to 1 and stores the value in the port's units: 0.75 in a range of -60 to 0 gives -15. It
// works before and after setup, because the port is connected to this very field.
void Lv2Plugin::setParameter(int index, float value) {
    State::Port& p = state_->ports[state_->controls[static_cast<std::size_t>(index)]];
    p.value = p.minimum + value * (p.maximum - p.minimum);
}

void Lv2Plugin::setup(double sampleRate, int maxBlockSize, int) {
    State& s = *state_;
    s.sampleRate = sampleRate;
    s.maxBlock = maxBlockSize;
    s.rateOption = static_cast<float>(sampleRate);
    World& w = world();
    // The options point at fields of State, so the values stay in place as long as the instance
    // does. The entry of zeros ends the list.
    const LV2_Options_Option options[] = {
        {LV2_OPTIONS_INSTANCE, 0, s.urid.maxBlock, sizeof(std::int32_t), s.urid.atomInt, &s.maxBlock},
        {LV2_OPTIONS_INSTANCE, 0, s.urid.minBlock, sizeof(std::int32_t), s.urid.atomInt, &s.minBlock},
        {LV2_OPTIONS_INSTANCE, 0, s.urid.sampleRate, sizeof(float), s.urid.atomFloat, &s.rateOption},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    const LV2_Feature map{LV2_URID__map, w.urids.mapFeature()};
    const LV2_Feature unmap{LV2_URID__unmap, w.urids.unmapFeature()};
    const LV2_Feature log{LV2_LOG__log, &s.log};
    const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
    const LV2_Feature bounded{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    // The null pointer ends the list for the plug-in.
    const LV2_Feature* features[] = {&map, &unmap, &log, &optionsFeature, &bounded, nullptr};
    s.instance = lilv_plugin_instantiate(s.plugin, sampleRate, features);
    if (s.instance == nullptr) {
        throw RenderError("the LV2 plug-in " + s.description.uri + " made no instance at " +
                          std::to_string(static_cast<int>(sampleRate)) + " Hz");
    }
    // Connects what stays at one address between blocks. Audio ports are left out, as process
    // connects them to the caller's buffers each time.
    for (State::Port& p : s.ports) {
        if (p.kind == State::Kind::controlIn || p.kind == State::Kind::controlOut) {
            lilv_instance_connect_port(s.instance, p.index, &p.value);
        } else if (!p.buffer.empty()) {
            lilv_instance_connect_port(s.instance, p.index, p.buffer.data());
        } else if (p.kind == State::Kind::unconnected) {
            lilv_instance_connect_port(s.instance, p.index, nullptr);
        }
    }
}

// The flag keeps activate and deactivate paired, so repeated calls of start or stop do nothing.
// Without an instance start does nothing either.
void Lv2Plugin::start() {
    if (state_->instance != nullptr && !state_->active) {
        lilv_instance_activate(state_->instance);
        state_->active = true;
    }
}

void Lv2Plugin::stop() {
    if (state_->active) {
        lilv_instance_deactivate(state_->instance);
        state_->active = false;
    }
}

// Runs one block that begins at frame `position` of the render. `inputs` and `outputs` need one
// pointer for each audio port, in port order, and `first` to `last` are the block's events, `last`
// excluded.
void Lv2Plugin::process(float** inputs, float** outputs, int frames, std::int64_t position,
                        const TimedEvent* first, const TimedEvent* last) {
    State& s = *state_;
    for (std::size_t i = 0; i < s.audioIns.size(); ++i) {
        lilv_instance_connect_port(s.instance, s.ports[s.audioIns[i]].index, inputs[i]);
    }
    for (std::size_t i = 0; i < s.audioOuts.size(); ++i) {
        lilv_instance_connect_port(s.instance, s.ports[s.audioOuts[i]].index, outputs[i]);
    }
    const TimelinePosition where = timelineAt(position);
    // Changes strictly inside the block. One that falls on the block's first frame is caught by
    // the comparison with the sent values below.
    const std::vector<std::int64_t> changes = timelineChanges(position, position + frames);
    const bool sendPosition = !s.positionSent || where.beatsPerMinute != s.sentTempo ||
                              where.bar.numerator != s.sentNumerator ||
                              where.bar.denominator != s.sentDenominator;
    for (State::Port& p : s.ports) {
        if (p.kind == State::Kind::atomIn) {
            s.fillSequence(p, position, first, last, sendPosition, changes);
        } else if (p.kind == State::Kind::atomOut) {
            // An empty chunk of the buffer's room, for the plug-in to write its sequence into.
            auto* atom = reinterpret_cast<LV2_Atom*>(p.buffer.data());
            atom->type = s.urid.chunk;
            // The size of an atom leaves out its own 8-byte header: a buffer of 65536 bytes offers
            // 65528. Set again for every block, as the plug-in overwrites the header with that of
            // its own sequence.
            atom->size = static_cast<std::uint32_t>(p.buffer.size() * 8 - sizeof(LV2_Atom));
        }
    }
    // What the plug-in was told last: the block's last frame.
    const TimelinePosition told = timelineAt(position + frames - 1);
    s.positionSent = true;
    s.sentTempo = told.beatsPerMinute;
    s.sentNumerator = told.bar.numerator;
    s.sentDenominator = told.bar.denominator;
    // Comes last, because the plug-in reads its connected ports and sequences during this call.
    lilv_instance_run(s.instance, static_cast<std::uint32_t>(frames));
}

}  // namespace render
