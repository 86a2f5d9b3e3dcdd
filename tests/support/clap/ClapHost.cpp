/*
 * Plays the host's side of the CLAP interface for the tests: it loads the built module once, gives
 * each instance a host record whose callbacks count what the plug-in asks for, and wraps the
 * process, flush, parameter and state calls. The callbacks receive plain C pointers and find their
 * C++ object again through host_data or a ctx field, so those objects must not move while the
 * plug-in can reach them. An instance is created and initialised by its constructor, has to be
 * activated before it plays, and is deactivated before it is destroyed. A request for a
 * main-thread callback waits in the host until runMainThread serves it.
 */
#include "support/ClapHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "host/Module.h"
#include "loop/Realtime.h"

namespace claptest {

using namespace clap;

// ---- The module ----

ClapModule& ClapModule::instance() {
    // Built at the first call and shared from then on, so the entry point's init runs once per
    // test program however many instances are made.
    static ClapModule module;
    return module;
}

// Throws nothing: a step that fails leaves its reason in error_ and ends the set-up. ClapInstance
// turns a null factory into an exception carrying that text.
ClapModule::ClapModule() : path_(VORNELIO_CLAP_MODULE_PATH) {
    hosting::Module module(path_);
    if (!module.isOpen()) {
        error_ = module.failureText();
        return;
    }
    // The local Module object ends with this constructor, while entry_ and factory_ go on pointing
    // into the library, so the library has to stay loaded.
    module.keepLoaded();
    entry_ = static_cast<const clap_plugin_entry_t*>(module.symbol("clap_entry"));
    if (entry_ == nullptr) {
        error_ = "the module has no export named clap_entry";
        return;
    }
    // CLAP allows get_factory only after init has succeeded.
    if (!entry_->init(path_.c_str())) {
        error_ = "clap_entry.init failed";
        return;
    }
    factory_ = static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (factory_ == nullptr) {
        error_ = "the module has no plug-in factory";
    }
}

// ---- The host ----

namespace {

// Relies on host_data holding the TestHost, as the TestHost constructor sets it.
TestHost& hostOf(const clap_host_t* host) { return *static_cast<TestHost*>(host->host_data); }

void markDirty(const clap_host_t* host) { ++hostOf(host).dirtyMarks; }
constexpr clap_host_state_t kHostState = {markDirty};

void rescan(const clap_host_t* host, std::uint32_t flags) {
    // The flags are a bit set: a rescan that asks for values among other things counts, one
    // without the values bit leaves the count alone.
    if ((flags & CLAP_PARAM_RESCAN_VALUES) != 0) {
        ++hostOf(host).valueRescans;
    }
}
void clearParam(const clap_host_t*, std::uint32_t, std::uint32_t) {}
void requestFlush(const clap_host_t* host) { ++hostOf(host).flushRequests; }
constexpr clap_host_params_t kHostParams = {rescan, clearParam, requestFlush};

const void* hostExtension(const clap_host_t* host, const char* id) {
    // With offersExtensions off even state and params are refused, which shows the plug-in a host
    // with no extensions at all.
    if (!hostOf(host).offersExtensions) {
        return nullptr;
    }
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) {
        return &kHostState;
    }
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) {
        return &kHostParams;
    }
    // Asked only for ids other than state and params, so a test can add extensions here but not
    // replace those two.
    return hostOf(host).moreExtensions ? hostOf(host).moreExtensions(id) : nullptr;
}
void requestRestart(const clap_host_t*) {}
void requestProcess(const clap_host_t* host) { ++hostOf(host).processRequests; }
void requestCallback(const clap_host_t* host) {
    ++hostOf(host).callbackRequests;
    // The count keeps every request, the flag only that one is waiting: three requests before the
    // next runMainThread lead to a single on_main_thread call.
    hostOf(host).callbackPending.store(true);
}

}  // namespace

TestHost::TestHost()
    : host_{CLAP_VERSION, this,          "vornelio tests", "Vornelio",     "",
            "1",          hostExtension, requestRestart,   requestProcess, requestCallback} {}

// ---- Events ----

namespace {

std::uint32_t listSize(const clap_input_events_t* list) {
    return static_cast<std::uint32_t>(static_cast<const EventList*>(list->ctx)->size());
}

}  // namespace

// Appends a byte copy of the record, whose own header is left as given, so its size field may
// differ from the size passed here. At least a whole header is copied, so the record must have
// that many readable bytes even when a smaller size is passed.
EventList& EventList::raw(const void* record, std::uint32_t size) {
    // Rounds up to whole 8-byte words so that the next record starts aligned: 20 bytes take (20 +
    // 7) / 8 = 3 words, and the next record begins at byte 24.
    const std::size_t words = (std::max<std::uint32_t>(size, sizeof(clap_event_header_t)) + 7) / 8;
    // Kept as an offset, not a pointer, because the resize below may move the storage.
    offsets_.push_back(storage_.size() * 8);
    storage_.resize(storage_.size() + words, 0);
    std::memcpy(reinterpret_cast<std::uint8_t*>(storage_.data()) + offsets_.back(), record,
                std::max<std::uint32_t>(size, sizeof(clap_event_header_t)));
    return *this;
}

clap_event_note_t noteEvent(std::uint32_t time, std::int16_t key, double velocity, std::int16_t channel,
                            std::uint16_t type) {
    clap_event_note_t e{};
    e.header = {sizeof(e), time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
    // In CLAP, -1 stands for a note without an id of its own.
    e.note_id = -1;
    e.port_index = 0;
    e.channel = channel;
    e.key = key;
    e.velocity = velocity;
    return e;
}

clap_event_midi_t midiEvent(std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    clap_event_midi_t e{};
    e.header = {sizeof(e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    e.data[0] = status;
    e.data[1] = data1;
    e.data[2] = data2;
    return e;
}

clap_event_param_value_t paramEvent(std::uint32_t time, std::uint32_t id, double value) {
    clap_event_param_value_t e{};
    e.header = {sizeof(e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = id;
    // The four -1 values are CLAP's wildcards: the value addresses the parameter as a whole, not
    // one note, port, channel or key.
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    return e;
}

EventList& EventList::note(std::uint32_t time, std::int16_t key, double velocity, std::int16_t channel,
                           std::uint16_t type) {
    const clap_event_note_t e = noteEvent(time, key, velocity, channel, type);
    return raw(&e, e.header.size);
}

EventList& EventList::midi(std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    const clap_event_midi_t e = midiEvent(time, status, data1, data2);
    return raw(&e, e.header.size);
}

EventList& EventList::param(std::uint32_t time, std::uint32_t id, double value) {
    const clap_event_param_value_t e = paramEvent(time, id, value);
    return raw(&e, e.header.size);
}

const clap_input_events_t* EventList::list() const {
    // Set at each call, so a copied EventList hands out its own events. The returned record lives
    // inside this object, and event pointers got through it are good only until another event is
    // added.
    list_.ctx = const_cast<EventList*>(this);
    list_.size = listSize;
    list_.get = [](const clap_input_events_t* list, std::uint32_t index) -> const clap_event_header_t* {
        const auto* self = static_cast<const EventList*>(list->ctx);
        if (index >= self->offsets_.size()) {
            return nullptr;
        }
        return reinterpret_cast<const clap_event_header_t*>(
            reinterpret_cast<const std::uint8_t*>(self->storage_.data()) + self->offsets_[index]);
    };
    return &list_;
}

// ---- The instance ----

namespace {

// A null from the plug-in passes through unchanged; the caller has to check it.
template <typename T>
const T* extension(const clap_plugin_t* plugin, const char* id) {
    return static_cast<const T*>(plugin->get_extension(plugin, id));
}

// A block in the real-time context: in a build with the real-time sanitizer, whatever this call reaches
// inside the plug-in may not allocate, free, lock or call the system.
std::int32_t processRealtime(const clap_plugin_t* plugin,
                             const clap_process_t* process) VORNELIO_NONBLOCKING {
    return plugin->process(plugin, process);
}

// Copies the event, header included, because the plug-in's record need not outlive this call.
// Copies pile up in outputEvents over successive blocks and flushes until a test clears them.
bool keepOutput(const clap_output_events_t* list, const clap_event_header_t* event) {
    auto* kept = static_cast<std::vector<std::vector<std::uint8_t>>*>(list->ctx);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(event);
    kept->emplace_back(bytes, bytes + event->size);
    return true;
}

}  // namespace

// The host must outlive the instance: the plug-in keeps the host record, and runMainThread reads
// the host's pending flag.
ClapInstance::ClapInstance(TestHost& host, const char* id) : host_(host) {
    const clap_plugin_factory_t* factory = ClapModule::instance().factory();
    if (factory == nullptr) {
        throw std::runtime_error(ClapModule::instance().error());
    }
    plugin_ = factory->create_plugin(factory, host.host(), id);
    if (plugin_ == nullptr) {
        throw std::runtime_error(std::string("create_plugin gave no instance of ") + id);
    }
    if (!plugin_->init(plugin_)) {
        throw std::runtime_error("init failed");
    }
    audioPorts_ = extension<clap_plugin_audio_ports_t>(plugin_, CLAP_EXT_AUDIO_PORTS);
    notePorts_ = extension<clap_plugin_note_ports_t>(plugin_, CLAP_EXT_NOTE_PORTS);
    params_ = extension<clap_plugin_params_t>(plugin_, CLAP_EXT_PARAMS);
    state_ = extension<clap_plugin_state_t>(plugin_, CLAP_EXT_STATE);
    // All four are required here because later calls, such as flush and save, use these pointers
    // without a check.
    if (audioPorts_ == nullptr || notePorts_ == nullptr || params_ == nullptr || state_ == nullptr) {
        throw std::runtime_error("an extension is missing");
    }
}

ClapInstance::~ClapInstance() {
    // CLAP requires a plug-in to be inactive when it is destroyed.
    deactivate();
    plugin_->destroy(plugin_);
}

bool ClapInstance::activate(double sampleRate, std::uint32_t maxFrames) {
    // Processing is started only if activation succeeded; active_ is true only when both did.
    active_ = plugin_->activate(plugin_, sampleRate, 1, maxFrames) && plugin_->start_processing(plugin_);
    return active_;
}

void ClapInstance::deactivate() {
    // Makes a repeated call harmless, so a test may deactivate and the destructor may do so again.
    // The two steps undo activate in reverse order.
    if (active_) {
        plugin_->stop_processing(plugin_);
        plugin_->deactivate(plugin_);
        active_ = false;
    }
}

// Runs one block. The inputs form a single port with one channel per vector, and each vector must
// hold at least `frames` samples, since only the pointers are passed on.
Output ClapInstance::play(const std::vector<std::vector<float>>& inputs, std::uint32_t frames,
                          const EventList& events, bool realtime, bool withOutputs) {
    Output out;
    // A value chosen to stand out: frames the plug-in leaves unwritten still read -7, as does the
    // whole result when withOutputs is false.
    out.left.assign(frames, -7.0f);
    out.right.assign(frames, -7.0f);
    std::vector<float*> in;
    for (const std::vector<float>& channel : inputs) {
        in.push_back(const_cast<float*>(channel.data()));
    }
    float* outs[2] = {out.left.data(), out.right.data()};
    clap_audio_buffer_t input{in.data(), nullptr, static_cast<std::uint32_t>(in.size()), 0, 0};
    clap_audio_buffer_t output{outs, nullptr, 2, 0, 0};
    const clap_output_events_t outEvents{&outputEvents, keepOutput};
    clap_process_t process{};
    // CLAP's value for a host that has no steady sample clock.
    process.steady_time = -1;
    process.frames_count = frames;
    process.audio_inputs = inputs.empty() ? nullptr : &input;
    process.audio_inputs_count = inputs.empty() ? 0 : 1;
    process.audio_outputs = withOutputs ? &output : nullptr;
    process.audio_outputs_count = withOutputs ? 1 : 0;
    process.in_events = events.list();
    process.out_events = &outEvents;
    const std::int32_t status =
        realtime ? processRealtime(plugin_, &process) : plugin_->process(plugin_, &process);
    // A different status is recorded as a test failure, but the output is still returned and the
    // test goes on.
    EXPECT_EQ(status, CLAP_PROCESS_CONTINUE);
    return out;
}

void ClapInstance::runMainThread() {
    // The flag is cleared before the call, so a request made from within on_main_thread stays
    // pending for the next runMainThread.
    if (host_.callbackPending.exchange(false)) {
        plugin_->on_main_thread(plugin_);
    }
}

void ClapInstance::flush(const EventList& events) {
    const clap_output_events_t outEvents{&outputEvents, keepOutput};
    params_->flush(plugin_, events.list(), &outEvents);
}

double ClapInstance::value(std::uint32_t id) const {
    // Returned when get_value fails without writing; the failed expectation names the parameter's
    // id.
    double v = -1.0;
    EXPECT_TRUE(params_->get_value(plugin_, id, &v)) << id;
    return v;
}

std::string ClapInstance::text(std::uint32_t id, double value, std::uint32_t capacity) const {
    // Filled with 'x' so that a missing terminator shows in the text, and never empty, so that
    // data() is valid even for capacity 0. With capacity 4, "abc" and its terminator give "abc",
    // while four characters without one give all four.
    std::vector<char> buffer(std::max<std::uint32_t>(capacity, 1), 'x');
    if (!params_->value_to_text(plugin_, id, value, buffer.data(), capacity)) {
        return "(refused)";
    }
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

bool ClapInstance::save(std::vector<std::uint8_t>& bytes, std::size_t chunk) const {
    MemoryOStream out(chunk);
    const bool saved = state_->save(plugin_, &out.stream);
    // Replaced even when save fails, so a test can look at what was written up to then.
    bytes = std::move(out.bytes);
    return saved;
}

bool ClapInstance::load(const std::vector<std::uint8_t>& bytes, std::size_t chunk) const {
    MemoryIStream in(bytes, chunk);
    return state_->load(plugin_, &in.stream);
}

// ---- Streams ----

MemoryOStream::MemoryOStream(std::size_t chunk, std::size_t failAt) : chunk(chunk), failAt(failAt) {
    stream.ctx = this;
    stream.write = [](const clap_ostream_t* s, const void* buffer, std::uint64_t size) -> std::int64_t {
        auto* self = static_cast<MemoryOStream*>(s->ctx);
        if (self->bytes.size() >= self->failAt) {
            return -1;
        }
        // Writes stop exactly at failAt. With failAt 10 and chunk 4, requests for 16 bytes store
        // 4, 4 and 2 bytes, and the next returns -1. A chunk of 0 sets no limit per call.
        std::size_t n = std::min(static_cast<std::size_t>(size), self->failAt - self->bytes.size());
        if (self->chunk != 0) {
            n = std::min(n, self->chunk);
        }
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        self->bytes.insert(self->bytes.end(), p, p + n);
        return static_cast<std::int64_t>(n);
    };
}

MemoryIStream::MemoryIStream(const std::vector<std::uint8_t>& bytes, std::size_t chunk, std::size_t failAt,
                             bool overclaims)
    : bytes(bytes), chunk(chunk), failAt(failAt), overclaims(overclaims) {
    stream.ctx = this;
    stream.read = [](const clap_istream_t* s, void* buffer, std::uint64_t size) -> std::int64_t {
        auto* self = static_cast<MemoryIStream*>(s->ctx);
        // Tested only before a read, which may then run past failAt: with failAt 10, chunk 4 and
        // 20 bytes, three reads reach position 12 and the fourth returns -1.
        if (self->position >= self->failAt) {
            return -1;
        }
        // At the end of the bytes this is 0, which a CLAP stream returns for end of data.
        std::size_t n = std::min(static_cast<std::size_t>(size), self->bytes.size() - self->position);
        if (self->chunk != 0) {
            n = std::min(n, self->chunk);
        }
        if (n > 0) {
            std::memcpy(buffer, self->bytes.data() + self->position, n);
            self->position += n;
        }
        // An overclaiming stream reports one byte more than was asked for, though only n were
        // copied: asked for 8 with chunk 4, it delivers 4 and returns 9. The end of data is still
        // reported as 0.
        return static_cast<std::int64_t>(self->overclaims && n > 0 ? size + 1 : n);
    };
}

}  // namespace claptest
