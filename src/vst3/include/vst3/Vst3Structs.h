// Our own declarations of the VST 3 binary interface, part 2: the structs and constants that travel
// through the interfaces. Every struct is plain C layout with the natural alignment of x86-64 Linux and
// Win64 (the SDK's pack(16) changes nothing there); on 32-bit Windows the two note-expression events are
// packed to 4. Vst3Layout.h pins their sizes and offsets.
#pragma once

#include "vst3/Vst3Base.h"

namespace vst3 {

// ---- The factory's records (4-aligned, the same on every target) ----
struct PFactoryInfo {
    // Bit values, to be combined with `|` into `flags`.
    enum : int32 {
        kNoFlags = 0,
        kClassesDiscardable = 1,
        kLicenseCheck = 2,
        kComponentNonDiscardable = 8,
        kUnicode = 16,  // required: Unicode hosts refuse a factory without it
    };
    char8 vendor[64];
    char8 url[256];
    char8 email[128];
    int32 flags;
};

// The usual `cardinality` of a class: the host may create as many instances as it likes.
inline constexpr int32 kManyInstances = 0x7FFFFFFF;

// `cid` holds raw bytes and may contain zeros, so it is copied with a length and never as a
// string. The texts are fixed arrays that need room for their terminator: `name` takes 63
// characters.
struct PClassInfo {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
};

// Repeats the fields of PClassInfo instead of deriving from it, which keeps it a plain C record.
// Its first 116 bytes match PClassInfo.
struct PClassInfo2 {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char8 vendor[64];
    char8 version[64];
    char8 sdkVersion[64];
};

struct PClassInfoW {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    // Only the name, vendor and version texts become UTF-16 here; `category` and `subCategories`
    // stay 8-bit, so a conversion must treat the two groups differently.
    char16 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char16 vendor[64];
    char16 version[64];
    char16 sdkVersion[64];
};

// PClassInfo2.classFlags of an audio module class.
inline constexpr uint32 kDistributable = 1;
inline constexpr uint32 kSimpleModeSupported = 2;

// Hosts compare this text with `category`, so its spelling is part of the interface.
inline constexpr char kAudioModuleClass[] = "Audio Module Class";
inline constexpr char kComponentControllerClass[] = "Component Controller Class";

// ---- Enumerations (carried as int32 in the structs) ----
enum MediaTypes : int32 { kAudio = 0, kEvent = 1, kNumMediaTypes = 2 };
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
enum BusFlags : uint32 { kDefaultActive = 1, kIsControlVoltage = 2 };
enum IoModes : int32 { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
// Single bits, unlike the consecutive numbers of the enumerations above, since one
// restartComponent call can report several changes.
enum RestartFlags : int32 {
    kReloadComponent = 0x1,
    kIoChanged = 0x2,
    kParamValuesChanged = 0x4,
    kLatencyChanged = 0x8,
    kParamTitlesChanged = 0x10,
    kMidiCCAssignmentChanged = 0x20,
};
enum KnobModes : int32 { kCircularMode = 0, kRelativCircularMode = 1, kLinearMode = 2 };
enum SeekModes : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };

inline constexpr uint32 kNoTail = 0;
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFF;
// Lies above kMaxParamId, so it can stand for "no parameter" without meeting a real identifier.
inline constexpr ParamID kNoParamId = 0xFFFFFFFF;
inline constexpr ParamID kMaxParamId = 0x7FFFFFFF;
inline constexpr UnitID kRootUnitId = 0;

// ---- Speaker arrangements: bit sets, one bit a channel ----
inline constexpr SpeakerArrangement kSpeakerL = 1u << 0;
inline constexpr SpeakerArrangement kSpeakerR = 1u << 1;
// Mono has a bit of its own, 0x80000, and is not the left speaker alone. Comparing with kMono
// therefore misses a single channel given as kSpeakerL, where channelCount finds 1 for both.
inline constexpr SpeakerArrangement kSpeakerM = 1u << 19;
inline constexpr SpeakerArrangement kEmptyArrangement = 0;
inline constexpr SpeakerArrangement kMono = kSpeakerM;
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;

// The channels of an arrangement: its set bits (hosts do not all use kMono for one channel).
constexpr int32 channelCount(SpeakerArrangement arrangement) noexcept {
    int32 n = 0;
    // Each pass clears the lowest set bit, so the loop runs once for each channel. For kStereo: 3
    // & 2 = 2, then 2 & 1 = 0, which gives 2. An empty arrangement gives 0.
    for (; arrangement != 0; arrangement &= arrangement - 1) {
        ++n;
    }
    return n;
}

// ---- MIDI controller numbers that IMidiMapping maps ----
inline constexpr CtrlNumber kCtrlSustainOnOff = 64;
inline constexpr CtrlNumber kCtrlPolyModeOn = 127;
inline constexpr CtrlNumber kAfterTouch = 128;
inline constexpr CtrlNumber kPitchBend = 129;
// One more than the last number, so a table indexed by controller has 130 entries, 0 to 129.
inline constexpr CtrlNumber kCountCtrlNumber = 130;

// ---- Buses ----
struct BusInfo {
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;  // audio: channels; event bus: MIDI channels (16)
    String128 name;
    BusType busType;
    uint32 flags;
};

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};

// ---- Processing ----
struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    // The upper limit of ProcessData's `numSamples`; a block may be shorter.
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};

struct AudioBusBuffers {
    int32 numChannels;
    // Bit i marks channel i as silent: 3 means both channels of a stereo bus. The buffers must
    // still hold zeros, as a reader may ignore the flags.
    uint64 silenceFlags;
    // `symbolicSampleSize` in ProcessData tells which member is in use. Each points at
    // `numChannels` channel pointers.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

// Named only, because their definitions are in a header that includes this one, and ProcessData
// needs no more than pointers to them.
class IParameterChanges;
class IEventList;
struct ProcessContext;

struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    // Can be 0 when the host only delivers parameter changes, so those must be handled even if
    // there is no audio to render.
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    // An array of `numInputs` buses; with a count of 0 the pointer may be null and must not be
    // read.
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    // May be null, so it is tested before any field is read.
    ProcessContext* processContext;
};

struct Chord {
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

struct FrameRate {
    uint32 framesPerSecond;
    uint32 flags;
};

struct ProcessContext {
    // The "Valid" bits say which fields the host has filled; the others hold nothing to rely on. A
    // `state` of 0x402 is kPlaying with kTempoValid: `tempo` may be read, the time signature may
    // not.
    enum StatesAndFlags : uint32 {
        kPlaying = 1u << 1,
        kCycleActive = 1u << 2,
        kRecording = 1u << 3,
        kSystemTimeValid = 1u << 8,
        kProjectTimeMusicValid = 1u << 9,
        kTempoValid = 1u << 10,
        kBarPositionValid = 1u << 11,
        kCycleValid = 1u << 12,
        kTimeSigValid = 1u << 13,
        kSmpteValid = 1u << 14,
        kClockValid = 1u << 15,
        kContTimeValid = 1u << 17,
        kChordValid = 1u << 18,
    };
    uint32 state;
    SampleRate sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime;
    TSamples continousTimeSamples;
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
};

// IProcessContextRequirements bits.
enum ProcessContextNeeds : uint32 {
    // These positions differ from those in ProcessContext's `state`: tempo is bit 6 here and bit
    // 10 there, so the two sets cannot be mixed.
    kNeedSystemTime = 1u << 0,
    kNeedContinousTimeSamples = 1u << 1,
    kNeedProjectTimeMusic = 1u << 2,
    kNeedBarPositionMusic = 1u << 3,
    kNeedCycleMusic = 1u << 4,
    kNeedSamplesToNextClock = 1u << 5,
    kNeedTempo = 1u << 6,
    kNeedTimeSignature = 1u << 7,
    kNeedChord = 1u << 8,
    kNeedFrameRate = 1u << 9,
    kNeedTransportState = 1u << 10,
};

// ---- Events ----
struct NoteOnEvent {
    int16 channel;
    int16 pitch;
    float tuning;
    float velocity;  // 0 to 1
    int32 length;
    // Tells apart notes of the same pitch; -1 means that the host gives none, and channel and
    // pitch then identify the note.
    int32 noteId;
};

struct NoteOffEvent {
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};

struct DataEvent {
    uint32 size;
    uint32 type;
    const uint8* bytes;
};

struct PolyPressureEvent {
    int16 channel;
    int16 pitch;
    float pressure;
    int32 noteId;
};

#if defined(_WIN32) && !defined(_WIN64)
#pragma pack(push, 4)
#endif
// The double would otherwise align this record to 8 on 32-bit Windows. Event's union would then
// move from offset 20 to 24, and every event read from a host would be off by 4 bytes.
struct NoteExpressionValueEvent {
    NoteExpressionTypeID typeId;
    int32 noteId;
    NoteExpressionValue value;
};

struct NoteExpressionTextEvent {
    NoteExpressionTypeID typeId;
    int32 noteId;
    uint32 textLen;
    const TChar* text;
};
#if defined(_WIN32) && !defined(_WIN64)
#pragma pack(pop)
#endif

struct ChordEvent {
    int16 root;
    int16 bassNote;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};

struct ScaleEvent {
    int16 root;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};

// Four single bytes, so neither padding nor byte order matters.
struct LegacyMIDICCOutEvent {
    uint8 controlNumber;
    int8 channel;
    int8 value;
    int8 value2;
};

struct Event {
    enum EventTypes : uint16 {
        kNoteOnEvent = 0,
        kNoteOffEvent = 1,
        kDataEvent = 2,
        kPolyPressureEvent = 3,
        kNoteExpressionValueEvent = 4,
        kNoteExpressionTextEvent = 5,
        kChordEvent = 6,
        kScaleEvent = 7,
        kLegacyMIDICCOutEvent = 65535,
    };
    enum EventFlags : uint16 { kIsLive = 1 };
    int32 busIndex;
    // Position within the block in samples, from 0; an event takes effect there and not at the
    // start of the block.
    int32 sampleOffset;
    TQuarterNotes ppqPosition;
    uint16 flags;
    uint16 type;
    // `type` decides which member may be read, so it is checked first. An unknown type is skipped,
    // since nothing tells what the bytes mean.
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        NoteExpressionValueEvent noteExpressionValue;
        NoteExpressionTextEvent noteExpressionText;
        ChordEvent chord;
        ScaleEvent scale;
        LegacyMIDICCOutEvent midiCCOut;
    };
};

// ---- Parameters ----
struct ParameterInfo {
    enum ParameterFlags : int32 {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16,
    };
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // The number of steps between values, so one less than the number of values: 0 is continuous,
    // 1 a switch. With 3 steps a normalized 0.6 becomes floor(0.6 * 4) = 2, and 1.0 needs the
    // limit of 3.
    int32 stepCount;
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};

// ---- The editor's rectangle ----
struct ViewRect {
    // Edges and not a size: the width is right - left and the height bottom - top, so 10, 10, 410,
    // 310 is 400 by 300.
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
};

}  // namespace vst3
