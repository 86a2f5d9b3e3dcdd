/*
 * Opens the built plug-in module through the platform's loader and drives instances of it through
 * their effect record, as a host would. The module is loaded on first use and its entry point
 * looked up once; a failure is kept as text, which the constructor of an instance turns into an
 * exception. Calls the plug-in makes to its host land in one static list shared by all instances
 * using that callback.
 */
#include "PluginModule.h"

#include <cstddef>
#include <cstring>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace hosttest {

std::vector<HostCall> RecordingHost::calls;
vst::intptr RecordingHost::versionAnswer = 2400;

vst::intptr VST_CALL RecordingHost::callback(vst::AEffect* effect, vst::int32 opcode, vst::int32 index,
                                             vst::intptr value, void* ptr, float opt) {
    calls.push_back({effect, opcode, index, value, ptr, opt});
    return opcode == vst::audioMasterVersion ? versionAnswer : 0;
}

PluginModule& PluginModule::instance() {
    static PluginModule module;
    return module;
}

PluginModule::PluginModule() {
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(VORNELIO_MODULE_PATH);
    handle_ = module;
    if (module == nullptr) {
        error_ = "LoadLibrary failed for " VORNELIO_MODULE_PATH;
        return;
    }
    entry_ = reinterpret_cast<EntryPoint>(reinterpret_cast<void*>(GetProcAddress(module, "main")));
#else
    // RTLD_NOW makes an unresolved symbol fail here rather than at a later call, and RTLD_LOCAL
    // keeps the module's main out of the program's global lookups.
    handle_ = dlopen(VORNELIO_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        error_ = dlerror();
        return;
    }
    entry_ = reinterpret_cast<EntryPoint>(dlsym(handle_, "main"));
#endif
    if (entry_ == nullptr) {
        error_ = "the module has no export named main";
    }
}

Plugin::Plugin(vst::AudioMasterCallback callback) {
    EntryPoint entry = PluginModule::instance().entry();
    if (entry == nullptr) {
        throw std::runtime_error(PluginModule::instance().error());
    }
    effect_ = entry(callback);
    if (effect_ == nullptr) {
        throw std::runtime_error("main returned no instance");
    }
}

vst::intptr Plugin::close() {
    if (effect_ == nullptr) {
        return 0;
    }
    const vst::intptr answer = dispatch(vst::effClose);
    // A second close finds null and returns 0 without dispatching again; play must not follow, as
    // it dereferences the pointer unchecked.
    effect_ = nullptr;
    return answer;
}

vst::intptr Plugin::sendMidi(const std::vector<std::vector<unsigned char>>& messages) const {
    // Sized up front so that the addresses stored in the slots stay valid, and zeroed, so a
    // two-byte message leaves its third byte 0.
    std::vector<vst::VstMidiEvent> events(messages.size());
    std::vector<unsigned char> block(sizeof(vst::VstEvents) + messages.size() * sizeof(vst::VstEvent*));
    auto* header = reinterpret_cast<vst::VstEvents*>(block.data());
    header->numEvents = static_cast<vst::int32>(messages.size());
    // The record declares room for two pointers; the host's array really holds numEvents of them.
    auto** slots = reinterpret_cast<vst::VstEvent**>(block.data() + offsetof(vst::VstEvents, events));
    for (std::size_t i = 0; i < messages.size(); ++i) {
        vst::VstMidiEvent& e = events[i];
        e.type = vst::kVstMidiType;
        e.byteSize = sizeof(vst::VstMidiEvent);
        // Each message gets its own frame: the third one lands at frame 2.
        e.deltaFrames = static_cast<vst::int32>(i);
        for (std::size_t b = 0; b < 3 && b < messages[i].size(); ++b) {
            e.midiData[b] = static_cast<char>(messages[i][b]);
        }
        slots[i] = reinterpret_cast<vst::VstEvent*>(&e);
    }
    return dispatch(vst::effProcessEvents, 0, 0, header);
}

void Plugin::play(const std::vector<float>& in0, std::vector<float>& out0, std::vector<float>& out1,
                  const std::vector<float>& in1) const {
    // Prefilled so that samples the plug-in leaves unwritten show up as -7; in1 needs at least as
    // many samples as in0.
    out0.assign(in0.size(), -7.0f);
    out1.assign(in0.size(), -7.0f);
    float* inputs[2] = {const_cast<float*>(in0.data()), const_cast<float*>(in1.data())};
    float* outputs[2] = {out0.data(), out1.data()};
    effect_->processReplacing(effect_, inputs, outputs, static_cast<vst::int32>(in0.size()));
}

std::string Plugin::text(vst::int32 opcode, vst::int32 index, vst::intptr value) const {
    char buffer[256];
    // An opcode that writes nothing gives an empty string.
    std::memset(buffer, 0, sizeof(buffer));
    dispatch(opcode, index, value, buffer);
    return buffer;
}

}  // namespace hosttest
