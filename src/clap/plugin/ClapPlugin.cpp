/*
 * Connects CLAP's C function tables to ClapInstrument. The factory matches a plug-in id to a
 * descriptor and its input channels, creates the instance and gives the host the record inside it;
 * the host's later calls come in through that record or through the extension tables
 * getExtension() returns. self() finds the instance again from the record, and the callbacks then
 * forward to its methods. The tables and descriptors are constants shared by the instances, so
 * what differs between instances lives behind plugin_data.
 */
#include "ClapPlugin.h"

#include <cstring>

#include "ClapGui.h"
#include "ClapInstrument.h"

namespace vornelio {

namespace {

using namespace clap;

// Null for a null record, which is why the callbacks test the result before they use it. A record
// that has been destroyed is not detected.
ClapInstrument* self(const clap_plugin_t* plugin) { return ClapInstrument::from(plugin); }

// ---- Extensions ----

std::uint32_t audioPortsCount(const clap_plugin_t* p, bool isInput) {
    return self(p) != nullptr ? self(p)->audioPortCount(isInput) : 0;
}
bool audioPortsGet(const clap_plugin_t* p, std::uint32_t index, bool isInput, clap_audio_port_info_t* info) {
    return self(p) != nullptr && self(p)->audioPortInfo(index, isInput, info);
}
// The host gets this table's address and calls through it later, so it has to be a constant that
// outlives the call, not a local. The entries are positional and must keep the order of the CLAP
// struct.
constexpr clap_plugin_audio_ports_t kAudioPorts = {audioPortsCount, audioPortsGet};

std::uint32_t notePortsCount(const clap_plugin_t* p, bool isInput) {
    return self(p) != nullptr ? self(p)->notePortCount(isInput) : 0;
}
bool notePortsGet(const clap_plugin_t* p, std::uint32_t index, bool isInput, clap_note_port_info_t* info) {
    return self(p) != nullptr && self(p)->notePortInfo(index, isInput, info);
}
constexpr clap_plugin_note_ports_t kNotePorts = {notePortsCount, notePortsGet};

// Needs no instance: the set of parameters is fixed, and indices 0 to kNumParams - 1 are also the
// parameter ids.
std::uint32_t paramsCount(const clap_plugin_t*) { return kNumParams; }
bool paramsGetInfo(const clap_plugin_t* p, std::uint32_t index, clap_param_info_t* info) {
    return self(p) != nullptr && self(p)->parameterInfo(index, info);
}
bool paramsGetValue(const clap_plugin_t* p, std::uint32_t id, double* value) {
    return self(p) != nullptr && self(p)->parameterValue(id, value);
}
bool paramsValueToText(const clap_plugin_t* p, std::uint32_t id, double value, char* text,
                       std::uint32_t capacity) {
    return self(p) != nullptr && self(p)->valueToText(id, value, text, capacity);
}
bool paramsTextToValue(const clap_plugin_t* p, std::uint32_t id, const char* text, double* value) {
    return self(p) != nullptr && self(p)->textToValue(id, text, value);
}
void paramsFlush(const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) {
    if (self(p) != nullptr) {
        self(p)->flush(in, out);
    }
}
constexpr clap_plugin_params_t kParams = {paramsCount,       paramsGetInfo,     paramsGetValue,
                                          paramsValueToText, paramsTextToValue, paramsFlush};

bool stateSave(const clap_plugin_t* p, const clap_ostream_t* stream) {
    return self(p) != nullptr && self(p)->save(stream);
}
bool stateLoad(const clap_plugin_t* p, const clap_istream_t* stream) {
    return self(p) != nullptr && self(p)->load(stream);
}
constexpr clap_plugin_state_t kState = {stateSave, stateLoad};

// ---- The plug-in record ----

bool init(const clap_plugin_t* p) { return self(p) != nullptr && self(p)->init(); }
// The record is a member of the instance, so p itself is gone after this. A null p deletes a null
// pointer, which does nothing.
void destroy(const clap_plugin_t* p) { delete self(p); }
// The block lengths mean nothing to the instrument: it keeps nothing sized by them.
bool activate(const clap_plugin_t* p, double sampleRate, std::uint32_t, std::uint32_t) {
    return self(p) != nullptr && self(p)->activate(sampleRate);
}
void deactivate(const clap_plugin_t* p) {
    if (self(p) != nullptr) {
        self(p)->deactivate();
    }
}
// Starting, stopping and resetting leave the loop, its position and the pedal as they are.
bool startProcessing(const clap_plugin_t* p) {
    // The flag tells the editor's side whether blocks are coming to carry its edits or whether it
    // has to ask the host for a flush.
    if (self(p) != nullptr) {
        self(p)->setProcessing(true);
    }
    return true;
}
void stopProcessing(const clap_plugin_t* p) {
    if (self(p) != nullptr) {
        self(p)->setProcessing(false);
    }
}
void reset(const clap_plugin_t*) {}
std::int32_t process(const clap_plugin_t* p, const clap_process_t* process) {
    return self(p) != nullptr ? self(p)->process(process) : CLAP_PROCESS_CONTINUE;
}
const void* getExtension(const clap_plugin_t* p, const char* id) {
    if (id == nullptr) {
        return nullptr;
    }
    // These four tables are returned without looking at the instance, so a host gets them even
    // before init. The editor's extensions further down depend on the instance.
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) {
        return &kAudioPorts;
    }
    if (std::strcmp(id, CLAP_EXT_NOTE_PORTS) == 0) {
        return &kNotePorts;
    }
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) {
        return &kParams;
    }
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) {
        return &kState;
    }
    // The editor only where this build has a window for the platform and the host what it needs.
    ClapGui* gui = self(p) != nullptr ? self(p)->gui() : nullptr;
    // gui() is null until init has run, and stays null if its memory could not be had. The plug-in
    // then works without an editor, since the host is simply told that there is no such extension.
    if (gui == nullptr || !gui->offered()) {
        return nullptr;
    }
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) {
        return ClapGui::guiExtension();
    }
    // The timer and descriptor extensions serve only a window that runs on the host's loop. On
    // Win32 the window paces itself, so the host is not offered callbacks that would do nothing.
    if (!ClapGuiWindow::platform().usesHostLoop) {
        return nullptr;
    }
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) {
        return ClapGui::timerExtension();
    }
    if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) {
        return ClapGui::fdExtension();
    }
    return nullptr;
}
void onMainThread(const clap_plugin_t* p) {
    if (self(p) != nullptr) {
        self(p)->onMainThread();
    }
}

// ---- The factory ----

constexpr const char* kMonoFeatures[] = {"audio-effect", "delay", "mono", nullptr};
// The closing null marks the end of the list for the host, as the array's length is not passed
// along.
constexpr const char* kStereoFeatures[] = {"audio-effect", "delay", "stereo", nullptr};

// An audio effect that takes notes rather than an instrument: hosts give instruments no audio input, and
// the looper must hear its input.
constexpr clap_plugin_descriptor_t kDescriptors[] = {
    {CLAP_VERSION, "org.vornelio.VornelioVSTi", "VornelioVSTi", "Vornelio", "", "", "", VORNELIO_VERSION,
     "Feedback loop instrument: the sustain pedal overdubs the mono input into a loop that MIDI keys "
     "rearrange",
     kMonoFeatures},
    {CLAP_VERSION, "org.vornelio.VornelioVSTi.stereo", "VornelioVSTi Stereo", "Vornelio", "", "", "",
     VORNELIO_VERSION,
     "Feedback loop instrument: the sustain pedal overdubs the stereo input into a loop that MIDI keys "
     "rearrange",
     kStereoFeatures},
};
constexpr std::uint32_t kVariantCount = sizeof(kDescriptors) / sizeof(kDescriptors[0]);
// Paired with kDescriptors by index: the mono descriptor gets 1, the stereo one 2. A descriptor
// added without a channel count here would still compile and get 0 channels.
constexpr std::int32_t kInputChannels[kVariantCount] = {1, 2};

std::uint32_t factoryCount(const clap_plugin_factory_t*) { return kVariantCount; }

const clap_plugin_descriptor_t* factoryDescriptor(const clap_plugin_factory_t*, std::uint32_t index) {
    // Valid indices are 0 and 1; an index of 2 or more gives null instead of reading past the
    // array.
    return index < kVariantCount ? &kDescriptors[index] : nullptr;
}

const clap_plugin_t* factoryCreate(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
    // The version is checked before an instance exists, so an incompatible host is turned away
    // before its other fields are used.
    if (host == nullptr || id == nullptr || !clap_version_is_compatible(host->clap_version)) {
        return nullptr;
    }
    for (std::uint32_t i = 0; i < kVariantCount; ++i) {
        if (std::strcmp(id, kDescriptors[i].id) == 0) {
            // The variant is a temporary, but the instance keeps only its channel count and the
            // descriptor's address, which points into the constant array. From here on the host
            // owns the instance through its record and frees it with destroy.
            ClapInstrument* instrument = ClapInstrument::create(host, {&kDescriptors[i], kInputChannels[i]});
            return instrument != nullptr ? instrument->record() : nullptr;
        }
    }
    return nullptr;
}

constexpr clap_plugin_factory_t kFactory = {factoryCount, factoryDescriptor, factoryCreate};

}  // namespace

clap_plugin_t pluginRecord(const clap_plugin_descriptor_t* descriptor, void* instance) noexcept {
    // Filled by position, so the order must follow the fields of clap_plugin_t. The instance must
    // be passed as a ClapInstrument pointer, because ClapInstrument::from() casts plugin_data
    // straight back to that type.
    return {descriptor,      instance,       init,  destroy, activate,     deactivate,
            startProcessing, stopProcessing, reset, process, getExtension, onMainThread};
}

const clap_plugin_factory_t* pluginFactory() noexcept { return &kFactory; }

}  // namespace vornelio
