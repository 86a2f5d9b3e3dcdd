// A host session played from a fuzzer's bytes: dispatcher requests with any opcode, index, value and
// text, event blocks with any MIDI bytes and broken entries, audio blocks of any size with or without
// inputs, parameter changes, and closing and reopening the instance. Every answer is checked against the
// dispatcher table and a model of the program bank, every buffer the instrument writes against the bytes
// it may write, and, where the loop state can be seen, the loop's invariants after every step, that
// playback moves on by exactly the block's elements and that the loop has the length that controller 127
// and the keys give it.
//
// Each input's work is kept small, so that the fuzzer runs over a thousand of them a second: the session
// starts from a short loop most of the time, and caps the frames played, the elements that rewrites and
// new loops write, and the instances made.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "FuzzInput.h"
#include "LoopInvariants.h"
#include "LoopShape.h"
#include "loop/LoopEngine.h"
#include "programs/ProgramBank.h"
#include "programs/ValueText.h"
#include "support/Instance.h"
#include "vst/MidiEventList.h"
#include "vst/VstAbi.h"

namespace fuzz {

// What the instrument asked of its host since the counters were last cleared.
struct HostLog {
    vst::AEffect* effect = nullptr;
    int versionCalls = 0;
    int wantMidiCalls = 0;
    int otherCalls = 0;
    bool wrongArguments = false;
};
inline HostLog hostLog;

inline vst::intptr VST_CALL fuzzHost(vst::AEffect* effect, vst::int32 opcode, vst::int32 index,
                                     vst::intptr value, void* ptr, float opt) {
    if (opcode == vst::audioMasterVersion) {
        ++hostLog.versionCalls;
        hostLog.wrongArguments |=
            effect != nullptr || index != 0 || value != 0 || ptr != nullptr || opt != 0.0f;
        return 2400;
    }
    if (opcode == vst::audioMasterWantMidi) {
        ++hostLog.wantMidiCalls;
        hostLog.wrongArguments |=
            effect != hostLog.effect || index != 0 || value != 1 || ptr != nullptr || opt != 0.0f;
        return 1;
    }
    ++hostLog.otherCalls;
    return 0;
}

class HostSession {
public:
    static constexpr int kMaxSteps = 400;
    // Per input, so that an input costs the fuzzer under a millisecond. A block that would play past
    // kMaxFrames plays none. An event that would make rewrites and new loops write more than kMaxWritten
    // elements goes as an event of another type, with one exception: the first new loop past the limit
    // goes as it is, so that controller 127 reaches every length and repeat and mirror their limits, and
    // it leaves nothing for the rewrites after it.
    static constexpr std::int64_t kMaxFrames = 1 << 14;
    static constexpr std::int64_t kMaxWritten = 1 << 17;
    static constexpr int kMaxEvents = 128;
    // A new instance costs the fuzzer more than many steps.
    static constexpr int kMaxOpens = 3;
    static constexpr int kMaxBlockEvents = 16;
    static constexpr int kBufferSize = 512;
    static constexpr unsigned char kUntouched = 0xA5;
    // What the parameter requests may write: "%" and its terminator; a name or value text of eight
    // characters and its terminator.
    static constexpr int kLabelBytes = 2;
    static constexpr int kParameterTextBytes = static_cast<int>(vst::kVstMaxParamStrLen);

    // The entry reaches the linked instrument, whose loop the session checks as well, or the built module.
    HostSession(const harness::Entry& entry, FuzzInput& in) : entry_(entry), in_(in) {}
    ~HostSession() { close(); }

    void run() {
        // How every instance of the session starts: as main made it, with its 4-second loop, or with a
        // 1-second loop that controller 127 makes; and switched off, or switched on, as hosts switch an
        // instance on before they play it.
        start_ = in_.byte() % 4;
        open();
        for (int step = 0; step < kMaxSteps && !in_.empty() && effect_ != nullptr; ++step) {
            switch (in_.byte() % 8) {
                case 0:
                case 1: request(); break;
                case 2: events(); break;
                case 3: audio(); break;
                case 4: parameter(); break;
                case 5: performance(); break;
                case 6: programs(); break;
                case 7:
                    if (in_.byte() % 8 == 0 && opens_ < kMaxOpens) {
                        close();
                        open();
                    }
                    break;
            }
            checkLoop();
        }
    }

private:
    struct Program {
        float value[vornelio::kNumParams] = {0.95f, 1.0f, 0.0f};
        char name[vornelio::kProgramNameSize] = "Basic";
    };

    void open() {
        ++opens_;
        hostLog = HostLog{};
        try {
            instance_.emplace(entry_, fuzzHost);
        } catch (const std::runtime_error&) {
            fail("main gave no instance");
        }
        effect_ = instance_->effect();
        check(hostLog.versionCalls == 1 && hostLog.wantMidiCalls == 0 && hostLog.otherCalls == 0,
              "main asked the host for more than its version");
        hostLog.effect = effect_;
        for (Program& p : programs_) {
            p = Program{};
        }
        current_ = 0;
        connected_ = false;
        recording_ = false;
        shape_ = LoopShape{};
        if (const vornelio::LoopState* s = view()) {
            check(s->loopLength == vornelio::kInitialLoopLength && s->playPos == 0 && s->channels == 1,
                  "a new instance does not start with the silent 4-second loop");
        }
        if (start_ >= 2) {
            check(dispatch(vst::effMainsChanged, 0, 1, nullptr, 0.0f) == 0 && hostLog.wantMidiCalls == 1 &&
                      !hostLog.wrongArguments,
                  "switching on");
        }
        if (start_ % 2 == 1) {
            events_.clear();
            events_.add(0, 0xB0, 127, 1);
            sendWithinBudget(1);
        }
    }

    void close() {
        if (instance_) {
            check(instance_->close() == 1, "effClose did not answer 1");
            instance_.reset();
            effect_ = nullptr;
        }
    }

    const vornelio::LoopState* view() const {
        return instance_ && instance_->seesLoop() ? &instance_->loop() : nullptr;
    }

    vst::intptr dispatch(vst::int32 opcode, vst::int32 index, vst::intptr value, void* ptr, float opt) {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }

    // The answer the dispatcher table gives, before the request changes the model.
    vst::intptr expectedAnswer(vst::int32 opcode, vst::int32 index, const char* text) const {
        const bool validProgram = index >= 0 && index < vornelio::kNumPrograms;
        switch (opcode) {
            case vst::effClose: return 1;
            case vst::effGetProgram: return current_;
            case vst::effIdentify: return vst::kEffectIdentify;
            case vst::effProcessEvents: return 1;
            case vst::effCanBeAutomated: return 1;
            case vst::effGetNumProgramCategories: return 1;
            case vst::effGetProgramNameIndexed: return validProgram ? 1 : 0;
            case vst::effCopyProgram: return validProgram ? 1 : 0;
            case vst::effConnectInput: return 1;
            case vst::effConnectOutput: return 1;
            case vst::effGetOutputProperties: return index == 0 || index == 1 ? 1 : 0;
            case vst::effGetPlugCategory: return vst::kPlugCategSynth;
            case vst::effSetBlockSizeAndSampleRate: return 1;
            case vst::effGetEffectName:
            case vst::effGetVendorString:
            case vst::effGetProductString:
            case vst::effGetVendorVersion: return 1;
            case vst::effCanDo:
                return text != nullptr && (std::strcmp(text, "receiveVstEvents") == 0 ||
                                           std::strcmp(text, "receiveVstMidiEvent") == 0)
                           ? 1
                           : -1;
            case vst::effKeysRequired: return 1;
            case vst::effGetVstVersion: return 2;
            default: return 0;
        }
    }

    // How many leading bytes of a host buffer the request may write.
    static int writableBytes(vst::int32 opcode, vst::int32 index) {
        switch (opcode) {
            case vst::effGetProgramName:
            case vst::effGetProgramNameIndexed: return vornelio::kProgramNameSize;
            case vst::effGetParamLabel: return kLabelBytes;
            case vst::effGetParamDisplay:
            case vst::effGetParamName: return kParameterTextBytes;
            case vst::effGetEffectName:
            case vst::effGetVendorString:
            case vst::effGetProductString: return static_cast<int>(vst::kVstMaxNameLen);
            case vst::effGetOutputProperties:
                return index == 0 || index == 1
                           ? static_cast<int>(offsetof(vst::VstPinProperties, arrangementType))
                           : 0;
            default: return 0;
        }
    }

    // How many leading bytes of the buffer a request wrote: up to its last byte that is not kUntouched.
    // From the end, eight bytes at a time, since most of the buffer is never written.
    static int writtenBytes(const unsigned char* buffer) {
        constexpr std::uint64_t kUntouchedWord = 0x0101010101010101ull * kUntouched;
        int end = kBufferSize;
        while (end >= 8) {
            std::uint64_t word;
            std::memcpy(&word, buffer + end - 8, sizeof(word));
            if (word != kUntouchedWord) {
                break;
            }
            end -= 8;
        }
        while (end > 0 && buffer[end - 1] == kUntouched) {
            --end;
        }
        return end;
    }

    // A text the buffer holds, zero-terminated within its first `limit` bytes.
    static bool holdsText(const unsigned char* buffer, int limit, const char* expected) {
        const std::size_t length = std::strlen(expected);
        return static_cast<int>(length) < limit && std::memcmp(buffer, expected, length + 1) == 0;
    }

    // One dispatcher request. Any opcode; the pointer is null, a host buffer, a text or an event block.
    void request() {
        const std::uint8_t pick = in_.byte();
        const vst::int32 opcode =
            pick < 0xE0 ? pick % 60 : static_cast<vst::int32>(static_cast<std::int8_t>(pick)) * 1000 + pick;
        if (opcode == vst::effClose) {
            return;  // closing is a step of its own
        }
        const vst::int32 index = in_.smallInt();
        const vst::int32 rawValue = in_.smallInt();
        const vst::intptr value = in_.byte() % 4 == 0 ? -static_cast<vst::intptr>(rawValue) : rawValue;
        const float opt = in_.value();

        unsigned char buffer[kBufferSize];
        std::memset(buffer, kUntouched, sizeof(buffer));
        std::vector<char> text;
        void* ptr = nullptr;
        const char* textIn = nullptr;
        std::uint8_t ptrKind = in_.byte() % 4;
        const bool takesText =
            opcode == vst::effSetProgramName || opcode == vst::effCanDo || opcode == vst::effString2Parameter;
        if (takesText && ptrKind == 1) {
            ptrKind = 2;  // a request that reads a text is given one, zero-terminated as the host promises
        } else if (!takesText && ptrKind >= 2) {
            ptrKind = 1;  // any other request gets a buffer as large as the host promises, or null
        }
        if (ptrKind == 1) {
            ptr = buffer;
        } else if (ptrKind >= 2) {
            text = readText(ptrKind == 3);
            ptr = text.data();
            textIn = text.data();
        }
        if (opcode == vst::effProcessEvents && ptr != nullptr) {
            eventsRequest();  // an event block is all this opcode may be given
            return;
        }
        const bool writesHere = ptr == buffer;

        const vst::intptr expected = expectedAnswer(opcode, index, textIn);
        const vornelio::LoopState* s = view();
        const LoopSnapshot before = snapshot(s);
        const int wantMidiBefore = hostLog.wantMidiCalls;
        const vst::intptr answer = dispatch(opcode, index, value, ptr, opt);
        check(answer == expected, "the answer differs from the dispatcher table", opcode);
        check(!hostLog.wrongArguments && hostLog.otherCalls == 0, "an unexpected host call", opcode);
        const int wantMidi = opcode == vst::effMainsChanged && value != 0 ? 1 : 0;
        check(hostLog.wantMidiCalls - wantMidiBefore == wantMidi,
              "switching on asks for MIDI once, nothing else does", opcode);
        if (s != nullptr) {
            check(same(before, snapshot(s)), "a request outside the audio path changed the loop", opcode);
        }

        const int written = writtenBytes(buffer);
        check(written <= (writesHere ? writableBytes(opcode, index) : 0),
              "wrote past what the request may write", opcode);
        applyToModel(opcode, index, value, textIn);
        if (writesHere) {
            checkTextAnswer(opcode, index, buffer);
        }
    }

    std::vector<char> readText(bool fromDictionary) {
        static const char* const kWords[] = {
            "receiveVstEvents",   "receiveVstMidiEvent",
            "receiveVstTimeInfo", "sendVstMidiEvent",
            "ReceiveVstEvents",   "",
            "Lead Loop",          "A name of more than twenty-three characters"};
        if (fromDictionary) {
            const char* word = kWords[in_.byte() % (sizeof(kWords) / sizeof(kWords[0]))];
            return std::vector<char>(word, word + std::strlen(word) + 1);
        }
        std::vector<char> text(in_.byte());
        for (char& c : text) {
            c = static_cast<char>(in_.byte());
        }
        text.push_back('\0');  // a host's text is zero-terminated, whatever it holds before that
        return text;
    }

    void applyToModel(vst::int32 opcode, vst::int32 index, vst::intptr value, const char* text) {
        switch (opcode) {
            case vst::effSetProgram:
                if (value >= 0 && value < vornelio::kNumPrograms) {
                    current_ = static_cast<int>(value);
                }
                break;
            case vst::effSetProgramName:
                if (text != nullptr) {
                    char* name = programs_[current_].name;
                    std::memset(name, 0, vornelio::kProgramNameSize);
                    std::strncpy(name, text, vornelio::kProgramNameSize - 1);
                }
                break;
            case vst::effCopyProgram:
                if (index >= 0 && index < vornelio::kNumPrograms) {
                    programs_[index] = programs_[current_];
                }
                break;
            case vst::effConnectInput:
                if (index == 1) {
                    connected_ = value != 0;
                }
                break;
            default: break;
        }
    }

    void checkTextAnswer(vst::int32 opcode, vst::int32 index, const unsigned char* buffer) const {
        static const char* const kNames[] = {"Feedback", "Loop Mix", "Dry Mix"};
        const bool validParameter = index >= 0 && index < vornelio::kNumParams;
        const int written = writtenBytes(buffer);
        switch (opcode) {
            case vst::effGetProgramName:
                check(holdsText(buffer, vornelio::kProgramNameSize, programs_[current_].name),
                      "effGetProgramName wrote another name");
                break;
            case vst::effGetProgramNameIndexed:
                if (index >= 0 && index < vornelio::kNumPrograms) {
                    check(holdsText(buffer, vornelio::kProgramNameSize, programs_[index].name),
                          "effGetProgramNameIndexed wrote another name", index);
                } else {
                    check(written == 0, "effGetProgramNameIndexed wrote for a program outside the bank",
                          index);
                }
                break;
            case vst::effGetParamLabel:
                check(validParameter ? holdsText(buffer, kLabelBytes, "%") : written == 0, "effGetParamLabel",
                      index);
                break;
            case vst::effGetParamName:
                check(validParameter ? holdsText(buffer, kParameterTextBytes, kNames[index]) : written == 0,
                      "effGetParamName", index);
                break;
            case vst::effGetParamDisplay: {
                char reference[kParameterTextBytes] = {};
                if (validParameter) {
                    vornelio::float2string(programs_[current_].value[index], reference);
                }
                check(holdsText(buffer, kParameterTextBytes, reference), "effGetParamDisplay", index);
                break;
            }
            case vst::effGetEffectName:
                check(holdsText(buffer, 64, "VornelioVSTi"), "effGetEffectName");
                break;
            case vst::effGetProductString:
                check(holdsText(buffer, 64, "VornelioVSTi Feedback Loop Instrument"), "effGetProductString");
                break;
            case vst::effGetVendorString:
                check(buffer[0] != 0 && std::memchr(buffer, 0, 64) != nullptr, "effGetVendorString");
                break;
            case vst::effGetOutputProperties:
                if (index == 0 || index == 1) {
                    const auto* pin = reinterpret_cast<const vst::VstPinProperties*>(buffer);
                    check(holdsText(buffer, 64, index == 0 ? "Vstx 1" : "Vstx 2") &&
                              pin->flags == (vst::kVstPinIsActive | vst::kVstPinIsStereo),
                          "effGetOutputProperties", index);
                }
                break;
            default: break;
        }
    }

    // One event block built from the bytes: MIDI events with any bytes, events of other types and null
    // entries, and now and then a count of 0 or less.
    void eventsRequest() {
        const std::uint8_t countByte = in_.byte();
        int count = countByte % (kMaxBlockEvents + 1);
        if (eventsSent_ + count > kMaxEvents) {
            count = 0;
        }
        eventsSent_ += count;
        const int numEvents = countByte >= 0xF0 ? -static_cast<int>(countByte % 4) : count;
        events_.clear();
        for (int i = 0; i < count; ++i) {
            const std::uint8_t kind = in_.byte();
            const vst::int32 deltaFrames = in_.smallInt();
            const std::uint8_t status = in_.byte(), data1 = in_.byte(), data2 = in_.byte();
            events_.add(deltaFrames, status, data1, data2);
            if (kind % 8 == 0) {
                events_.record(static_cast<std::size_t>(i)).type = 6;
            }
            if (kind % 16 == 1) {
                events_.entry(static_cast<std::size_t>(i)) = nullptr;
            }
        }
        sendWithinBudget(numEvents);
    }

    // Sends the event list as one block that declares `numEvents` events. A MIDI event that would take
    // the elements written past kMaxWritten goes as an event of another type; the pedal and the loop's
    // shape follow the others, in order.
    void sendWithinBudget(int numEvents) {
        events_.get()->numEvents = numEvents;
        bool recording = recording_;
        LoopShape shape = shape_;
        for (int i = 0; i < numEvents; ++i) {
            vst::VstEvent* entry = events_.entry(static_cast<std::size_t>(i));
            if (entry == nullptr || entry->type != vst::kVstMidiType) {
                continue;
            }
            vst::VstMidiEvent& e = events_.record(static_cast<std::size_t>(i));
            const std::int32_t status = static_cast<unsigned char>(e.midiData[0]) & 0xF0;
            const auto data1 = static_cast<std::int8_t>(e.midiData[1]);
            const auto data2 = static_cast<std::int8_t>(e.midiData[2]);
            const std::int64_t written = shape.written(status, data1, data2);
            const bool newLoop = status == 0xB0 && data1 == 127;
            if (written_ + written > kMaxWritten && written > 0 && !(newLoop && written_ <= kMaxWritten)) {
                e.type = 6;
                continue;
            }
            written_ += written;
            shape.apply(status, data1, data2);
            if (status == 0xB0 && data1 == 64) {
                recording = data2 > 64;
            }
        }

        const vornelio::LoopState* s = view();
        const vornelio::LoopState before = copyFields(s);
        check(instance_->send(events_) == 1, "effProcessEvents did not answer 1");
        recording_ = recording;
        shape_ = shape;
        if (s != nullptr) {
            check(s->recording == recording_, "only the pedal switches recording");
            check(sameBits(s->recordGain, before.recordGain) && s->channels == before.channels,
                  "events changed the record gain or the channel count");
            check(s->loopLength == shape_.length && s->octaveDown == shape_.octaveDown,
                  "the loop's length does not follow controller 127 and the keys", s->loopLength);
        }
    }

    void events() {
        if (in_.byte() % 8 == 0) {
            check(dispatch(vst::effProcessEvents, 0, 0, nullptr, 0.0f) == 1, "a null event block");
            return;
        }
        eventsRequest();
    }

    // Events a performer plays, so that short inputs reach every key and controller.
    void performance() {
        static const unsigned char kKeys[] = {36, 48, 55, 72, 75, 82, 84, 87, 91};
        if (++eventsSent_ > kMaxEvents) {
            return;
        }
        const std::uint8_t pick = in_.byte();
        const unsigned char channel = in_.byte() % 16;
        events_.clear();
        if (pick % 4 == 0) {
            events_.add(0, 0xB0 | channel, 64, pick & 0x80 ? 127 : 0);
        } else if (pick % 4 == 1) {
            events_.add(0, 0xB0 | channel, 127, in_.byte() % 12);
        } else {
            events_.add(0, 0x90 | channel, kKeys[(pick >> 2) % 9], 100);
        }
        sendWithinBudget(1);
    }

    // One audio block: any size up to 4096 frames or a count of 0 or less, with one or two inputs, null
    // inputs or none at all.
    void audio() {
        const std::uint8_t sizeKind = in_.byte();
        std::int32_t frames = sizeKind < 0xF8
                                  ? static_cast<std::int32_t>((in_.byte() | (sizeKind << 8)) % 4097)
                                  : -static_cast<std::int32_t>(sizeKind % 4);
        if (framesPlayed_ + frames > kMaxFrames) {
            frames = 0;
        }
        framesPlayed_ += frames > 0 ? frames : 0;
        const std::size_t n = frames > 0 ? static_cast<std::size_t>(frames) : 0;

        const std::uint8_t inputKind = in_.byte();
        const float level = in_.value();
        static Buffers b;
        float* in0 = b.in[0];
        float* in1 = b.in[1];
        float* out0 = b.out[0];
        float* out1 = b.out[1];
        for (std::size_t i = 0; i < n; ++i) {
            in0[i] = inputKind & 0x10 ? level : level * b.ramp[i] / 64.0f;
            in1[i] = -in0[i];
        }
        float* inputs[2] = {inputKind & 1 ? nullptr : in0, inputKind & 2 ? nullptr : in1};
        // A signalling NaN: no sum or product yields it, so any left in the outputs was never written.
        const float sentinel = std::bit_cast<float>(std::uint32_t{0x7FA0DEAD});
        std::fill_n(out0, n, sentinel);
        std::fill_n(out1, n, sentinel);
        float* outputs[2] = {out0, out1};

        const vornelio::LoopState* s = view();
        const vornelio::LoopState before = copyFields(s);
        const float* bufferBefore = s != nullptr ? s->loopBuffer.data() : nullptr;
        effect_->processReplacing(effect_, inputKind & 4 ? nullptr : inputs, outputs, frames);

        const int channels = connected_ ? 2 : 1;
        shape_.channels = channels;
        // In mono one comparison of the bytes shows output 1 a copy of output 0, which then need not be
        // searched for samples that were not written.
        const bool copied = channels == 1 && std::memcmp(out0, out1, n * sizeof(float)) == 0;
        for (std::size_t i = 0; channels == 1 && !copied && i < n; ++i) {
            check(sameBits(out0[i], out1[i]), "in mono output 1 is not a copy of output 0",
                  static_cast<long long>(i));
        }
        for (std::size_t i = 0; i < n; ++i) {
            check(!sameBits(out0[i], sentinel) && (copied || !sameBits(out1[i], sentinel)),
                  "an output sample was not written", static_cast<long long>(i));
        }
        if (s != nullptr) {
            check(s->channels == channels, "the block's channel count", s->channels);
            check(s->loopBuffer.data() == bufferBefore && s->loopLength == before.loopLength,
                  "the audio path replaced the loop");
            const std::int64_t steps = static_cast<std::int64_t>(n) * channels * (before.reverse ? -1 : 1);
            const std::int64_t length = before.loopLength;
            const std::int64_t expected = ((before.playPos + steps) % length + length) % length;
            check(s->playPos == expected, "playback did not move on by the block's elements", s->playPos);
        }
    }

    void parameter() {
        const vst::int32 index = in_.smallInt();
        if (in_.byte() % 2 == 0) {
            const float value = in_.value();
            const vornelio::LoopState* s = view();
            const LoopSnapshot before = snapshot(s);
            effect_->setParameter(effect_, index, value);
            if (index >= 0 && index < vornelio::kNumParams) {
                programs_[current_].value[index] = value;
            }
            if (s != nullptr) {
                check(same(before, snapshot(s)), "setParameter changed the loop");
            }
        }
        const float expected =
            index >= 0 && index < vornelio::kNumParams ? programs_[current_].value[index] : 0.0f;
        check(sameBits(effect_->getParameter(effect_, index), expected), "getParameter", index);
    }

    // Program requests with valid numbers most of the time, so that the model's bank is well stirred.
    void programs() {
        const std::uint8_t pick = in_.byte();
        const vst::int32 n = pick % 34;
        const int kind = pick / 34 % 4;
        switch (kind) {
            case 0:
                check(dispatch(vst::effSetProgram, 0, n, nullptr, 0.0f) == 0, "effSetProgram");
                applyToModel(vst::effSetProgram, 0, n, nullptr);
                break;
            case 1:
                check(dispatch(vst::effCopyProgram, n, 0, nullptr, 0.0f) ==
                          (n < vornelio::kNumPrograms ? 1 : 0),
                      "effCopyProgram", n);
                applyToModel(vst::effCopyProgram, n, 0, nullptr);
                break;
            default: {
                std::vector<char> text = readText(kind == 3);
                check(dispatch(vst::effSetProgramName, 0, 0, text.data(), 0.0f) == 0, "effSetProgramName");
                applyToModel(vst::effSetProgramName, 0, 0, text.data());
                break;
            }
        }
        check(dispatch(vst::effGetProgram, 0, 0, nullptr, 0.0f) == current_, "effGetProgram");
        for (int p = 0; p < vornelio::kNumParams; ++p) {
            check(sameBits(effect_->getParameter(effect_, p), programs_[current_].value[p]),
                  "the current values are not those of the current program", p);
        }
    }

    // A block's inputs and outputs, made once: a block of the session takes no memory.
    struct Buffers {
        static constexpr int kFrames = 4096;
        Buffers() {
            for (int i = 0; i < kFrames; ++i) {
                ramp[i] = static_cast<float>(i % 64);
            }
        }
        float ramp[kFrames];  // the shape of the input, 64 frames long, before the level
        float in[2][kFrames];
        float out[2][kFrames];
    };

    // The fields of the loop state apart from its content, and where its buffer lies.
    struct LoopSnapshot {
        vornelio::LoopState fields;
        const float* buffer = nullptr;
    };

    static vornelio::LoopState copyFields(const vornelio::LoopState* s) {
        vornelio::LoopState copy;
        if (s != nullptr) {
            copy.recordGain = s->recordGain;
            copy.playPos = s->playPos;
            copy.markPos = s->markPos;
            copy.loopLength = s->loopLength;
            copy.recording = s->recording;
            copy.reverse = s->reverse;
            copy.octaveDown = s->octaveDown;
            copy.channels = s->channels;
        }
        return copy;
    }

    static LoopSnapshot snapshot(const vornelio::LoopState* s) {
        LoopSnapshot shot;
        shot.fields = copyFields(s);
        shot.buffer = s != nullptr ? s->loopBuffer.data() : nullptr;
        return shot;
    }

    static bool same(const LoopSnapshot& a, const LoopSnapshot& b) {
        const vornelio::LoopState& x = a.fields;
        const vornelio::LoopState& y = b.fields;
        return a.buffer == b.buffer && sameBits(x.recordGain, y.recordGain) && x.playPos == y.playPos &&
               x.markPos == y.markPos && x.loopLength == y.loopLength && x.recording == y.recording &&
               x.reverse == y.reverse && x.octaveDown == y.octaveDown && x.channels == y.channels;
    }

    void checkLoop() const {
        if (effect_ == nullptr) {
            return;
        }
        if (const vornelio::LoopState* s = view()) {
            checkLoopInvariants(*s);
        }
    }

    const harness::Entry& entry_;
    FuzzInput& in_;
    std::optional<harness::Instance> instance_;
    vst::AEffect* effect_ = nullptr;  // the instance's record, while there is one
    // The blocks of events, made once: filling the list takes no memory.
    vst::MidiEventList events_{kMaxBlockEvents};
    Program programs_[vornelio::kNumPrograms];
    int current_ = 0;
    bool connected_ = false;
    bool recording_ = false;
    // The loop's length, which the linked instrument's is checked against, and the work limits.
    LoopShape shape_;
    int start_ = 0;
    std::int64_t framesPlayed_ = 0;
    std::int64_t written_ = 0;
    int eventsSent_ = 0;
    int opens_ = 0;
};

}  // namespace fuzz
