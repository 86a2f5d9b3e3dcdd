// The binary interface between a CLAP host and a plug-in module, version 1.2: the entry the module exports,
// the plug-in factory, the plug-in and host records, the process call with its audio buffers, and the
// events. Written from the published facts of the C interface: every record is a plain C struct with the
// platform's default alignment and no packing, every text is UTF-8, and every layout that crosses the
// boundary is pinned by static_asserts below (the same sizes on x86-64 Linux and 64-bit Windows).
//
// The names are the interface's own, so that a reader who knows CLAP finds each record where it expects it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace clap {

extern "C" {

struct clap_version_t {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t revision;
};

// The version this module is written against.
inline constexpr clap_version_t CLAP_VERSION = {1, 2, 2};

// A host or plug-in of major version 1 speaks this interface.
constexpr bool clap_version_is_compatible(const clap_version_t& v) noexcept { return v.major >= 1; }

// The module's one export, a data symbol named clap_entry. init is called once, with the module's path,
// before anything else; deinit once at the end.
struct clap_plugin_entry_t {
    clap_version_t clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)(void);
    const void* (*get_factory)(const char* factory_id);
};

struct clap_plugin_descriptor_t {
    clap_version_t clap_version;
    const char* id;  // reverse-domain style, unique to the plug-in
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features;  // terminated by a null entry
};

struct clap_host_t;
struct clap_process_t;

// The plug-in record. Threads, as the interface states them: init, destroy, activate, deactivate,
// get_extension and on_main_thread on the main thread; start_processing, stop_processing, reset and
// process on the audio thread, and only while activated.
struct clap_plugin_t {
    const clap_plugin_descriptor_t* desc;
    void* plugin_data;  // the plug-in's own
    bool (*init)(const clap_plugin_t* plugin);
    void (*destroy)(const clap_plugin_t* plugin);
    bool (*activate)(const clap_plugin_t* plugin, double sample_rate, std::uint32_t min_frames_count,
                     std::uint32_t max_frames_count);
    void (*deactivate)(const clap_plugin_t* plugin);
    bool (*start_processing)(const clap_plugin_t* plugin);
    void (*stop_processing)(const clap_plugin_t* plugin);
    void (*reset)(const clap_plugin_t* plugin);
    std::int32_t (*process)(const clap_plugin_t* plugin, const clap_process_t* process);
    const void* (*get_extension)(const clap_plugin_t* plugin, const char* id);
    void (*on_main_thread)(const clap_plugin_t* plugin);
};

inline constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

struct clap_plugin_factory_t {
    std::uint32_t (*get_plugin_count)(const clap_plugin_factory_t* factory);
    const clap_plugin_descriptor_t* (*get_plugin_descriptor)(const clap_plugin_factory_t* factory,
                                                             std::uint32_t index);
    const clap_plugin_t* (*create_plugin)(const clap_plugin_factory_t* factory, const clap_host_t* host,
                                          const char* plugin_id);
};

// The host record. request_callback is safe from any thread: the host then calls the plug-in's
// on_main_thread on its main thread.
struct clap_host_t {
    clap_version_t clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void* (*get_extension)(const clap_host_t* host, const char* extension_id);
    void (*request_restart)(const clap_host_t* host);
    void (*request_process)(const clap_host_t* host);
    void (*request_callback)(const clap_host_t* host);
};

// ---- Events ----

inline constexpr std::uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

// Every event starts with this header; size is the whole event's size in bytes, time its frame in the
// block. The events of a block come sorted by time.
struct clap_event_header_t {
    std::uint32_t size;
    std::uint32_t time;
    std::uint16_t space_id;
    std::uint16_t type;
    std::uint32_t flags;
};

enum : std::uint16_t {
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

struct clap_event_note_t {
    clap_event_header_t header;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double velocity;  // 0 to 1
};

struct clap_event_midi_t {
    clap_event_header_t header;
    std::uint16_t port_index;
    std::uint8_t data[3];
};

struct clap_event_param_value_t {
    clap_event_header_t header;
    std::uint32_t param_id;
    void* cookie;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double value;
};

// A gesture is the span in which the user holds a control: the plug-in that edits its own parameter sends
// begin, the values, end, so that the host records the automation as one move.
struct clap_event_param_gesture_t {
    clap_event_header_t header;
    std::uint32_t param_id;
};

struct clap_input_events_t {
    void* ctx;
    std::uint32_t (*size)(const clap_input_events_t* list);
    const clap_event_header_t* (*get)(const clap_input_events_t* list, std::uint32_t index);
};

struct clap_output_events_t {
    void* ctx;
    bool (*try_push)(const clap_output_events_t* list, const clap_event_header_t* event);
};

// ---- Processing ----

struct clap_event_transport_t;  // passed through, never read

struct clap_audio_buffer_t {
    float** data32;
    double** data64;
    std::uint32_t channel_count;
    std::uint32_t latency;
    std::uint64_t constant_mask;
};

struct clap_process_t {
    std::int64_t steady_time;
    std::uint32_t frames_count;
    const clap_event_transport_t* transport;
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    std::uint32_t audio_inputs_count;
    std::uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
};

enum : std::int32_t {
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};

}  // extern "C"

// The layouts both sides must agree on, for the 64-bit targets this interface is built for.
static_assert(sizeof(void*) == 8, "the CLAP plug-in is built for 64-bit targets only");
static_assert(sizeof(clap_plugin_entry_t) == 40);
static_assert(sizeof(clap_plugin_descriptor_t) == 88);
static_assert(sizeof(clap_plugin_t) == 96);
static_assert(sizeof(clap_host_t) == 88);
static_assert(sizeof(clap_process_t) == 64);
static_assert(sizeof(clap_audio_buffer_t) == 32);
static_assert(sizeof(clap_event_header_t) == 16);
static_assert(sizeof(clap_event_note_t) == 40 && offsetof(clap_event_note_t, velocity) == 32);
static_assert(sizeof(clap_event_midi_t) == 24);
static_assert(sizeof(clap_event_param_value_t) == 56 && offsetof(clap_event_param_value_t, cookie) == 24 &&
              offsetof(clap_event_param_value_t, value) == 48);
static_assert(sizeof(clap_event_param_gesture_t) == 20 &&
              offsetof(clap_event_param_gesture_t, param_id) == 16);
static_assert(sizeof(clap_input_events_t) == 24 && sizeof(clap_output_events_t) == 16);

}  // namespace clap
