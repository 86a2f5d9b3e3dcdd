/*
 * Stores every call made to the host callback in one static list shared by the whole program, and
 * answers 0 except to the version request.
 */
#include "support/RecordingHost.h"

namespace harness {

std::vector<HostCall> RecordingHost::calls;
vst::intptr RecordingHost::versionAnswer = 2400;

vst::intptr VST_CALL RecordingHost::callback(vst::AEffect* effect, vst::int32 opcode, vst::int32 index,
                                             vst::intptr value, void* ptr, float opt) {
    calls.push_back({effect, opcode, index, value, ptr, opt});
    return opcode == vst::audioMasterVersion ? versionAnswer : 0;
}

}  // namespace harness
