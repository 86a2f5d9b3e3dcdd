// The parts of the VST 2 binary interface that only a host needs, beyond vst/VstAbi.h: the requests a
// plug-in makes of its host, the time information record, and the two opcodes that bracket processing.
// The instrument itself uses none of them; the render tool answers them.
#pragma once

#include <cstddef>

#include "vst/VstAbi.h"

namespace vst {

// Requests from the plug-in to the host (the host callback's opcodes), besides audioMasterVersion (1)
// and audioMasterWantMidi (6).
inline constexpr int32 audioMasterCurrentId = 2;
inline constexpr int32 audioMasterIdle = 3;
inline constexpr int32 audioMasterGetTime = 7;
inline constexpr int32 audioMasterProcessEvents = 8;
inline constexpr int32 audioMasterIOChanged = 13;
inline constexpr int32 audioMasterSizeWindow = 15;
inline constexpr int32 audioMasterGetSampleRate = 16;
inline constexpr int32 audioMasterGetBlockSize = 17;
inline constexpr int32 audioMasterGetInputLatency = 18;
inline constexpr int32 audioMasterGetOutputLatency = 19;
inline constexpr int32 audioMasterGetCurrentProcessLevel = 23;
inline constexpr int32 audioMasterGetAutomationState = 24;
inline constexpr int32 audioMasterGetVendorString = 32;
inline constexpr int32 audioMasterGetProductString = 33;
inline constexpr int32 audioMasterGetVendorVersion = 34;
inline constexpr int32 audioMasterCanDo = 37;
inline constexpr int32 audioMasterGetLanguage = 38;
inline constexpr int32 audioMasterGetDirectory = 41;
inline constexpr int32 audioMasterUpdateDisplay = 42;
inline constexpr int32 audioMasterBeginEdit = 43;
inline constexpr int32 audioMasterEndEdit = 44;

// Answers to audioMasterGetCurrentProcessLevel, audioMasterGetAutomationState, audioMasterGetLanguage.
inline constexpr intptr kVstProcessLevelOffline = 4;
inline constexpr intptr kVstAutomationOff = 1;
inline constexpr intptr kVstLangEnglish = 1;

// Requests from the host to the plug-in around the processing of a run of blocks (VST 2.3).
inline constexpr int32 effStartProcess = 71;
inline constexpr int32 effStopProcess = 72;

// VstTimeInfo::flags: the state of the transport, and which of the optional fields hold values. A
// plug-in asks with a mask of the optional fields it wants (the request's value).
inline constexpr int32 kVstTransportChanged = 1 << 0;
inline constexpr int32 kVstTransportPlaying = 1 << 1;
inline constexpr int32 kVstNanosValid = 1 << 8;
inline constexpr int32 kVstPpqPosValid = 1 << 9;
inline constexpr int32 kVstTempoValid = 1 << 10;
inline constexpr int32 kVstBarsValid = 1 << 11;
inline constexpr int32 kVstCyclePosValid = 1 << 12;
inline constexpr int32 kVstTimeSigValid = 1 << 13;
inline constexpr int32 kVstSmpteValid = 1 << 14;
inline constexpr int32 kVstClockValid = 1 << 15;

// What audioMasterGetTime returns a pointer to. samplePos and sampleRate are always valid.
struct VstTimeInfo {
    double samplePos;  // frames from the start of the timeline to the start of the current block
    double sampleRate;
    double nanoSeconds;    // system time
    double ppqPos;         // musical position in quarter notes
    double tempo;          // beats per minute
    double barStartPos;    // position of the start of the current bar, in quarter notes
    double cycleStartPos;  // loop (cycle) range, in quarter notes
    double cycleEndPos;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    int32 smpteOffset;
    int32 smpteFrameRate;
    int32 samplesToNextClock;
    int32 flags;
};

static_assert(sizeof(VstTimeInfo) == 88, "VstTimeInfo must match the plug-in's layout");
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, flags) == 84);

}  // namespace vst
