// What a careless host may send at the boundary: null pointers where a text or a record belongs, empty
// or broken event blocks, missing audio buffers and frame counts of 0 or less. The instrument must answer
// as its dispatcher table says, write nothing it was not given, and play on.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "support/LinkedInstrument.h"

namespace robustness {
namespace {

using namespace vst;
using harness::LinkedInstance;
using harness::sameLoop;

// With a null ptr every request answers as it does with a buffer, except effCanDo, which answers -1, and
// effProcessEvents, which answers 1. Two instances get the same requests in the same order, one with a
// buffer and one with null, so their answers may be compared one for one.
TEST(BadInput, NullPointerRequestsKeepTheTableAnswer) {
    LinkedInstance withBuffer, withNull;
    const int32 indices[] = {-1, 0, 1, 2, 3, 31, 32};
    for (int32 opcode = -1; opcode <= 70; ++opcode) {
        if (opcode == effClose) {
            continue;
        }
        for (int32 index : indices) {
            char buffer[512] = {};
            VstEvents noEvents{};
            void* ptr = buffer;
            if (opcode == effProcessEvents) {
                ptr = &noEvents;
            } else if (opcode == effCanDo) {
                std::strcpy(buffer, "receiveVstEvents");
            } else if (opcode == effSetProgramName) {
                std::strcpy(buffer, "Renamed");
            }
            const intptr expected = withBuffer.dispatch(opcode, index, index, ptr);
            const intptr answer = withNull.dispatch(opcode, index, index, nullptr);
            if (opcode == effCanDo) {
                EXPECT_EQ(answer, -1) << "effCanDo with index " << index;
            } else {
                EXPECT_EQ(answer, expected) << "opcode " << opcode << ", index " << index;
            }
        }
    }
    // The null requests renamed nothing and the instance plays on.
    char name[kVstMaxProgNameLen] = {};
    EXPECT_EQ(withNull.dispatch(effGetProgramNameIndexed, 31, 0, name), 1);
    EXPECT_STREQ(name, "Basic");
    const int32 before = withNull.loop().playPos;
    std::vector<float> in(100, 0.25f), out0, out1;
    withNull.play(in, out0, out1);
    EXPECT_EQ(withNull.loop().playPos,
              (before + 100 * withNull.loop().channels) % withNull.loop().loopLength);
}

// Event blocks that hold nothing usable are answered with 1; what is there is still applied.
TEST(BadInput, EventBlocksSkipWhatIsNotThere) {
    // Each entry of a block: the reverse key, a null entry, or a system-exclusive record carrying the
    // reverse key's bytes.
    enum Entry { key, null, other };
    struct Case {
        const char* name;
        int32 numEvents;
        std::vector<Entry> entries;
        bool reversed;
    };
    const Case cases[] = {
        {"empty", 0, {key}, false},
        {"negative count", -1, {key}, false},
        {"most negative count", INT_MIN, {key}, false},
        {"null entries around a key", 3, {null, key, null}, true},
        {"only null entries", 2, {null, null}, false},
        {"other type skipped", 2, {other, key}, true},
        {"only other types", 1, {other}, false},
    };
    for (const Case& c : cases) {
        LinkedInstance plugin;
        MidiEventList events(c.entries.size());
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            events.add(0, 0x90, 48, 100);
            if (c.entries[i] == other) {
                events.record(i).type = 6;
            } else if (c.entries[i] == null) {
                events.entry(i) = nullptr;
            }
        }
        events.get()->numEvents = c.numEvents;
        EXPECT_EQ(plugin.send(events), 1) << c.name;
        EXPECT_EQ(plugin.loop().reverse, c.reversed) << c.name;
    }
    LinkedInstance plugin;
    EXPECT_EQ(plugin.dispatch(effProcessEvents, 0, 0, nullptr), 1);
    EXPECT_FALSE(plugin.loop().reverse);
}

// Brings an instance to a state where the input matters for both the output and the loop: the dry
// signal is heard and the pedal is down.
void listenAndRecord(LinkedInstance& plugin, bool stereo) {
    if (stereo) {
        plugin.dispatch(effConnectInput, 1, 1);
    }
    plugin.setParameter(2, 1.0f);  // Dry Mix
    plugin.sendMidi({{0xB0, 127, 1}, {0xB0, 64, 127}});
}

std::vector<float> ramp(int frames, float scale) {
    std::vector<float> x(frames);
    for (int i = 0; i < frames; ++i) {
        x[i] = scale * static_cast<float>(i + 1);
    }
    return x;
}

// A host that gives an instrument no input passes a null array or null buffers: that input plays as
// silence, exactly as if the host had passed zeros.
TEST(BadInput, MissingInputPlaysAsSilence) {
    constexpr int kFrames = 300;
    const std::vector<float> x = ramp(kFrames, 0.001f), zeros(kFrames, 0.0f), none;
    struct Case {
        const char* name;
        bool stereo;
        bool nullArray;
        bool null0, null1;
    };
    const Case cases[] = {
        {"mono, no input array", false, true, false, false},
        {"mono, null buffer", false, false, true, false},
        {"stereo, no input array", true, true, false, false},
        {"stereo, second buffer null", true, false, false, true},
        {"stereo, first buffer null", true, false, true, false},
    };
    for (const Case& c : cases) {
        LinkedInstance plugin, twin;
        listenAndRecord(plugin, c.stereo);
        listenAndRecord(twin, c.stereo);

        std::vector<float> out0(kFrames, -7.0f), out1(kFrames, -7.0f);
        float* inputs[2] = {c.null0 ? nullptr : const_cast<float*>(x.data()),
                            c.null1 ? nullptr : const_cast<float*>(x.data())};
        float* outputs[2] = {out0.data(), out1.data()};
        plugin.effect()->processReplacing(plugin.effect(), c.nullArray ? nullptr : inputs, outputs, kFrames);

        const bool silent0 = c.nullArray || c.null0, silent1 = c.nullArray || c.null1;
        const std::vector<float>& in0 = silent0 ? zeros : x;
        const std::vector<float>& in1 = !c.stereo ? none : silent1 ? zeros : x;
        std::vector<float> twin0, twin1;
        twin.play(in0, twin0, twin1, in1);
        EXPECT_EQ(out0, twin0) << c.name;
        EXPECT_EQ(out1, twin1) << c.name;
        EXPECT_TRUE(sameLoop(plugin, twin)) << c.name;
        EXPECT_EQ(plugin.loop().playPos, kFrames * (c.stereo ? 2 : 1)) << c.name;
    }
}

// A block of 0 frames or fewer writes no output and leaves the loop where it was; only the channel count
// of the block is taken.
TEST(BadInput, FrameCountsOfZeroOrLessProcessNothing) {
    for (int32 frames : {0, -1, -64, INT_MIN}) {
        LinkedInstance plugin, twin;
        listenAndRecord(plugin, false);
        listenAndRecord(twin, false);
        std::vector<float> in(64, 0.5f), out0(64, -7.0f), out1(64, -7.0f);
        float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {out0.data(), out1.data()};
        plugin.dispatch(effConnectInput, 1, 1);
        plugin.effect()->processReplacing(plugin.effect(), inputs, outputs, frames);
        EXPECT_EQ(out0, std::vector<float>(64, -7.0f)) << frames;
        EXPECT_EQ(out1, std::vector<float>(64, -7.0f)) << frames;
        EXPECT_EQ(plugin.loop().channels, 2) << frames;
        twin.dispatch(effConnectInput, 1, 1);
        twin.effect()->processReplacing(twin.effect(), inputs, outputs, 0);
        EXPECT_TRUE(sameLoop(plugin, twin)) << frames;
    }
}

// Not in the host's contract, but cheap to survive: without both output buffers there is nowhere to
// play, so the block is skipped and the loop waits where it is.
TEST(BadInput, MissingOutputsSkipTheBlock) {
    std::vector<float> in(64, 0.5f), out(64, -7.0f);
    float* inputs[2] = {in.data(), nullptr};
    float* onlyFirst[2] = {out.data(), nullptr};
    float* onlySecond[2] = {nullptr, out.data()};
    for (float** outputs : {static_cast<float**>(nullptr), onlyFirst, onlySecond}) {
        LinkedInstance plugin, twin;
        listenAndRecord(plugin, false);
        listenAndRecord(twin, false);
        plugin.effect()->processReplacing(plugin.effect(), inputs, outputs, 64);
        EXPECT_EQ(out, std::vector<float>(64, -7.0f));
        EXPECT_TRUE(sameLoop(plugin, twin));
    }
}

// The record's entries called without a record answer 0 and touch nothing.
TEST(BadInput, EntriesWithoutARecordDoNothing) {
    LinkedInstance plugin;
    AEffect* e = plugin.effect();
    EXPECT_EQ(e->dispatcher(nullptr, effGetVstVersion, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(e->dispatcher(nullptr, effClose, 0, 0, nullptr, 0.0f), 0);
    e->setParameter(nullptr, 0, 0.5f);
    EXPECT_EQ(e->getParameter(nullptr, 0), 0.0f);
    std::vector<float> out(16, -7.0f);
    float* outputs[2] = {out.data(), out.data()};
    e->processReplacing(nullptr, nullptr, outputs, 16);
    e->process(nullptr, nullptr, outputs, 16);
    EXPECT_EQ(out, std::vector<float>(16, -7.0f));
    EXPECT_EQ(e->getParameter(e, 0), 0.95f);
}

}  // namespace
}  // namespace robustness
