// The binary interface between a VST 2 host and a plug-in: the records that cross the boundary, the
// opcodes of both directions and the constants the host and the plug-in agree on. Written from the
// published facts of the interface; every layout is pinned by static_asserts below.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define VST_CALL __cdecl
#else
#define VST_CALL
#endif

namespace vst {

using int32 = std::int32_t;
using intptr = std::intptr_t;

struct AEffect;

using AudioMasterCallback = intptr(VST_CALL*)(AEffect* effect, int32 opcode, int32 index, intptr value,
                                              void* ptr, float opt);
using DispatcherProc = intptr(VST_CALL*)(AEffect* effect, int32 opcode, int32 index, intptr value, void* ptr,
                                         float opt);
using ProcessProc = void(VST_CALL*)(AEffect* effect, float** inputs, float** outputs, int32 sampleFrames);
using ProcessDoubleProc = void(VST_CALL*)(AEffect* effect, double** inputs, double** outputs,
                                          int32 sampleFrames);
using SetParameterProc = void(VST_CALL*)(AEffect* effect, int32 index, float value);
using GetParameterProc = float(VST_CALL*)(AEffect* effect, int32 index);

// Four-character codes carry the first character in the most significant byte.
constexpr int32 fourCharCode(char a, char b, char c, char d) {
    return static_cast<int32>((static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
                              (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
                              (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
                              static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}

inline constexpr int32 kEffectMagic = fourCharCode('V', 's', 't', 'P');

struct AEffect {
    int32 magic;
    DispatcherProc dispatcher;
    ProcessProc process;
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    int32 numPrograms;
    int32 numParams;
    int32 numInputs;
    int32 numOutputs;
    int32 flags;
    intptr resvd1;
    intptr resvd2;
    int32 initialDelay;
    int32 realQualities;
    int32 offQualities;
    float ioRatio;
    void* object;
    void* user;
    int32 uniqueID;
    int32 version;
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;  // stays null: the instrument works in single precision
    char future[56];
};

static_assert(sizeof(void*) == 8 ? sizeof(AEffect) == 192 : sizeof(AEffect) == 144,
              "AEffect must match the host's layout");
static_assert(offsetof(AEffect, processReplacing) == (sizeof(void*) == 8 ? 120 : 80));

// AEffect::flags
inline constexpr int32 effFlagsHasEditor = 1 << 0;
inline constexpr int32 effFlagsCanReplacing = 1 << 4;
inline constexpr int32 effFlagsProgramChunks = 1 << 5;
inline constexpr int32 effFlagsIsSynth = 1 << 8;

// Requests from the host to the plug-in (the dispatcher's opcodes).
enum Opcode : int32 {
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effGetVu = 9,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditSleep = 21,
    effIdentify = 22,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetNumProgramCategories = 28,
    effGetProgramNameIndexed = 29,
    effCopyProgram = 30,
    effConnectInput = 31,
    effConnectOutput = 32,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effGetCurrentPosition = 36,
    effSetSpeakerArrangement = 42,
    effSetBlockSizeAndSampleRate = 43,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetErrorText = 46,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effGetParameterProperties = 56,
    effKeysRequired = 57,
    effGetVstVersion = 58,
};

// Requests from the plug-in to the host (the host callback's opcodes).
inline constexpr int32 audioMasterAutomate = 0;
inline constexpr int32 audioMasterVersion = 1;
inline constexpr int32 audioMasterWantMidi = 6;

inline constexpr int32 kPlugCategUnknown = 0;
inline constexpr int32 kPlugCategSynth = 2;
inline constexpr int32 kEffectIdentify = fourCharCode('N', 'v', 'E', 'f');

// Text sizes the host's buffers are guaranteed to hold, terminator included.
inline constexpr std::size_t kVstMaxProgNameLen = 24;
inline constexpr std::size_t kVstMaxParamStrLen = 9;
inline constexpr std::size_t kVstMaxLabelLen = 64;
inline constexpr std::size_t kVstMaxShortLabelLen = 8;
inline constexpr std::size_t kVstMaxNameLen = 64;

struct VstEvent {
    int32 type;
    int32 byteSize;
    int32 deltaFrames;
    int32 flags;
    char data[16];
};

inline constexpr int32 kVstMidiType = 1;

struct VstMidiEvent {
    int32 type;
    int32 byteSize;
    int32 deltaFrames;
    int32 flags;
    int32 noteLength;
    int32 noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, midiData) == 24);

struct VstEvents {
    int32 numEvents;
    intptr reserved;
    VstEvent* events[2];  // really numEvents entries; the host allocates as many as it sends
};

static_assert(offsetof(VstEvents, events) == sizeof(intptr) * 2);

inline constexpr int32 kVstPinIsActive = 1 << 0;
inline constexpr int32 kVstPinIsStereo = 1 << 1;

struct VstPinProperties {
    char label[kVstMaxLabelLen];
    int32 flags;
    int32 arrangementType;
    char shortLabel[kVstMaxShortLabelLen];
    char future[48];
};

static_assert(sizeof(VstPinProperties) == 128);

}  // namespace vst
