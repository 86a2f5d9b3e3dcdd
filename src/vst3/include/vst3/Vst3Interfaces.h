// Our own declarations of the VST 3 binary interface, part 3: the interfaces, each with its identifier
// and its methods in vtable order (the comment on each method gives its slot, counting FUnknown's
// three). Interface pointers passed in are borrowed for the call; pointers handed out through an
// out-parameter or a return value carry one reference, except where a method says "borrowed".
//
// IComponent::setState/getState and IEditController::setState/getState have the same signature and
// would share one override in a class that is both; here the controller's slots are named
// setControllerState/getControllerState, which the binary interface, seeing only slots, allows.
#pragma once

#include "vst3/Vst3Base.h"
#include "vst3/Vst3Structs.h"

namespace vst3 {

// Declared ahead because methods further up take or return pointers to these three before their
// definitions; a pointer or reference is all that such a signature needs.
class IBStream;
class IPlugView;
class IMessage;

// ---- The factory ----

class IPluginFactory : public FUnknown {
public:
    // Each interface declares an `iid` of its own that hides the one it inherits, so the class
    // name in front of `::iid` decides which is compared. Uid::of sets the byte order: the first
    // number here becomes 1C 81 4D 7A on Windows and 7A 4D 81 1C elsewhere.
    static constexpr Uid iid = Uid::of(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
    virtual tresult VST3_CALL getFactoryInfo(PFactoryInfo* info) = 0;           // 3
    virtual int32 VST3_CALL countClasses() = 0;                                 // 4
    // `index` runs from 0 to countClasses() - 1. The caller owns the record, and the callee fills
    // it in place.
    virtual tresult VST3_CALL getClassInfo(int32 index, PClassInfo* info) = 0;  // 5
    // `cid` and `iid` point at 16 raw identifier bytes, not at text.
    virtual tresult VST3_CALL createInstance(FIDString cid, FIDString iid, void** obj) = 0;  // 6
};

// Extends the factory by single inheritance, so slots 0 to 6 stay as they were and one vtable
// pointer can answer for the older and the newer identifier. New methods may only go at the end;
// one inserted higher up would shift every slot after it.
class IPluginFactory2 : public IPluginFactory {
public:
    static constexpr Uid iid = Uid::of(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
    virtual tresult VST3_CALL getClassInfo2(int32 index, PClassInfo2* info) = 0;  // 7
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    static constexpr Uid iid = Uid::of(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
    // Fills the record whose name, vendor and version texts are UTF-16, a different layout from
    // that of getClassInfo2. The two records cannot be exchanged by a cast.
    virtual tresult VST3_CALL getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;  // 8
    // The context is a plain FUnknown, so its other interfaces have to be asked for with
    // queryInterface. An implementation that keeps the pointer beyond the call needs a reference
    // of its own.
    virtual tresult VST3_CALL setHostContext(FUnknown* context) = 0;                    // 9
};

// ---- The component (processor side) ----

class IPluginBase : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
    // Pairs with terminate, which is the place to give back references taken here. Both come
    // before the methods of IComponent and IEditController in the vtable, so those begin at slot
    // 5.
    virtual tresult VST3_CALL initialize(FUnknown* context) = 0;  // 3
    virtual tresult VST3_CALL terminate() = 0;                    // 4
};

class IComponent : public IPluginBase {
public:
    static constexpr Uid iid = Uid::of(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
    // An out-parameter despite its look: a TUID parameter decays to `char*`, and the callee writes
    // 16 raw bytes into the caller's array. No terminator follows them.
    virtual tresult VST3_CALL getControllerClassId(TUID classId) = 0;           // 5
    virtual tresult VST3_CALL setIoMode(IoMode mode) = 0;                       // 6
    // Answers a plain count, not a result code, so 0 means no buses of that type and direction.
    // Valid indexes for getBusInfo and activateBus are those below this count.
    virtual int32 VST3_CALL getBusCount(MediaType type, BusDirection dir) = 0;  // 7
    virtual tresult VST3_CALL getBusInfo(MediaType type, BusDirection dir, int32 index,
                                         BusInfo& bus) = 0;                                   // 8
    virtual tresult VST3_CALL getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;  // 9
    virtual tresult VST3_CALL activateBus(MediaType type, BusDirection dir, int32 index,
                                          TBool state) = 0;   // 10
    virtual tresult VST3_CALL setActive(TBool state) = 0;     // 11
    virtual tresult VST3_CALL setState(IBStream* state) = 0;  // 12
    virtual tresult VST3_CALL getState(IBStream* state) = 0;  // 13
};

// Derives from FUnknown directly, not from IComponent. A class that implements both holds two
// vtable pointers and two FUnknown bases, so queryInterface must cast to the exact interface
// before it stores a `void*`, and a cast to FUnknown has to name the path it takes.
class IAudioProcessor : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
    // The arrays hold `numIns` and `numOuts` entries, one for each bus and not for each channel. A
    // stereo bus is the single value 3, from which channelCount gets 2.
    virtual tresult VST3_CALL setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                 SpeakerArrangement* outputs, int32 numOuts) = 0;  // 3
    virtual tresult VST3_CALL getBusArrangement(BusDirection dir, int32 index,
                                                SpeakerArrangement& arr) = 0;      // 4
    // Takes kSample32 (0) or kSample64 (1) and answers a result code. Yes is kResultTrue, which is
    // 0, so testing the answer as a bool turns it round.
    virtual tresult VST3_CALL canProcessSampleSize(int32 symbolicSampleSize) = 0;  // 5
    virtual uint32 VST3_CALL getLatencySamples() = 0;                              // 6
    // Gives the sample rate, the sample format and the largest block before processing begins;
    // buffers sized from `maxSamplesPerBlock` must be ready by the time process is called.
    virtual tresult VST3_CALL setupProcessing(ProcessSetup& setup) = 0;            // 7
    virtual tresult VST3_CALL setProcessing(TBool state) = 0;                      // 8
    // Runs on the audio thread. The buffers, queues and events that `data` points at belong to the
    // caller and are good for this call only, so nothing may keep a pointer to them.
    virtual tresult VST3_CALL process(ProcessData& data) = 0;                      // 9
    // Answers a number of samples, or one of the two ends of the range: kNoTail (0) or
    // kInfiniteTail (all bits set). Code that adds to the answer must deal with kInfiniteTail
    // first, or the sum wraps.
    virtual uint32 VST3_CALL getTailSamples() = 0;                                 // 10
};

class IProcessContextRequirements : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
    // The answer is a set of ProcessContextNeeds bits. Tempo and transport state together are 0x40
    // | 0x400 = 0x440.
    virtual uint32 VST3_CALL getProcessContextRequirements() = 0;  // 3
};

class IAudioPresentationLatency : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x309ECE78, 0xEB7D4FAE, 0x8B2225D9, 0x09FD08B6);
    virtual tresult VST3_CALL setAudioPresentationLatencySamples(BusDirection dir, int32 busIndex,
                                                                 uint32 latencyInSamples) = 0;  // 3
};

// ---- The edit controller ----

class IComponentHandler;

class IEditController : public IPluginBase {
public:
    static constexpr Uid iid = Uid::of(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
    virtual tresult VST3_CALL setComponentState(IBStream* state) = 0;                       // 5
    virtual tresult VST3_CALL setControllerState(IBStream* state) = 0;                      // 6
    virtual tresult VST3_CALL getControllerState(IBStream* state) = 0;                      // 7
    virtual int32 VST3_CALL getParameterCount() = 0;                                        // 8
    virtual tresult VST3_CALL getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;  // 9
    // The pointer carries no size. The interface's text here is a String128, so an implementation
    // may write at most 127 code units and a terminator.
    virtual tresult VST3_CALL getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                    char16* string) = 0;  // 10
    virtual tresult VST3_CALL getParamValueByString(ParamID id, TChar* string,
                                                    ParamValue& valueNormalized) = 0;                 // 11
    // Returns the value itself, which leaves no room for an error code; an unknown `id` still has
    // to yield some number. With a linear range of 20 to 220, a normalized 0.5 becomes 120, and
    // plainParamToNormalized takes 120 back to 0.5.
    virtual ParamValue VST3_CALL normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;  // 12
    virtual ParamValue VST3_CALL plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;       // 13
    virtual ParamValue VST3_CALL getParamNormalized(ParamID id) = 0;                                  // 14
    virtual tresult VST3_CALL setParamNormalized(ParamID id, ParamValue value) = 0;                   // 15
    // A controller that keeps the handler takes its own reference and releases the one it held
    // before. `handler` can be null, which means that there is none to call any more.
    virtual tresult VST3_CALL setComponentHandler(IComponentHandler* handler) = 0;                    // 16
    // Null means that there is no such view. `name` is text here, unlike the identifiers of
    // createInstance, and has to be compared by content and not by address.
    virtual IPlugView* VST3_CALL createView(FIDString name) = 0;                                      // 17
};

// Not derived from IEditController, although the factories do extend each other. It is a separate
// interface that must be queried for on its own, and its methods start at slot 3.
class IEditController2 : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
    virtual tresult VST3_CALL setKnobMode(KnobMode mode) = 0;     // 3
    // With a nonzero `onlyCheck` the host just asks whether there is help to show, and nothing may
    // open.
    virtual tresult VST3_CALL openHelp(TBool onlyCheck) = 0;      // 4
    virtual tresult VST3_CALL openAboutBox(TBool onlyCheck) = 0;  // 5
};

class IMidiMapping : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
    // `midiControllerNumber` runs past MIDI's 0 to 127 up to kCountCtrlNumber - 1, which takes in
    // kAfterTouch and kPitchBend. `id` has a meaning only if the result is kResultTrue.
    virtual tresult VST3_CALL getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                          CtrlNumber midiControllerNumber,
                                                          ParamID& id) = 0;  // 3
};

class IEditControllerHostEditing : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0xC1271208, 0x70594098, 0xB9DD34B3, 0x6BB0195E);
    virtual tresult VST3_CALL beginEditFromHost(ParamID paramID) = 0;  // 3
    virtual tresult VST3_CALL endEditFromHost(ParamID paramID) = 0;    // 4
};

// ---- Connection and messages ----

class IConnectionPoint : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
    // The two sides may each hold the other. If both take a reference, neither count can reach
    // zero until disconnect breaks the circle.
    virtual tresult VST3_CALL connect(IConnectionPoint* other) = 0;     // 3
    virtual tresult VST3_CALL disconnect(IConnectionPoint* other) = 0;  // 4
    virtual tresult VST3_CALL notify(IMessage* message) = 0;            // 5
};

class IAttributeList : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
    using AttrID = const char*;
    virtual tresult VST3_CALL setInt(AttrID id, int64 value) = 0;                                // 3
    virtual tresult VST3_CALL getInt(AttrID id, int64& value) = 0;                               // 4
    virtual tresult VST3_CALL setFloat(AttrID id, double value) = 0;                             // 5
    virtual tresult VST3_CALL getFloat(AttrID id, double& value) = 0;                            // 6
    virtual tresult VST3_CALL setString(AttrID id, const TChar* string) = 0;                     // 7
    // The size is in bytes, not in code units: a buffer of 128 TChar passes 256. Passing 128 would
    // offer only half of it.
    virtual tresult VST3_CALL getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;       // 8
    virtual tresult VST3_CALL setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;    // 9
    // Hands out a pointer to the bytes and not a copy. The caller must not free them, and should
    // copy what it needs beyond the life of the list.
    virtual tresult VST3_CALL getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;  // 10
};

class IMessage : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
    virtual FIDString VST3_CALL getMessageID() = 0;         // 3
    virtual void VST3_CALL setMessageID(FIDString id) = 0;  // 4
    virtual IAttributeList* VST3_CALL getAttributes() = 0;  // 5 (borrowed)
};

// ---- Streams (the host's) ----

class IBStream : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
    // A read or write may move fewer bytes than asked; the count pointers may be null.
    virtual tresult VST3_CALL read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;      // 3
    // `buffer` is not const although a write only reads from it. The count, when asked for, tells
    // how far the stream got, and a caller goes on from there.
    virtual tresult VST3_CALL write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;  // 4
    // `mode` is one of SeekModes and `pos` may be negative: seek(-4, kIBSeekEnd) on a stream of
    // 100 bytes leads to position 96.
    virtual tresult VST3_CALL seek(int64 pos, int32 mode, int64* result) = 0;                   // 5
    virtual tresult VST3_CALL tell(int64* pos) = 0;                                             // 6
};

// Separate from IBStream and optional. A stream is queried for it, and code that wants the size
// needs another way when the answer is kNoInterface.
class ISizeableStream : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x04F9549E, 0xE02F4E6E, 0x87E86A87, 0x47F4E17F);
    virtual tresult VST3_CALL getStreamSize(int64& size) = 0;  // 3
    virtual tresult VST3_CALL setStreamSize(int64 size) = 0;   // 4
};

class IStreamAttributes : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0xD6CE2FFC, 0xEFAF4B8C, 0x9E74F1BB, 0x12DA44B4);
    virtual tresult VST3_CALL getFileName(char16* name) = 0;  // 3
    virtual IAttributeList* VST3_CALL getAttributes() = 0;    // 4 (borrowed)
};

// ---- The host's callbacks (UI thread only) ----

class IComponentHandler : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
    virtual tresult VST3_CALL beginEdit(ParamID id) = 0;                                // 3
    // Belongs between a beginEdit and an endEdit for the same `id`, so that the host can record
    // one gesture. The value is the normalized one, from 0 to 1, never the plain one.
    virtual tresult VST3_CALL performEdit(ParamID id, ParamValue valueNormalized) = 0;  // 4
    virtual tresult VST3_CALL endEdit(ParamID id) = 0;                                  // 5
    // `flags` combines RestartFlags bits: new parameter values and a new latency are 0x4 | 0x8 =
    // 0xC, sent in one call.
    virtual tresult VST3_CALL restartComponent(int32 flags) = 0;                        // 6
};

class IComponentHandler2 : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
    virtual tresult VST3_CALL setDirty(TBool state) = 0;              // 3
    virtual tresult VST3_CALL requestOpenEditor(FIDString name) = 0;  // 4
    // Brackets the edits of several parameters that belong together; each startGroupEdit needs its
    // finishGroupEdit.
    virtual tresult VST3_CALL startGroupEdit() = 0;                   // 5
    virtual tresult VST3_CALL finishGroupEdit() = 0;                  // 6
};

class IComponentHandlerBusActivation : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x067D02C1, 0x5B4E274D, 0xA92D90FD, 0x6EAF7240);
    virtual tresult VST3_CALL requestBusActivation(MediaType type, BusDirection dir, int32 index,
                                                   TBool state) = 0;  // 3
};

class IHostApplication : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
    virtual tresult VST3_CALL getName(char16* name) = 0;                           // 3
    // Here both identifiers are 16-byte arrays, where the factory's createInstance has FIDString.
    // The object arrives through `obj` as the interface that `iid` asked for, and the caller must
    // release it.
    virtual tresult VST3_CALL createInstance(TUID cid, TUID iid, void** obj) = 0;  // 4
};

class IPlugInterfaceSupport : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x4FB58B9E, 0x9EAA4E0F, 0xAB361C1C, 0xCCB56FEA);
    // The parameter hides the static member of the same name; inside an override, `iid` is the
    // identifier asked about. The answer is kResultTrue (0) or kResultFalse (1).
    virtual tresult VST3_CALL isPlugInterfaceSupported(const TUID iid) = 0;  // 3
};

// ---- Per-block data (the host's) ----

class IEventList : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
    virtual int32 VST3_CALL getEventCount() = 0;                    // 3
    // The copy is shallow: for data, text, chord and scale events the pointer in `e` still leads
    // to memory that the caller of this method does not own.
    virtual tresult VST3_CALL getEvent(int32 index, Event& e) = 0;  // 4 (copies into e)
    virtual tresult VST3_CALL addEvent(Event& e) = 0;               // 5
};

class IParamValueQueue : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
    virtual ParamID VST3_CALL getParameterId() = 0;                                               // 3
    virtual int32 VST3_CALL getPointCount() = 0;                                                  // 4
    // `sampleOffset` counts from the start of the block. The value at the end of the block is that
    // of the last point, at index getPointCount() - 1, so an empty queue has to be ruled out
    // first.
    virtual tresult VST3_CALL getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;  // 5
    virtual tresult VST3_CALL addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;   // 6
};

class IParameterChanges : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
    // Counts the queues of this block, not the plug-in's parameters. IEditController has a method
    // of the same name and signature with the other meaning.
    virtual int32 VST3_CALL getParameterCount() = 0;                        // 3
    virtual IParamValueQueue* VST3_CALL getParameterData(int32 index) = 0;  // 4 (borrowed)
    // `id` travels by reference, so the call passes an address. Changing it to a plain ParamID, as
    // in the other interfaces, would compile and break every call across the binary interface.
    virtual IParamValueQueue* VST3_CALL addParameterData(const ParamID& id,
                                                         int32& index) = 0;  // 5 (borrowed)
};

// ---- The editor ----

class IPlugFrame;

class IPlugView : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
    virtual tresult VST3_CALL isPlatformTypeSupported(FIDString type) = 0;                // 3
    // `parent` is a native window handle whose kind only `type` tells, so the type has to be
    // checked before the cast.
    virtual tresult VST3_CALL attached(void* parent, FIDString type) = 0;                 // 4
    virtual tresult VST3_CALL removed() = 0;                                              // 5
    virtual tresult VST3_CALL onWheel(float distance) = 0;                                // 6
    virtual tresult VST3_CALL onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;  // 7
    virtual tresult VST3_CALL onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;    // 8
    virtual tresult VST3_CALL getSize(ViewRect* size) = 0;                                // 9
    virtual tresult VST3_CALL onSize(ViewRect* newSize) = 0;                              // 10
    virtual tresult VST3_CALL onFocus(TBool state) = 0;                                   // 11
    virtual tresult VST3_CALL setFrame(IPlugFrame* frame) = 0;                            // 12
    // Answers a result code and not a TBool: a view of fixed size returns kResultFalse, which is
    // 1.
    virtual tresult VST3_CALL canResize() = 0;                                            // 13
    // `rect` goes both ways: the host proposes a size, and the view changes the rectangle in place
    // to the nearest one it can take.
    virtual tresult VST3_CALL checkSizeConstraint(ViewRect* rect) = 0;                    // 14
};

class IPlugFrame : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
    // The host may call the view's onSize before this returns, so the caller must be ready for
    // that re-entry and hold no half-changed size.
    virtual tresult VST3_CALL resizeView(IPlugView* view, ViewRect* newSize) = 0;  // 3
};

class IPlugViewContentScaleSupport : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
    // A factor of 1 is the unscaled size; at 1.5 a view of 400 by 300 units covers 600 by 450
    // pixels.
    virtual tresult VST3_CALL setContentScaleFactor(float factor) = 0;  // 3
};

class IParameterFinder : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x0F618302, 0x215D4587, 0xA512073C, 0x77B9D383);
    virtual tresult VST3_CALL findParameter(int32 xPos, int32 yPos, ParamID& resultTag) = 0;  // 3
};

// ---- The Linux run loop: the host lends its UI thread's loop for timers and file descriptors ----

class IEventHandler : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
    // Gets the descriptor that became ready, so one handler can serve several of them.
    virtual void VST3_CALL onFDIsSet(int fd) = 0;  // 3
};

class ITimerHandler : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
    // Carries no argument, so an object registered for two timers cannot tell which one fired;
    // separate timers need separate handlers.
    virtual void VST3_CALL onTimer() = 0;  // 3
};

class IRunLoop : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
    virtual tresult VST3_CALL registerEventHandler(IEventHandler* handler, int fd) = 0;        // 3
    // Names the handler alone, without a descriptor. It must be called before the handler is
    // destroyed, or the loop would call into freed memory.
    virtual tresult VST3_CALL unregisterEventHandler(IEventHandler* handler) = 0;              // 4
    virtual tresult VST3_CALL registerTimer(ITimerHandler* handler, uint64 milliseconds) = 0;  // 5
    virtual tresult VST3_CALL unregisterTimer(ITimerHandler* handler) = 0;                     // 6
};

// ---- Others a host may ask for ----

class IUnitInfo : public FUnknown {
public:
    // The identifier alone is of use, to recognise the query. An object must not answer it with
    // this type: its vtable ends after slot 2, and a host would call the slots behind that.
    static constexpr Uid iid = Uid::of(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
    // Not offered by this plug-in; its 12 methods are not declared.
};

class IPluginCompatibility : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x4AFD4B6A, 0x35D7C240, 0xA5C31414, 0xFB7D15E6);
    virtual tresult VST3_CALL getCompatibilityJSON(IBStream* stream) = 0;  // 3
};

// A marker without methods, asked of the host context: present inside a VST 2 wrapper.
class IVst3ToVst2Wrapper : public FUnknown {
public:
    // The query's success is the whole answer. It still hands out a reference, which has to be
    // released.
    static constexpr Uid iid = Uid::of(0x29633AEC, 0x1D1C47E2, 0xBB85B97B, 0xD36EAC61);
};

// The module's entry, as a host finds it by name.
using GetFactoryProc = IPluginFactory*(VST3_CALL*)();

}  // namespace vst3
