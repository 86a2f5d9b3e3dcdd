/*
 * Hosts one CLAP plug-in for an offline render on a single thread. The constructor opens the
 * shared module, creates and initialises the instance and records its ports, note input and
 * parameters. setup() only stores the rate and block size, which start() needs for activation;
 * process() then runs block after block, and stop() undoes start(). Parameter changes reach the
 * plug-in by a flush before activation, or wait in a queue for the next block. Requests for a
 * main-thread callback are noted in a flag and served between the other calls.
 */
#include "ClapPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "HostCallback.h"
#include "RenderError.h"
#include "host/Module.h"

namespace render {

using namespace clap;

// A .clap file, opened and initialised once however many of its plug-ins a chain holds; deinitialised
// and closed when the last goes.
class ClapModule {
public:
    // Each check must pass before the next step may use its result. If any of them throws, the
    // destructor does not run, so a failure after init() has to undo it here.
    explicit ClapModule(const std::string& path) : path_(path), module_(path) {
        if (!module_.isOpen()) {
            throw RenderError("module " + path + " cannot be loaded: " + module_.error());
        }
        entry_ = static_cast<const clap_plugin_entry_t*>(module_.symbol("clap_entry"));
        if (entry_ == nullptr) {
            throw RenderError("module " + path + " is not a CLAP plug-in: it exports no clap_entry");
        }
        if (!clap_version_is_compatible(entry_->clap_version) || entry_->init == nullptr ||
            entry_->get_factory == nullptr) {
            throw RenderError("module " + path + " speaks a CLAP version the tool does not know");
        }
        if (!entry_->init(path.c_str())) {
            throw RenderError("module " + path + " refused to start: its clap_entry.init failed");
        }
        factory_ = static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
        if (factory_ == nullptr || factory_->get_plugin_count == nullptr) {
            // init() has succeeded by now and must be paired with deinit(), which the destructor
            // will not do for a half-built object.
            entry_->deinit();
            throw RenderError("module " + path + " has no CLAP plug-in factory");
        }
    }
    // Runs while module_ is still alive, as members are destroyed after this body, so the entry's
    // code is still there to be called.
    ~ClapModule() { entry_->deinit(); }
    ClapModule(const ClapModule&) = delete;
    ClapModule& operator=(const ClapModule&) = delete;

    const clap_plugin_factory_t* factory() const { return factory_; }
    const std::string& path() const { return path_; }

    // The descriptors point into the module's own memory and hold only while it is open; the
    // descriptions beside them are copies. Entries without an id are left out, because an id is
    // needed to create a plug-in.
    std::vector<std::pair<ClapDescription, const clap_plugin_descriptor_t*>> descriptors() const {
        std::vector<std::pair<ClapDescription, const clap_plugin_descriptor_t*>> found;
        const std::uint32_t count = factory_->get_plugin_count(factory_);
        for (std::uint32_t i = 0; i < count; ++i) {
            const clap_plugin_descriptor_t* d = factory_->get_plugin_descriptor(factory_, i);
            if (d == nullptr || d->id == nullptr) {
                continue;
            }
            // The other texts may be null in a descriptor, and a std::string must not be built
            // from null.
            const auto text = [](const char* t) { return std::string(t != nullptr ? t : ""); };
            ClapDescription description{d->id, text(d->name), text(d->vendor), text(d->version), false};
            // The feature list ends with a null pointer, and the list itself may be null.
            for (const char* const* feature = d->features; feature != nullptr && *feature != nullptr;
                 ++feature) {
                description.instrument = description.instrument || std::strcmp(*feature, "instrument") == 0;
            }
            found.emplace_back(description, d);
        }
        return found;
    }

    // The open module of that file, shared.
    static std::shared_ptr<ClapModule> open(const std::string& path) {
        // Weak pointers let the map find a module that is still in use without keeping it open:
        // when the last ClapPlugin lets go, the module closes and its entry merely expires.
        static std::map<std::string, std::weak_ptr<ClapModule>> modules;
        std::error_code error;
        // The path is normalised so that two spellings of one file, such as "a/../b.clap" and
        // "b.clap", find the same module and do not initialise it twice.
        const std::string key = std::filesystem::weakly_canonical(path, error).string();
        if (std::shared_ptr<ClapModule> module = modules[key].lock()) {
            return module;
        }
        // The entry is filled only after the constructor succeeds, so a module that failed to load
        // is tried afresh the next time.
        auto module = std::make_shared<ClapModule>(path);
        modules[key] = module;
        return module;
    }

private:
    std::string path_;
    hosting::Module module_;
    const clap_plugin_entry_t* entry_ = nullptr;
    const clap_plugin_factory_t* factory_ = nullptr;
};

// Returns copies only, which stay valid when the module closes at the end of this function because
// no plug-in of it is in use.
std::vector<ClapDescription> describeClapFile(const std::string& path) {
    const std::shared_ptr<ClapModule> module = ClapModule::open(path);
    std::vector<ClapDescription> descriptions;
    for (const auto& [description, descriptor] : module->descriptors()) {
        descriptions.push_back(description);
    }
    return descriptions;
}

namespace {

// The constructor stores the plug-in's own address in host_data, so the object must stay where it
// was built for as long as the instance lives.
ClapPlugin& pluginOf(const clap_host_t* host) { return *static_cast<ClapPlugin*>(host->host_data); }

// Gives null when the plug-in lacks the extension, which the callers check. Nothing ties T to the
// id: the caller must name the struct that belongs to it.
template <typename T>
const T* extension(const clap_plugin_t* plugin, const char* id) {
    return static_cast<const T*>(plugin->get_extension(plugin, id));
}

// The list's context is a vector of event pointers, shared by this function and listGet(). Both
// setParameter() and process() must put exactly that type there, since the cast cannot check it.
std::uint32_t listSize(const clap_input_events_t* list) {
    return static_cast<std::uint32_t>(
        static_cast<const std::vector<const clap_event_header_t*>*>(list->ctx)->size());
}

const clap_event_header_t* listGet(const clap_input_events_t* list, std::uint32_t index) {
    const auto& events = *static_cast<const std::vector<const clap_event_header_t*>*>(list->ctx);
    // An index past the end gives null instead of reading beyond the vector.
    return index < events.size() ? events[index] : nullptr;
}

// The value is in the parameter's own range, not 0 to 1. The four fields at -1 are CLAP's
// wildcards: the change applies to the whole parameter and not to a single note, port, channel or
// key.
clap_event_param_value_t valueEvent(std::uint32_t id, void* cookie, double value) {
    clap_event_param_value_t event{};
    event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    event.param_id = id;
    event.cookie = cookie;
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    return event;
}

// Where `frame` lies on the timeline, as a transport event at `time` in its block.
clap_event_transport_t transportAt(std::int64_t frame, std::uint32_t time) {
    const TimelinePosition where = timelineAt(frame);
    clap_event_transport_t transport{};
    transport.header = {sizeof transport, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
                      CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_HAS_TIME_SIGNATURE |
                      CLAP_TRANSPORT_IS_PLAYING;
    // CLAP counts beats and seconds in fixed point with 31 fractional bits: 1.5 quarters become
    // 3221225472. Rounding to the nearest step avoids the downward drift of a plain cast.
    transport.song_pos_beats = std::llround(where.quarters * static_cast<double>(CLAP_BEATTIME_FACTOR));
    transport.song_pos_seconds = std::llround(where.seconds * static_cast<double>(CLAP_SECTIME_FACTOR));
    transport.tempo = where.beatsPerMinute;
    transport.bar_start = std::llround(where.bar.startQuarters * static_cast<double>(CLAP_BEATTIME_FACTOR));
    transport.bar_number = static_cast<std::int32_t>(where.bar.number);
    transport.tsig_num = static_cast<std::uint16_t>(where.bar.numerator);
    transport.tsig_denom = static_cast<std::uint16_t>(where.bar.denominator);
    return transport;
}

// The render keeps nothing a plug-in sends.
bool discard(const clap_output_events_t*, const clap_event_header_t*) { return true; }

}  // namespace

// Goes from the module to a ready, still inactive instance. An empty id takes the first plug-in of
// the file; an unknown one fails with the list of ids that the file has.
ClapPlugin::ClapPlugin(const std::string& path, const std::string& id) : module_(ClapModule::open(path)) {
    const auto descriptors = module_->descriptors();
    if (descriptors.empty()) {
        throw RenderError("module " + path + " holds no CLAP plug-ins");
    }
    const auto chosen = std::find_if(descriptors.begin(), descriptors.end(),
                                     [&](const auto& d) { return id.empty() || d.first.id == id; });
    if (chosen == descriptors.end()) {
        std::string ids;
        for (const auto& d : descriptors) {
            ids += (ids.empty() ? "" : ", ") + d.first.id;
        }
        throw RenderError("module " + path + " has no CLAP plug-in " + id + "; it has " + ids);
    }
    description_ = chosen->first;
    // The host offers no extensions and ignores requests to restart or to process. Only the
    // request for a callback has an effect: it sets a flag that runMainThread() looks at later, so
    // the plug-in is not re-entered from inside its own call.
    host_ = {CLAP_VERSION,
             this,
             "vornelio-render",
             "Vornelio",
             "",
             VORNELIO_VERSION,
             [](const clap_host_t*, const char*) -> const void* { return nullptr; },
             [](const clap_host_t*) {},
             [](const clap_host_t*) {},
             [](const clap_host_t* host) { pluginOf(host).callbackRequested = true; }};
    // Uses the id of the chosen descriptor, since the argument may be empty.
    plugin_ = module_->factory()->create_plugin(module_->factory(), &host_, description_.id.c_str());
    if (plugin_ == nullptr) {
        throw RenderError("module " + path + " refused to create the plug-in " + description_.id);
    }
    if (!plugin_->init(plugin_)) {
        // CLAP wants destroy() even after a failed init(), and the destructor does not run when
        // the constructor throws.
        plugin_->destroy(plugin_);
        throw RenderError("the CLAP plug-in " + description_.id + " of " + path + " failed to initialise");
    }
    runMainThread();
    if (const auto* ports = extension<clap_plugin_audio_ports_t>(plugin_, CLAP_EXT_AUDIO_PORTS)) {
        // Collects the channel count of each port and one name per channel. The number of names is
        // therefore the total number of channels, which process() uses to size its pointer lists.
        for (const bool input : {true, false}) {
            const std::uint32_t count = ports->count(plugin_, input);
            for (std::uint32_t i = 0; i < count; ++i) {
                clap_audio_port_info_t info{};
                if (!ports->get(plugin_, i, input, &info)) {
                    continue;
                }
                // The name is a fixed array filled by the plug-in, so its end is set here before
                // it is used as a text.
                info.name[CLAP_NAME_SIZE - 1] = '\0';
                (input ? inputPorts_ : outputPorts_).push_back(info.channel_count);
                for (std::uint32_t c = 0; c < info.channel_count; ++c) {
                    // Channels of a wider port are numbered from 1: a stereo port "Main" gives
                    // "Main 1" and "Main 2", a mono one just "Main".
                    const std::string channel = info.channel_count == 1 ? "" : " " + std::to_string(c + 1);
                    (input ? inputNames_ : outputNames_).push_back(info.name + channel);
                }
            }
        }
    }
    if (const auto* notes = extension<clap_plugin_note_ports_t>(plugin_, CLAP_EXT_NOTE_PORTS)) {
        clap_note_port_info_t info{};
        // Only the first note input is looked at, and process() sends its events to port 0.
        if (notes->count(plugin_, true) > 0 && notes->get(plugin_, 0, true, &info)) {
            takesMidi_ = true;
            // Raw MIDI is preferred wherever it is supported, and is also the fallback when CLAP
            // notes are not. Only a port that takes CLAP notes but no MIDI gets the translated
            // notes in process().
            midiDialect_ = (info.supported_dialects & CLAP_NOTE_DIALECT_MIDI) != 0 ||
                           (info.supported_dialects & CLAP_NOTE_DIALECT_CLAP) == 0;
        }
    }
    paramsExtension_ = extension<clap_plugin_params_t>(plugin_, CLAP_EXT_PARAMS);
    if (paramsExtension_ != nullptr) {
        const std::uint32_t count = paramsExtension_->count(plugin_);
        for (std::uint32_t i = 0; i < count; ++i) {
            clap_param_info_t info{};
            // The index that the other methods take is the place in params_, not the plug-in's id.
            // A parameter that gives no information is skipped, so the places can also differ from
            // the plug-in's own numbering.
            if (paramsExtension_->get_info(plugin_, i, &info)) {
                info.name[CLAP_NAME_SIZE - 1] = '\0';
                params_.push_back(info);
            }
        }
    }
}

// CLAP forbids destroying an active plug-in, so stop() comes first. The module's share is released
// after this body, with the members, while the instance is already gone.
ClapPlugin::~ClapPlugin() {
    stop();
    plugin_->destroy(plugin_);
}

void ClapPlugin::runMainThread() {
    // The render's thread is the host's main thread too: a callback asked for runs between blocks.
    if (callbackRequested) {
        // The flag is cleared before the call, so a request made from within on_main_thread()
        // survives and is served the next time.
        callbackRequested = false;
        plugin_->on_main_thread(plugin_);
    }
}

std::string ClapPlugin::parameterName(int index) const {
    return params_[static_cast<std::size_t>(index)].name;
}

// Starts from the default, which remains the answer when the plug-in has no parameter extension or
// does not fill in a value.
double ClapPlugin::value(int index) const {
    const clap_param_info_t& info = params_[static_cast<std::size_t>(index)];
    double value = info.default_value;
    if (paramsExtension_ != nullptr) {
        paramsExtension_->get_value(plugin_, info.id, &value);
    }
    return value;
}

// Maps the plain value to 0 to 1, the inverse of setParameter(): -24 in a range of -60 to 12 is 36
// / 72 = 0.5. A range without width gives 0 instead of a division by zero.
float ClapPlugin::parameterValue(int index) const {
    const clap_param_info_t& info = params_[static_cast<std::size_t>(index)];
    const double range = info.max_value - info.min_value;
    return range > 0.0 ? static_cast<float>((value(index) - info.min_value) / range) : 0.0f;
}

// Asks the plug-in for its wording of the current value and falls back to the bare number when it
// has none.
std::string ClapPlugin::parameterText(int index) const {
    char text[256] = {};
    const clap_param_info_t& info = params_[static_cast<std::size_t>(index)];
    if (paramsExtension_ == nullptr ||
        !paramsExtension_->value_to_text(plugin_, info.id, value(index), text, sizeof text)) {
        std::snprintf(text, sizeof text, "%g", value(index));
    }
    text[sizeof text - 1] = '\0';
    return text;
}

// Nothing reaches the plug-in here. The values are used when start() activates it, so setup() has
// to come before, and a change made while it is active takes effect only after stop() and start().
void ClapPlugin::setup(double sampleRate, int maxBlockSize, int) {
    sampleRate_ = sampleRate;
    maxBlockSize_ = maxBlockSize;
}

// Turns 0 to 1 into the parameter's own range: 0.5 between -60 and 12 becomes -24. There is no
// clamping, so the caller keeps to 0 to 1.
void ClapPlugin::setParameter(int index, float normalised) {
    const clap_param_info_t& info = params_[static_cast<std::size_t>(index)];
    const double value = info.min_value + static_cast<double>(normalised) * (info.max_value - info.min_value);
    if (!activated_ && paramsExtension_ != nullptr && paramsExtension_->flush != nullptr) {
        // Not activated: the main thread's flush takes the value at once.
        clap_event_param_value_t event = valueEvent(info.id, info.cookie, value);
        // The event and both lists are local, which suffices because flush() reads them before it
        // returns.
        std::vector<const clap_event_header_t*> events{&event.header};
        const clap_input_events_t in{&events, listSize, listGet};
        const clap_output_events_t out{nullptr, discard};
        paramsExtension_->flush(plugin_, &in, &out);
        runMainThread();
        return;
    }
    // An active plug-in takes changes with its next block. Without a flush function, values set
    // before activation wait here as well. Setting a parameter twice queues both values in order,
    // so the later one wins.
    pendingValues_.emplace_back(info.id, value);
}

// Activation comes before processing, as CLAP demands. The two flags make repeated calls harmless
// and tell stop() what there is to undo.
void ClapPlugin::start() {
    if (!activated_) {
        // The plug-in is told to expect blocks of 1 up to maxBlockSize_ frames, so process() must
        // not be called with more.
        if (!plugin_->activate(plugin_, sampleRate_, 1, static_cast<std::uint32_t>(maxBlockSize_))) {
            throw RenderError("the CLAP plug-in " + description_.id + " refused to activate at " +
                              std::to_string(static_cast<int>(sampleRate_)) + " Hz");
        }
        activated_ = true;
        runMainThread();
    }
    if (!processing_) {
        // A plug-in without the function has nothing to prepare and counts as started.
        processing_ = plugin_->start_processing == nullptr || plugin_->start_processing(plugin_);
    }
}

// Undoes start() in the reverse order. Calling it again, or without a start(), does nothing, which
// the destructor relies on.
void ClapPlugin::stop() {
    if (processing_) {
        if (plugin_->stop_processing != nullptr) {
            plugin_->stop_processing(plugin_);
        }
        processing_ = false;
    }
    if (activated_) {
        plugin_->deactivate(plugin_);
        activated_ = false;
        runMainThread();
    }
}

// Gathers parameter values, tempo changes and MIDI into one list in time order and runs the
// plug-in over a single block. `position` is the block's first frame on the timeline. The MIDI
// events must be sorted by frame and must not lie before it, since their times are sent as
// unsigned offsets from it.
void ClapPlugin::process(float** inputs, float** outputs, int frames, std::int64_t position,
                         const TimedEvent* first, const TimedEvent* last) {
    // The ports' channels, in order, point into the host's flat arrays.
    inputChannels_.assign(inputs, inputs + std::max<std::size_t>(inputNames_.size(), 1));
    // At least one pointer is taken on each side even when the plug-in has no channels there, so
    // both arrays must hold at least one entry.
    outputChannels_.assign(outputs, outputs + std::max<std::size_t>(outputNames_.size(), 1));
    // Cuts the flat channel list into ports: with ports of 2 and 1 channels, the first buffer
    // starts at channel 0 and the second at channel 2. The buffers point into the channel list,
    // which must therefore not change until the call is over.
    const auto buffers = [](std::vector<clap_audio_buffer_t>& list, const std::vector<std::uint32_t>& ports,
                            std::vector<float*>& channels) {
        list.clear();
        std::size_t next = 0;
        for (const std::uint32_t count : ports) {
            list.push_back({channels.data() + next, nullptr, count, 0, 0});
            next += count;
        }
    };
    buffers(inputBuffers_, inputPorts_, inputChannels_);
    buffers(outputBuffers_, outputPorts_, outputChannels_);

    // The transport at the block's first frame, from the tempo map.
    transport_ = transportAt(position, 0);

    // The events: values set since the last block at its start, then the MIDI at its frames.
    eventStorage_.clear();
    // Offsets are kept instead of pointers because the storage may move each time it grows.
    eventOffsets_.clear();
    const auto add = [this](const void* record, std::uint32_t size) {
        eventOffsets_.push_back(eventStorage_.size());
        // Records differ in size and are rounded up to whole 8-byte words, so each starts aligned
        // for the plug-in's reading: 20 bytes take 3 words.
        eventStorage_.resize(eventStorage_.size() + (size + 7) / 8, 0);
        std::memcpy(eventStorage_.data() + eventOffsets_.back(), record, size);
    };
    for (const auto& [id, value] : pendingValues_) {
        // The queue holds only the id and the value, so the cookie is null; CLAP allows that and
        // the plug-in then finds the parameter by its id. The time is 0, which puts these events
        // ahead of the rest.
        const clap_event_param_value_t event = valueEvent(id, nullptr, value);
        add(&event, sizeof event);
    }
    pendingValues_.clear();
    // Where the tempo or the meter changes inside the block, a transport event says so at its frame.
    const std::vector<std::int64_t> changes = timelineChanges(position, position + frames);
    auto change = changes.begin();
    // Adds the changes up to and including `frame` and remembers how far it came, so each is sent
    // once. With the block at 1000 and both a tempo change and a note at 1100, the transport event
    // goes first, each at time 100.
    const auto transportUpTo = [&](std::int64_t frame) {
        for (; change != changes.end() && *change <= frame; ++change) {
            const clap_event_transport_t event =
                transportAt(*change, static_cast<std::uint32_t>(*change - position));
            add(&event, sizeof event);
        }
    };
    for (const TimedEvent* event = first; event != last; ++event) {
        transportUpTo(event->frame);
        const auto time = static_cast<std::uint32_t>(event->frame - position);
        const unsigned char status = event->status();
        const bool note = status == 0x90 || status == 0x80;
        // With the MIDI dialect each message passes as it is, controllers and pitch bend included.
        // Otherwise only note-on and note-off are translated, and other messages are left out.
        if (midiDialect_) {
            clap_event_midi_t midi{};
            midi.header = {sizeof midi, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
            std::copy(event->bytes.begin(), event->bytes.end(), midi.data);
            add(&midi, sizeof midi);
        } else if (note) {
            // A plug-in that takes only CLAP notes hears the keys; a note-on of velocity 0 is a note-off.
            const bool on = status == 0x90 && event->bytes[2] > 0;
            clap_event_note_t n{};
            n.header = {sizeof n, time, CLAP_CORE_EVENT_SPACE_ID,
                        static_cast<std::uint16_t>(on ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF), 0};
            // MIDI notes carry no identity of their own, so a note-off finds its note by channel
            // and key.
            n.note_id = -1;
            n.channel = static_cast<std::int16_t>(event->bytes[0] & 0x0F);
            n.key = static_cast<std::int16_t>(event->bytes[1]);
            // MIDI's 0 to 127 becomes CLAP's 0 to 1: 64 gives about 0.504.
            n.velocity = event->bytes[2] / 127.0;
            add(&n, sizeof n);
        }
    }
    // Sends the changes that come after the last MIDI event, or all of them when the block has no
    // MIDI.
    transportUpTo(position + frames);
    // The pointers are taken only now, when the storage has stopped growing, and stay valid
    // through the call below.
    std::vector<const clap_event_header_t*> headers;
    headers.reserve(eventOffsets_.size());
    for (const std::size_t offset : eventOffsets_) {
        headers.push_back(reinterpret_cast<const clap_event_header_t*>(eventStorage_.data() + offset));
    }
    const clap_input_events_t in{&headers, listSize, listGet};
    const clap_output_events_t out{nullptr, discard};

    clap_process_t call{};
    call.steady_time = steadyTime_;
    call.frames_count = static_cast<std::uint32_t>(frames);
    call.transport = &transport_;
    call.audio_inputs = inputBuffers_.data();
    call.audio_outputs = outputBuffers_.data();
    call.audio_inputs_count = static_cast<std::uint32_t>(inputBuffers_.size());
    call.audio_outputs_count = static_cast<std::uint32_t>(outputBuffers_.size());
    call.in_events = &in;
    call.out_events = &out;
    // Only an error ends the render. The other results, such as the wish to sleep, are not acted
    // on, and the next block is processed as usual.
    if (plugin_->process(plugin_, &call) == CLAP_PROCESS_ERROR) {
        throw RenderError("the CLAP plug-in " + description_.id + " failed to process a block at frame " +
                          std::to_string(position));
    }
    // Counts the frames processed so far, independently of `position`; stop() and start() leave it
    // running, as CLAP wants a steady time that does not go back.
    steadyTime_ += frames;
    runMainThread();
}

}  // namespace render
