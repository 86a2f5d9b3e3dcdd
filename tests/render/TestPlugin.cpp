// A small VST 2 effect that exists only to test the render host. It passes its input through with a
// gain, adds a mark to the output at the exact frame of every MIDI event it receives, and aborts the
// process when the host breaks the calling order, so a faulty host fails its tests loudly.
//
//   output 0 = gain * input 0               + markLevel * key/128      at each event's frame
//   output 1 = gain * (input 1 or input 0)  + markLevel * value/128    at each event's frame
//
//   output k >= 2 = gain * input 0 * (k + 1) / 8, in the variant with six outputs
//
// Input 1 is read only after the host connects it with effConnectInput. Programs 0 to 3 set the gain to
// 1, 0.75, 0.5 and 0.25. Build variants: RENDER_TEST_MAIN_RETURNS_NULL (main refuses), RENDER_TEST_BAD_MAGIC
// (the record is not a VST 2 effect), RENDER_TEST_MONO_OUTPUT (one output only), RENDER_TEST_SIX_OUTPUTS,
// RENDER_TEST_SLOW (a millisecond a block, so that a render lasts long enough to be interrupted) and
// RENDER_TEST_CRASH_IN_MAIN (main aborts the process, as a broken module may).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vst/VstAbi.h"

namespace {

constexpr vst::int32 kNumPrograms = 4;
constexpr vst::int32 kNumParams = 2;
constexpr vst::intptr kExpectedHostVersion = 2400;
#if defined(RENDER_TEST_MONO_OUTPUT)
constexpr vst::int32 kNumOutputs = 1;
#elif defined(RENDER_TEST_SIX_OUTPUTS)
constexpr vst::int32 kNumOutputs = 6;
#else
constexpr vst::int32 kNumOutputs = 2;
#endif

struct TestPlugin {
    vst::AEffect effect{};
    bool opened = false;
    bool resumed = false;
    bool secondInput = false;
    float sampleRate = 0.0f;
    vst::int32 blockSize = 0;
    vst::int32 program = 0;
    float gain = 1.0f;
    float markLevel = 1.0f;
    std::vector<vst::VstMidiEvent> pending;  // the events of the coming block
};

TestPlugin& self(vst::AEffect* effect) { return *static_cast<TestPlugin*>(effect->object); }

// The host broke its side of the interface.
[[noreturn]] void fault() { std::abort(); }

void copyText(void* ptr, const char* text) { std::strcpy(static_cast<char*>(ptr), text); }

vst::intptr VST_CALL dispatcher(vst::AEffect* effect, vst::int32 opcode, vst::int32 index, vst::intptr value,
                                void* ptr, float opt) {
    TestPlugin& plugin = self(effect);
    switch (opcode) {
        case vst::effOpen: plugin.opened = true; return 0;
        case vst::effClose:
            if (plugin.resumed) {
                fault();
            }
            delete &plugin;
            return 1;
        case vst::effSetProgram:
            if (value >= 0 && value < kNumPrograms) {
                plugin.program = static_cast<vst::int32>(value);
                plugin.gain = 1.0f - 0.25f * static_cast<float>(value);
            }
            return 0;
        case vst::effGetProgram: return plugin.program;
        case vst::effGetParamName: copyText(ptr, index == 0 ? "Out Gain" : "Mark Level"); return 0;
        case vst::effGetParamLabel: copyText(ptr, ""); return 0;
        case vst::effGetParamDisplay: copyText(ptr, index == 0 ? "gain" : "level"); return 0;
        case vst::effGetProgramNameIndexed: copyText(ptr, "Test"); return 1;
        case vst::effSetSampleRate: plugin.sampleRate = opt; return 0;
        case vst::effSetBlockSize: plugin.blockSize = static_cast<vst::int32>(value); return 0;
        case vst::effConnectInput:
            if (index == 1) {
                plugin.secondInput = value != 0;
            }
            return 1;
        case vst::effMainsChanged:
            if (value != 0 && (!plugin.opened || plugin.sampleRate <= 0.0f || plugin.blockSize <= 0)) {
                fault();
            }
            plugin.resumed = value != 0;
            return 0;
        case vst::effProcessEvents: {
            if (!plugin.resumed) {
                fault();
            }
            const auto* events = static_cast<const vst::VstEvents*>(ptr);
            for (vst::int32 i = 0; i < events->numEvents; ++i) {
                const vst::VstEvent* event = events->events[i];
                if (event->type != vst::kVstMidiType || event->byteSize != sizeof(vst::VstMidiEvent) ||
                    event->deltaFrames < 0 || event->deltaFrames >= plugin.blockSize) {
                    fault();
                }
                plugin.pending.push_back(*reinterpret_cast<const vst::VstMidiEvent*>(event));
            }
            return 1;
        }
        case vst::effGetEffectName: copyText(ptr, "RenderTestPlugin"); return 1;
        case vst::effGetOutputProperties: {
            if (index < 0 || index >= kNumOutputs) {
                return 0;
            }
            auto* properties = static_cast<vst::VstPinProperties*>(ptr);
            std::snprintf(properties->label, sizeof properties->label, "Out %d", index + 1);
            properties->flags = vst::kVstPinIsActive;
            return 1;
        }
        case vst::effGetVstVersion: return 2400;
        default: return 0;
    }
}

void VST_CALL processReplacing(vst::AEffect* effect, float** inputs, float** outputs, vst::int32 frames) {
    TestPlugin& plugin = self(effect);
    if (!plugin.resumed || frames < 1 || frames > plugin.blockSize) {
        fault();
    }
    const float* second = plugin.secondInput ? inputs[1] : inputs[0];
    for (vst::int32 i = 0; i < frames; ++i) {
        outputs[0][i] = plugin.gain * inputs[0][i];
        if (kNumOutputs > 1) {
            outputs[1][i] = plugin.gain * second[i];
        }
        for (vst::int32 k = 2; k < kNumOutputs; ++k) {
            outputs[k][i] = plugin.gain * inputs[0][i] * static_cast<float>(k + 1) / 8.0f;
        }
    }
    for (const vst::VstMidiEvent& event : plugin.pending) {
        if (event.deltaFrames >= frames) {
            fault();
        }
        outputs[0][event.deltaFrames] += plugin.markLevel * static_cast<float>(event.midiData[1]) / 128.0f;
        if (kNumOutputs > 1) {
            outputs[1][event.deltaFrames] +=
                plugin.markLevel * static_cast<float>(event.midiData[2]) / 128.0f;
        }
    }
    plugin.pending.clear();
#ifdef RENDER_TEST_SLOW
    ::usleep(1000);
#endif
}

void VST_CALL setParameter(vst::AEffect* effect, vst::int32 index, float value) {
    (index == 0 ? self(effect).gain : self(effect).markLevel) = value;
}

float VST_CALL getParameter(vst::AEffect* effect, vst::int32 index) {
    return index == 0 ? self(effect).gain : self(effect).markLevel;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) vst::AEffect* VST_CALL
renderTestPluginMain(vst::AudioMasterCallback audioMaster) __asm__("main");

extern "C" vst::AEffect* VST_CALL renderTestPluginMain(vst::AudioMasterCallback audioMaster) {
#ifdef RENDER_TEST_CRASH_IN_MAIN
    std::abort();
#endif
#ifdef RENDER_TEST_MAIN_RETURNS_NULL
    constexpr bool kRefuse = true;
#else
    constexpr bool kRefuse = false;
#endif
    if (kRefuse || audioMaster == nullptr ||
        audioMaster(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) != kExpectedHostVersion) {
        return nullptr;
    }
#ifdef RENDER_TEST_BAD_MAGIC
    // A host refuses this record without closing it, so it is not allocated.
    static TestPlugin refused;
    TestPlugin* plugin = &refused;
    const vst::int32 magic = vst::fourCharCode('N', 'o', 'p', 'e');
#else
    auto* plugin = new TestPlugin;
    const vst::int32 magic = vst::kEffectMagic;
#endif
    vst::AEffect& effect = plugin->effect;
    effect.magic = magic;
    effect.dispatcher = &dispatcher;
    effect.setParameter = &setParameter;
    effect.getParameter = &getParameter;
    effect.processReplacing = &processReplacing;
    effect.numPrograms = kNumPrograms;
    effect.numParams = kNumParams;
    effect.numInputs = 1;
    effect.numOutputs = kNumOutputs;
    effect.flags = vst::effFlagsCanReplacing;
    effect.ioRatio = 1.0f;
    effect.object = plugin;
    effect.uniqueID = vst::fourCharCode('R', 't', 's', 't');
    effect.version = 1;
    return &effect;
}
