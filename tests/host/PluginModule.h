// Loads the built plug-in module as a host does and keeps a record of every call the plug-in makes back
// to its host.
#pragma once

#include <string>
#include <vector>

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

using EntryPoint = vst::AEffect*(VST_CALL*)(vst::AudioMasterCallback);

// The module, opened once for the whole test program; never unloaded while instances may live.
class PluginModule {
public:
    static PluginModule& instance();
    EntryPoint entry() const { return entry_; }
    const std::string& error() const { return error_; }

private:
    PluginModule();
    void* handle_ = nullptr;
    EntryPoint entry_ = nullptr;
    std::string error_;
};

// A plug-in instance driven through its record only.
class Plugin {
public:
    explicit Plugin(vst::AudioMasterCallback callback = RecordingHost::callback);
    ~Plugin() { close(); }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    vst::AEffect* effect() const { return effect_; }
    vst::intptr dispatch(vst::int32 opcode, vst::int32 index = 0, vst::intptr value = 0, void* ptr = nullptr,
                         float opt = 0.0f) const {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }
    vst::intptr close();

    // Sends one block of MIDI messages (three bytes each) through effProcessEvents.
    vst::intptr sendMidi(const std::vector<std::vector<unsigned char>>& messages) const;

    // Runs processReplacing on one block; in1 empty means the host passes a single input buffer.
    void play(const std::vector<float>& in0, std::vector<float>& out0, std::vector<float>& out1,
              const std::vector<float>& in1 = {}) const;

    std::string text(vst::int32 opcode, vst::int32 index = 0, vst::intptr value = 0) const;

private:
    vst::AEffect* effect_ = nullptr;
};

}  // namespace hosttest
