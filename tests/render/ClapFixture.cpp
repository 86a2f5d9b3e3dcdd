// A CLAP module of two test plug-ins for the render tool, written against our own CLAP declarations:
// "pass-through" copies its mono input to both outputs; "transport" writes what the host's transport
// says into its outputs, the meter's numerator / 100 on the first and the tempo / 1000 on the second
// (0 where the transport does not say), from the process call's transport and from each transport
// event at its frame, so that a test reads tempo and meter from the rendered file.
#include <cstring>

#include "clap/ClapAbi.h"
#include "clap/ClapExtensions.h"

namespace {

using namespace clap;

// Builds a loadable module whose exported entry leads a host to two plug-ins. The host asks
// clap_entry for the factory, the factory lists the two descriptors, and create() makes an
// instance that keeps the address of its descriptor. That address is the only difference between
// instances: both share the port layout and one process(), which picks its behaviour from it.
// Nothing is remembered from one process call to the next.
constexpr const char* kFeatures[] = {"audio-effect", nullptr};
constexpr clap_plugin_descriptor_t kPassThrough = {CLAP_VERSION,
                                                   "org.vornelio.test.pass-through",
                                                   "Render Test Pass-Through",
                                                   "Vornelio Tests",
                                                   "",
                                                   "",
                                                   "",
                                                   "1.0",
                                                   "",
                                                   kFeatures};
// The factory, create() and isTransport() all refer to this one object by address, so it must not
// be copied into an instance.
constexpr clap_plugin_descriptor_t kTransport = {CLAP_VERSION,
                                                 "org.vornelio.test.transport",
                                                 "Render Test Transport",
                                                 "Vornelio Tests",
                                                 "",
                                                 "",
                                                 "",
                                                 "1.0",
                                                 "",
                                                 kFeatures};

std::uint32_t portCount(const clap_plugin_t*, bool) { return 1; }

// Both plug-ins have one port each way, mono in and stereo out. process() indexes its buffers by
// this layout without checking, so the two must change together. An index other than 0 returns
// false and leaves info untouched.
bool portInfo(const clap_plugin_t*, std::uint32_t index, bool input, clap_audio_port_info_t* info) {
    if (index != 0) {
        return false;
    }
    *info = {};
    info->id = 0;
    std::strcpy(info->name, input ? "in" : "out");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = input ? 1 : 2;
    info->port_type = input ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
    // The port names no partner for in-place processing, so the host is not invited to use one
    // buffer for input and output.
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}

constexpr clap_plugin_audio_ports_t kAudioPorts = {portCount, portInfo};

// Compares addresses, not id strings; that works because create() stores the address of one of the
// two constants above.
bool isTransport(const clap_plugin_t* plugin) { return plugin->desc == &kTransport; }

// The meter / 100 and the tempo / 1000 that a transport tells; 0 for what it does not say.
void read(const clap_event_transport_t* transport, float& meter, float& tempo) {
    // Without a transport the caller's values stay as they were, which at the start of a block
    // means 0.
    if (transport == nullptr) {
        return;
    }
    // A meter of 3/4 gives 0.03. The denominator is not used, so 3/8 gives the same.
    meter = (transport->flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) != 0 ? transport->tsig_num / 100.0f : 0.0f;
    // A tempo of 120 gives 0.12. A transport without the flag sets 0 instead of keeping the
    // earlier tempo.
    tempo = (transport->flags & CLAP_TRANSPORT_HAS_TEMPO) != 0 ? static_cast<float>(transport->tempo / 1000.0)
                                                               : 0.0f;
}

std::int32_t process(const clap_plugin_t* plugin, const clap_process_t* process) {
    float* left = process->audio_outputs[0].data32[0];
    float* right = process->audio_outputs[0].data32[1];
    const float* in = process->audio_inputs[0].data32[0];
    if (!isTransport(plugin)) {
        for (std::uint32_t i = 0; i < process->frames_count; ++i) {
            left[i] = in[i];
            right[i] = in[i];
        }
        return CLAP_PROCESS_CONTINUE;
    }
    // The block's transport, then each transport event from its frame on.
    float meter = 0.0f;
    // Both values start at 0 in every block, so a tempo from an earlier block does not carry over:
    // the host has to state it again.
    float tempo = 0.0f;
    read(process->transport, meter, tempo);
    const clap_input_events_t* events = process->in_events;
    const std::uint32_t count = events->size(events);
    // Moves forward only, across frames, so each event is handled once. This relies on the host's
    // list being sorted by time, as CLAP requires.
    std::uint32_t next = 0;
    for (std::uint32_t i = 0; i < process->frames_count; ++i) {
        // With <=, an event at frame 0 already replaces the block's transport for the first
        // sample, and of several at one frame the last wins. A tempo event at frame 10 leaves
        // frames 0 to 9 on the old value.
        for (; next < count && events->get(events, next)->time <= i; ++next) {
            const clap_event_header_t* event = events->get(events, next);
            // Event types are numbered within their space, so the type means something only once
            // the space is known to be the core one.
            if (event->space_id == CLAP_CORE_EVENT_SPACE_ID && event->type == CLAP_EVENT_TRANSPORT) {
                read(reinterpret_cast<const clap_event_transport_t*>(event), meter, tempo);
            }
        }
        left[i] = meter;
        right[i] = tempo;
    }
    return CLAP_PROCESS_CONTINUE;
}

const void* pluginExtension(const clap_plugin_t*, const char* id) {
    return std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0 ? &kAudioPorts : nullptr;
}

const clap_plugin_t* create(const clap_plugin_factory_t*, const clap_host_t*, const char* id) {
    const clap_plugin_descriptor_t* descriptor = std::strcmp(id, kPassThrough.id) == 0 ? &kPassThrough
                                                 : std::strcmp(id, kTransport.id) == 0 ? &kTransport
                                                                                       : nullptr;
    if (descriptor == nullptr) {
        return nullptr;
    }
    // The braces zero the fields not set below. The instance belongs to the host until it calls
    // destroy, which deletes it.
    auto* plugin = new clap_plugin_t{};
    plugin->desc = descriptor;
    plugin->init = [](const clap_plugin_t*) { return true; };
    plugin->destroy = [](const clap_plugin_t* p) { delete p; };
    plugin->activate = [](const clap_plugin_t*, double, std::uint32_t, std::uint32_t) { return true; };
    plugin->deactivate = [](const clap_plugin_t*) {};
    plugin->start_processing = [](const clap_plugin_t*) { return true; };
    plugin->stop_processing = [](const clap_plugin_t*) {};
    plugin->reset = [](const clap_plugin_t*) {};
    plugin->process = process;
    plugin->get_extension = pluginExtension;
    plugin->on_main_thread = [](const clap_plugin_t*) {};
    return plugin;
}

// The count, the index lookup below and the ids compared in create() must agree; a third plug-in
// needs a change in all three.
constexpr clap_plugin_factory_t kFactory = {
    [](const clap_plugin_factory_t*) -> std::uint32_t { return 2; },
    [](const clap_plugin_factory_t*, std::uint32_t index) -> const clap_plugin_descriptor_t* {
        return index == 0 ? &kPassThrough : index == 1 ? &kTransport : nullptr;
    },
    create};

}  // namespace

// The host looks this symbol up by name, so it needs C linkage and default visibility even if the
// module is built with hidden symbols.
extern "C" __attribute__((visibility("default"))) const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION, [](const char*) { return true; }, [] {},
    [](const char* id) -> const void* {
        return std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr;
    }};
