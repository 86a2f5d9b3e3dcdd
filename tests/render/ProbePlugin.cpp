// A VST 2 effect that records what its host tells it, for the tests of the render host: the host's
// answers to the common requests, the time information at every processing call, and how the events
// and the audio of each block arrive. It passes its two inputs through. At effClose it appends its
// record, one line per observation, to the file that RENDER_PROBE_REPORT names:
//
//   open serial=1 version=2400 rate=48000 block=512 level=4 ...
//   events 0 0          the deltaFrames of one effProcessEvents call
//   process 4800 2200 ppq=... tempo=... bar=... meter=3/4 flags=...   position, frames, time info
//   close
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vst/VstAbi.h"

namespace {

// The plug-in's own declarations of the host side of the interface, as a plug-in has them.
constexpr vst::int32 kGetTime = 7;
constexpr vst::int32 kGetSampleRate = 16;
constexpr vst::int32 kGetBlockSize = 17;
constexpr vst::int32 kGetProcessLevel = 23;
constexpr vst::int32 kGetVendorString = 32;
constexpr vst::int32 kGetProductString = 33;
constexpr vst::int32 kGetVendorVersion = 34;
constexpr vst::int32 kCanDo = 37;
constexpr vst::int32 kStartProcess = 71;
constexpr vst::int32 kStopProcess = 72;
constexpr vst::int32 kPpqPosValid = 1 << 9;
constexpr vst::int32 kTempoValid = 1 << 10;
constexpr vst::int32 kBarsValid = 1 << 11;
constexpr vst::int32 kTimeSigValid = 1 << 13;

struct TimeInfo {
    double samplePos, sampleRate, nanoSeconds, ppqPos, tempo, barStartPos, cycleStartPos, cycleEndPos;
    vst::int32 timeSigNumerator, timeSigDenominator, smpteOffset, smpteFrameRate, samplesToNextClock, flags;
};
static_assert(sizeof(TimeInfo) == 88);

struct Probe {
    vst::AEffect effect{};
    vst::AudioMasterCallback host = nullptr;
    int serial = 0;  // 1 for the first instance that main made, 2 for the next
    std::vector<std::string> lines;
    bool processing = false;
};

Probe& self(vst::AEffect* effect) { return *static_cast<Probe*>(effect->object); }

std::string format(const char* pattern, double a, double b = 0, double c = 0, double d = 0) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, a, b, c, d);
    return text;
}

vst::intptr ask(Probe& probe, vst::int32 opcode, void* ptr = nullptr) {
    return probe.host(&probe.effect, opcode, 0, 0, ptr, 0.0f);
}

std::string text(Probe& probe, vst::int32 opcode) {
    char buffer[256] = {};
    ask(probe, opcode, buffer);
    return buffer;
}

vst::intptr canDo(Probe& probe, const char* what) { return ask(probe, kCanDo, const_cast<char*>(what)); }

void recordOpen(Probe& probe) {
    probe.lines.push_back("open serial=" + std::to_string(probe.serial) +
                          " version=" + std::to_string(ask(probe, vst::audioMasterVersion)) +
                          " rate=" + std::to_string(ask(probe, kGetSampleRate)) +
                          " block=" + std::to_string(ask(probe, kGetBlockSize)) +
                          " level=" + std::to_string(ask(probe, kGetProcessLevel)) + " vendor=" +
                          text(probe, kGetVendorString) + " product=" + text(probe, kGetProductString) +
                          " vendorVersion=" + std::to_string(ask(probe, kGetVendorVersion)) +
                          " sendVstTimeInfo=" + std::to_string(canDo(probe, "sendVstTimeInfo")) +
                          " receiveVstEvents=" + std::to_string(canDo(probe, "receiveVstEvents")) +
                          " unknownThing=" + std::to_string(canDo(probe, "unknownThing")));
}

void writeReport(const Probe& probe) {
    const char* path = std::getenv("RENDER_PROBE_REPORT");
    if (path == nullptr) {
        return;
    }
    if (FILE* out = std::fopen(path, "a")) {
        for (const std::string& line : probe.lines) {
            std::fprintf(out, "%s\n", line.c_str());
        }
        std::fprintf(out, "close\n");
        std::fclose(out);
    }
}

vst::intptr VST_CALL dispatcher(vst::AEffect* effect, vst::int32 opcode, vst::int32, vst::intptr, void* ptr,
                                float) {
    Probe& probe = self(effect);
    switch (opcode) {
        case vst::effOpen: recordOpen(probe); return 0;
        case vst::effClose:
            writeReport(probe);
            delete &probe;
            return 1;
        case kStartProcess: probe.processing = true; return 0;
        case kStopProcess: probe.processing = false; return 0;
        case vst::effProcessEvents: {
            const auto* events = static_cast<const vst::VstEvents*>(ptr);
            std::string line = "events";
            for (vst::int32 i = 0; i < events->numEvents; ++i) {
                line += " " + std::to_string(events->events[i]->deltaFrames);
            }
            probe.lines.push_back(line);
            return 1;
        }
        case vst::effGetEffectName: std::strcpy(static_cast<char*>(ptr), "RenderProbe"); return 1;
        default: return 0;
    }
}

void VST_CALL processReplacing(vst::AEffect* effect, float** inputs, float** outputs, vst::int32 frames) {
    Probe& probe = self(effect);
    const auto* info = reinterpret_cast<const TimeInfo*>(probe.host(
        effect, kGetTime, 0, kPpqPosValid | kTempoValid | kBarsValid | kTimeSigValid, nullptr, 0.0f));
    std::string line = format("process %.0f %.0f", info != nullptr ? info->samplePos : -1.0, frames);
    if (info != nullptr) {
        line += format(" rate=%.0f ppq=%.9f tempo=%.6f bar=%.9f", info->sampleRate, info->ppqPos, info->tempo,
                       info->barStartPos) +
                " meter=" + std::to_string(info->timeSigNumerator) + "/" +
                std::to_string(info->timeSigDenominator) + " flags=" + std::to_string(info->flags) +
                (probe.processing ? "" : " outside-start-stop");
    }
    probe.lines.push_back(line);
    for (int channel = 0; channel < 2; ++channel) {
        std::memcpy(outputs[channel], inputs[channel], static_cast<std::size_t>(frames) * sizeof(float));
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) vst::AEffect* VST_CALL
renderProbeMain(vst::AudioMasterCallback audioMaster) __asm__("main");

extern "C" vst::AEffect* VST_CALL renderProbeMain(vst::AudioMasterCallback audioMaster) {
    static int instances = 0;
    auto* probe = new Probe;
    probe->host = audioMaster;
    probe->serial = ++instances;
    vst::AEffect& effect = probe->effect;
    effect.magic = vst::kEffectMagic;
    effect.dispatcher = &dispatcher;
    effect.processReplacing = &processReplacing;
    effect.numInputs = 2;
    effect.numOutputs = 2;
    effect.flags = vst::effFlagsCanReplacing;
    effect.ioRatio = 1.0f;
    effect.object = probe;
    effect.uniqueID = vst::fourCharCode('R', 'p', 'r', 'b');
    return &effect;
}
