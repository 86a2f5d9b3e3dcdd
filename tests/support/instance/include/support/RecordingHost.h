// A host callback that keeps a record of every call the plug-in makes back to its host. The record is the
// test program's, for the calls of its test's thread.
#pragma once

#include <vector>

#include "vst/VstAbi.h"

namespace harness {

struct HostCall {
    vst::AEffect* effect;
    vst::int32 opcode;
    vst::int32 index;
    vst::intptr value;
    void* ptr;
    float opt;
};

// Records each call and answers audioMasterVersion with versionAnswer, everything else with 0.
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

}  // namespace harness
