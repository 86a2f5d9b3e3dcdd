// The VST 2 side of a host: the plug-in's entry point, the record it returns, and the host callback of
// a program that drives plug-ins without offering them any of a host's services (a benchmark, a soak
// run, a test). The render tool, which answers much more, has a callback of its own.
#pragma once

#include "host/Module.h"
#include "vst/VstAbi.h"

namespace hosting {

using VstEntry = vst::AEffect*(VST_CALL*)(vst::AudioMasterCallback);

// The interface version a host of VST 2.4 answers audioMasterVersion with.
inline constexpr vst::intptr kHostVstVersion = 2400;

// The module's entry point: "main", as VST 2 modules on Linux export it, or "VSTPluginMain", which many
// export as well, or only. Null when it has neither.
VstEntry findVstEntry(const Module& module);

// Whether what an entry point returned is a record a host can drive: one with the VST 2 magic and a
// dispatcher.
bool isVstEffect(const vst::AEffect* effect);

// Answers audioMasterVersion (which a plug-in asks in its main before it makes an instance) with
// kHostVstVersion, and every other request with 0, which a plug-in takes for "not supported". It keeps
// nothing, so any thread may call it.
vst::intptr VST_CALL quietHost(vst::AEffect* effect, vst::int32 opcode, vst::int32 index, vst::intptr value,
                               void* ptr, float opt);

}  // namespace hosting
