// The built plug-in module as a host loads it, instances of it driven through their records only, and a
// host callback that keeps a record of every call the plug-in makes back to its host.
#pragma once

#include <vector>

#include "support/Instance.h"
#include "support/LoadedModule.h"
#include "vst/VstAbi.h"

namespace hosttest {

struct HostCall {
    vst::AEffect* effect;
    vst::int32 opcode;
    vst::int32 index;
    vst::intptr value;
    void* ptr;
    float opt;
};

// The host callback of these tests: records each call and answers audioMasterVersion with versionAnswer.
class RecordingHost {
public:
    static vst::intptr VST_CALL callback(vst::AEffect* effect, vst::int32 opcode, vst::int32 index,
                                         vst::intptr value, void* ptr, float opt);
    static std::vector<HostCall> calls;
    static vst::intptr versionAnswer;
    static void reset() {
        calls.clear();
        versionAnswer = 2400;
    }
};

using EntryPoint = harness::EntryPoint;

// The module, opened once for the whole test program; never unloaded while instances may live.
using PluginModule = harness::LoadedModule;

// An instance of the built module (see harness::Instance for what it offers). Throws std::runtime_error
// when the module cannot be loaded or main gives no instance.
class Plugin : public harness::Instance {
public:
    explicit Plugin(vst::AudioMasterCallback callback = RecordingHost::callback)
        : Instance(harness::moduleEntry(), callback) {}
};

}  // namespace hosttest
