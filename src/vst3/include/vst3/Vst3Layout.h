// The sizes, alignments and offsets of the VST 3 records as the interface fixes them, pinned at compile
// time for x86-64 Linux and Win64 (where every record has the same layout) and for 32-bit Windows. A
// declaration that drifts from the binary interface fails the build here, not in a host.
#pragma once

#include <cstddef>

#include "vst3/Vst3Interfaces.h"

namespace vst3::layout {

// Size and alignment are tested apart because a record can keep its size while its alignment
// changes, which would move it inside another record. `#T` puts the type's name into the message,
// as in "BusInfo size".
#define VST3_PIN(T, size, align)                    \
    static_assert(sizeof(T) == (size), #T " size"); \
    static_assert(alignof(T) == (align), #T " alignment")

static_assert(sizeof(TBool) == 1 && sizeof(char16) == 2 && sizeof(CtrlNumber) == 2);
static_assert(sizeof(tresult) == 4 && sizeof(ParamID) == 4 && sizeof(MediaType) == 4);
static_assert(sizeof(int64) == 8 && sizeof(SpeakerArrangement) == 8 && sizeof(ParamValue) == 8);
// An alignment of 1 lets a Uid sit at any address, as the raw identifier bytes of the interface
// do.
static_assert(sizeof(TUID) == 16 && alignof(Uid) == 1 && sizeof(Uid) == 16);
static_assert(sizeof(String128) == 256 && alignof(String128) == 2);
// Catches a data member added to the base. An added or reordered virtual method leaves the size
// alone and passes, so the slots have to be checked by eye.
static_assert(sizeof(FUnknown) == sizeof(void*), "an interface is one vtable pointer");

// The same on every target.
VST3_PIN(PFactoryInfo, 452, 4);
// 16 + 4 + 32 + 64 = 116 bytes, without padding.
VST3_PIN(PClassInfo, 116, 4);
VST3_PIN(PClassInfo2, 440, 4);
// The UTF-16 texts take twice the bytes: 16 + 4 + 32 + 128 + 4 + 128 + 3 * 128 = 696.
VST3_PIN(PClassInfoW, 696, 4);
VST3_PIN(BusInfo, 276, 4);
VST3_PIN(RoutingInfo, 12, 4);
// Three int32 make 12 bytes, and 4 of padding bring the double to offset 16.
VST3_PIN(ProcessSetup, 24, 8);
// The same with 4-byte pointers: the union then ends at 20, and the 8-byte alignment of
// `silenceFlags` rounds the size up to 24.
VST3_PIN(AudioBusBuffers, 24, 8);
VST3_PIN(ProcessContext, 112, 8);
VST3_PIN(FrameRate, 8, 4);
VST3_PIN(Chord, 4, 2);
VST3_PIN(NoteOnEvent, 20, 4);
VST3_PIN(NoteOffEvent, 16, 4);
VST3_PIN(PolyPressureEvent, 12, 4);
VST3_PIN(LegacyMIDICCOutEvent, 4, 1);
VST3_PIN(ParameterInfo, 792, 8);
VST3_PIN(ViewRect, 16, 4);

static_assert(offsetof(PFactoryInfo, flags) == 448);
static_assert(offsetof(PClassInfo2, classFlags) == 116 && offsetof(PClassInfo2, sdkVersion) == 376);
static_assert(offsetof(PClassInfoW, classFlags) == 180 && offsetof(PClassInfoW, vendor) == 312 &&
              offsetof(PClassInfoW, sdkVersion) == 568);
static_assert(offsetof(BusInfo, name) == 12 && offsetof(BusInfo, busType) == 268 &&
              offsetof(BusInfo, flags) == 272);
static_assert(offsetof(ProcessSetup, sampleRate) == 16);
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8 &&
              offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(offsetof(ProcessContext, tempo) == 72 && offsetof(ProcessContext, timeSigNumerator) == 80 &&
              offsetof(ProcessContext, chord) == 88 && offsetof(ProcessContext, frameRate) == 96 &&
              offsetof(ProcessContext, samplesToNextClock) == 104);
static_assert(offsetof(ParameterInfo, shortTitle) == 260 && offsetof(ParameterInfo, stepCount) == 772 &&
              offsetof(ParameterInfo, defaultNormalizedValue) == 776 &&
              offsetof(ParameterInfo, flags) == 788);
static_assert(offsetof(NoteOnEvent, velocity) == 8 && offsetof(NoteOnEvent, noteId) == 16);
// The header takes 4 + 4 + 8 + 2 + 2 = 20 bytes. Where the union starts after that depends on its
// alignment, so each target pins it below.
static_assert(offsetof(Event, flags) == 16 && offsetof(Event, type) == 18);

#if defined(_WIN32) && !defined(_WIN64)
// 32-bit Windows: pointers of 4 bytes, and the note-expression events packed to 4.
VST3_PIN(ProcessData, 48, 4);
VST3_PIN(DataEvent, 12, 4);
VST3_PIN(ChordEvent, 12, 4);
VST3_PIN(ScaleEvent, 12, 4);
VST3_PIN(NoteExpressionValueEvent, 16, 4);
VST3_PIN(NoteExpressionTextEvent, 16, 4);
// The union is 4-aligned here and starts at 20; its largest member, NoteOnEvent, adds 20 bytes.
VST3_PIN(Event, 40, 8);
static_assert(offsetof(Event, noteOn) == 20);
static_assert(offsetof(ProcessData, inputs) == 20 && offsetof(ProcessData, processContext) == 44);
static_assert(offsetof(NoteExpressionTextEvent, text) == 12);
#else
// x86-64 Linux and Win64.
static_assert(sizeof(void*) == 8, "32-bit Linux layouts are not part of the interface's measured facts");
// Five int32 and 4 bytes of padding, then seven pointers: 24 + 56 = 80.
VST3_PIN(ProcessData, 80, 8);
VST3_PIN(DataEvent, 16, 8);
VST3_PIN(ChordEvent, 16, 8);
VST3_PIN(ScaleEvent, 16, 8);
VST3_PIN(NoteExpressionValueEvent, 16, 8);
VST3_PIN(NoteExpressionTextEvent, 24, 8);
// The pointers align the union to 8, so it starts at 24, and the 24 bytes of
// NoteExpressionTextEvent make 48.
VST3_PIN(Event, 48, 8);
static_assert(offsetof(Event, noteOn) == 24);
static_assert(offsetof(ProcessData, inputs) == 24 && offsetof(ProcessData, outputs) == 32 &&
              offsetof(ProcessData, inputParameterChanges) == 40 &&
              offsetof(ProcessData, inputEvents) == 56 && offsetof(ProcessData, processContext) == 72);
static_assert(offsetof(NoteExpressionTextEvent, text) == 16);
#endif

#undef VST3_PIN

}  // namespace vst3::layout
