// The extensions of the CLAP interface that the plug-in offers (audio ports, note ports, parameters, state)
// and the host extensions it asks for (state, to say that there is something to save; parameters, to say
// that a load changed the values). Each is a record of functions that get_extension hands out by its id.
// Layouts are pinned by static_asserts below.
#pragma once

#include <cstdint>

#include "clap/ClapAbi.h"

namespace clap {

extern "C" {

inline constexpr std::uint32_t CLAP_NAME_SIZE = 256;
inline constexpr std::uint32_t CLAP_PATH_SIZE = 1024;
inline constexpr std::uint32_t CLAP_INVALID_ID = UINT32_MAX;

// ---- Audio ports (main thread) ----

inline constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
inline constexpr char CLAP_PORT_MONO[] = "mono";
inline constexpr char CLAP_PORT_STEREO[] = "stereo";
inline constexpr std::uint32_t CLAP_AUDIO_PORT_IS_MAIN = 1 << 0;

struct clap_audio_port_info_t {
    std::uint32_t id;
    char name[CLAP_NAME_SIZE];
    std::uint32_t flags;
    std::uint32_t channel_count;
    const char* port_type;
    std::uint32_t in_place_pair;  // CLAP_INVALID_ID: none
};

struct clap_plugin_audio_ports_t {
    std::uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    bool (*get)(const clap_plugin_t* plugin, std::uint32_t index, bool is_input,
                clap_audio_port_info_t* info);
};

// ---- Note ports (main thread) ----

inline constexpr char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";

enum : std::uint32_t {
    CLAP_NOTE_DIALECT_CLAP = 1 << 0,
    CLAP_NOTE_DIALECT_MIDI = 1 << 1,
    CLAP_NOTE_DIALECT_MIDI_MPE = 1 << 2,
    CLAP_NOTE_DIALECT_MIDI2 = 1 << 3,
};

struct clap_note_port_info_t {
    std::uint32_t id;
    std::uint32_t supported_dialects;
    std::uint32_t preferred_dialect;
    char name[CLAP_NAME_SIZE];
};

struct clap_plugin_note_ports_t {
    std::uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    bool (*get)(const clap_plugin_t* plugin, std::uint32_t index, bool is_input, clap_note_port_info_t* info);
};

// ---- Parameters ----
// count, get_info, get_value, value_to_text and text_to_value on the main thread; flush on the audio
// thread while activated, on the main thread otherwise, never during process.

inline constexpr char CLAP_EXT_PARAMS[] = "clap.params";
inline constexpr std::uint32_t CLAP_PARAM_IS_AUTOMATABLE = 1 << 5;

struct clap_param_info_t {
    std::uint32_t id;
    std::uint32_t flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
};

struct clap_plugin_params_t {
    std::uint32_t (*count)(const clap_plugin_t* plugin);
    bool (*get_info)(const clap_plugin_t* plugin, std::uint32_t param_index, clap_param_info_t* param_info);
    bool (*get_value)(const clap_plugin_t* plugin, std::uint32_t param_id, double* out_value);
    bool (*value_to_text)(const clap_plugin_t* plugin, std::uint32_t param_id, double value, char* out_buffer,
                          std::uint32_t out_buffer_capacity);
    bool (*text_to_value)(const clap_plugin_t* plugin, std::uint32_t param_id, const char* param_value_text,
                          double* out_value);
    void (*flush)(const clap_plugin_t* plugin, const clap_input_events_t* in,
                  const clap_output_events_t* out);
};

// The host's side: rescan tells it to read values (or more) again.
inline constexpr std::uint32_t CLAP_PARAM_RESCAN_VALUES = 1 << 0;

struct clap_host_params_t {
    void (*rescan)(const clap_host_t* host, std::uint32_t flags);
    void (*clear)(const clap_host_t* host, std::uint32_t param_id, std::uint32_t flags);
    void (*request_flush)(const clap_host_t* host);
};

// ---- State (main thread) ----
// Streams may move fewer bytes than asked; they answer the count moved, 0 at the end of an input stream
// and a negative number on an error.

inline constexpr char CLAP_EXT_STATE[] = "clap.state";

struct clap_istream_t {
    void* ctx;
    std::int64_t (*read)(const clap_istream_t* stream, void* buffer, std::uint64_t size);
};

struct clap_ostream_t {
    void* ctx;
    std::int64_t (*write)(const clap_ostream_t* stream, const void* buffer, std::uint64_t size);
};

struct clap_plugin_state_t {
    bool (*save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
    bool (*load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
};

// The host's side: mark_dirty says that the state has changed since it was last saved or loaded.
struct clap_host_state_t {
    void (*mark_dirty)(const clap_host_t* host);
};

}  // extern "C"

static_assert(sizeof(clap_audio_port_info_t) == 288);
static_assert(sizeof(clap_note_port_info_t) == 268);
static_assert(sizeof(clap_param_info_t) == 1320);
static_assert(sizeof(clap_plugin_params_t) == 48 && sizeof(clap_host_params_t) == 24);
static_assert(sizeof(clap_istream_t) == 16 && sizeof(clap_ostream_t) == 16);

}  // namespace clap
