// What a host observes of the module: the entry point, the record, the dispatcher's answers and the
// calls the instrument makes back to the host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/LoadedModule.h"

namespace hosttest {

using namespace harness;
namespace {

using namespace vst;

// Exercises the module from the host's side of the plug-in interface. A test takes the entry point
// from LoadedModule or makes a ModuleInstance, sends opcodes through dispatch or calls the
// record's function pointers, then compares the answers, the bytes left in its buffers and the
// calls collected by RecordingHost. That collection is shared between tests, and making an
// instance adds the version request to it, so a test that looks at the calls either expects that
// one or clears the list first. The opcode table has a fixture of its own and resets the recorder
// itself.
class HostInterface : public testing::Test {
protected:
    // Without the reset, the zero that the first test puts in versionAnswer would still stand in
    // the next test, and the module would refuse to make its instance.
    void SetUp() override { RecordingHost::reset(); }
};

TEST_F(HostInterface, MainGivesUpWhenTheHostAnswersVersionZero) {
    RecordingHost::versionAnswer = 0;
    EXPECT_EQ(LoadedModule::instance().entry()(RecordingHost::callback), nullptr);
    // An ASSERT, because calls[0] below must not be read from an empty list.
    ASSERT_EQ(RecordingHost::calls.size(), 1u);
    const HostCall& call = RecordingHost::calls[0];
    EXPECT_EQ(call.opcode, audioMasterVersion);
    EXPECT_EQ(call.effect, nullptr);
    EXPECT_EQ(call.index, 0);
    EXPECT_EQ(call.value, 0);
    EXPECT_EQ(call.ptr, nullptr);
    EXPECT_EQ(call.opt, 0.0f);
}

// With no callback there is nobody to ask for a version, so the entry point has to answer null
// before it tries the call.
TEST_F(HostInterface, MainWithoutAHostCallbackGivesNoInstance) {
    EXPECT_EQ(LoadedModule::instance().entry()(nullptr), nullptr);
}

TEST_F(HostInterface, RecordHoldsTheDeclaredValuesForAnyNonzeroVersion) {
    // The -1 shows that the module tests for zero and not for a lowest version. Each pass resets
    // the recorder, since SetUp runs once per test and the count of one call is meant for a single
    // instance.
    for (intptr version : {1, 2, 2400, -1}) {
        RecordingHost::reset();
        RecordingHost::versionAnswer = version;
        ModuleInstance plugin;
        const AEffect& e = *plugin.effect();
        EXPECT_EQ(RecordingHost::calls.size(), 1u);
        EXPECT_EQ(e.magic, fourCharCode('V', 's', 't', 'P'));
        // The same number written out, so that a mistake in fourCharCode cannot hide one in the
        // record: 'V' is 0x56, 's' 0x73, 't' 0x74 and 'P' 0x50, with the first character in the
        // highest byte.
        EXPECT_EQ(e.magic, 0x56737450);
        EXPECT_NE(e.dispatcher, nullptr);
        EXPECT_NE(e.process, nullptr);
        EXPECT_NE(e.setParameter, nullptr);
        EXPECT_NE(e.getParameter, nullptr);
        EXPECT_NE(e.processReplacing, nullptr);
        EXPECT_EQ(e.processDoubleReplacing, nullptr);
        EXPECT_EQ(e.numPrograms, 32);
        EXPECT_EQ(e.numParams, 3);
        EXPECT_EQ(e.numInputs, 1);
        EXPECT_EQ(e.numOutputs, 2);
        // 272 is 16 + 256, the VST 2 flags for replacing processing and for a synth. Bit 0, which
        // would announce an editor, is clear, in keeping with the zero answers to the editor
        // opcodes.
        EXPECT_EQ(e.flags, 272);
        EXPECT_EQ(e.resvd1, 0);
        EXPECT_EQ(e.resvd2, 0);
        EXPECT_EQ(e.initialDelay, 0);
        EXPECT_EQ(e.realQualities, 0);
        EXPECT_EQ(e.offQualities, 0);
        EXPECT_EQ(e.ioRatio, 1.0f);
        EXPECT_NE(e.object, nullptr);
        EXPECT_EQ(e.user, nullptr);
        EXPECT_EQ(e.uniqueID, 0x56726E6C);  // 'Vrnl'
        EXPECT_EQ(e.version, 1);
        for (char byte : e.future) {
            EXPECT_EQ(byte, 0);
        }
    }
}

// One row of the table: what is sent and what must come back. The name also becomes part of the
// test's name, so googletest needs it unique and made of letters, digits and underscores only.
struct Answer {
    const char* name;
    int32 opcode;
    int32 index;
    intptr value;
    intptr expected;
};

class DispatcherTable : public testing::TestWithParam<Answer> {};

// Names the case in test listings, which otherwise show the bytes of the record.
void PrintTo(const Answer& a, std::ostream* os) { *os << a.name; }

// Opcodes that need no buffer, with the answers a host sees. Each runs on a fresh instance.
TEST_P(DispatcherTable, AnswersAsDeclared) {
    // DispatcherTable does not derive from HostInterface, so no SetUp has cleared the calls left
    // by the test before.
    RecordingHost::reset();
    const Answer& a = GetParam();
    ModuleInstance plugin;
    // The editor opcodes, 13 to 21, are sent this buffer and the others a null pointer:
    // EditGetRect (13) gets scratch, Identify (22) gets null.
    char scratch[512] = {};
    EXPECT_EQ(
        plugin.dispatch(a.opcode, a.index, a.value, a.opcode >= 13 && a.opcode <= 21 ? scratch : nullptr),
        a.expected);
    // Only the version request at creation reaches the host.
    EXPECT_EQ(RecordingHost::calls.size(), 1u);
}

// Rows with an odd index or value probe a limit. Index 32 is one past the last of 32 programs,
// index 2 one past the two outputs, and CanBeAutomated answers 1 even for parameter 99. Opcodes
// outside the known range, such as -1 and 100000, must answer 0. Requests that fill or read a text
// have tests of their own.
INSTANTIATE_TEST_SUITE_P(
    Opcodes, DispatcherTable,
    testing::Values(
        Answer{"Open", 0, 0, 0, 0}, Answer{"SetProgram", 2, 0, 1, 0}, Answer{"GetProgram", 3, 0, 0, 0},
        Answer{"GetVu", 9, 0, 0, 0}, Answer{"SetSampleRate", 10, 0, 0, 0},
        Answer{"SetBlockSize", 11, 0, 64, 0}, Answer{"Suspend", 12, 0, 0, 0},
        Answer{"EditGetRect", 13, 0, 0, 0}, Answer{"EditOpen", 14, 0, 0, 0}, Answer{"EditClose", 15, 0, 0, 0},
        Answer{"EditDraw", 16, 0, 0, 0}, Answer{"EditMouse", 17, 0, 0, 0}, Answer{"EditKey", 18, 0, 0, 0},
        Answer{"EditIdle", 19, 0, 0, 0}, Answer{"EditTop", 20, 0, 0, 0}, Answer{"EditSleep", 21, 0, 0, 0},
        Answer{"Identify", 22, 0, 0, 0x4E764566}, Answer{"GetChunk", 23, 0, 0, 0},
        Answer{"SetChunk", 24, 0, 0, 0}, Answer{"CanBeAutomated", 26, 0, 0, 1},
        Answer{"CanBeAutomated99", 26, 99, 0, 1}, Answer{"String2Parameter", 27, 0, 0, 0},
        Answer{"NumProgramCategories", 28, 0, 0, 1}, Answer{"CopyProgramOutOfRange", 30, 32, 0, 0},
        Answer{"ConnectInput", 31, 0, 1, 1}, Answer{"ConnectOutput", 32, 0, 1, 1},
        Answer{"GetInputProperties", 33, 0, 0, 0}, Answer{"GetOutputPropertiesIndex2", 34, 2, 0, 0},
        Answer{"PlugCategory", 35, 0, 0, 2}, Answer{"GetCurrentPosition", 36, 0, 0, 0},
        Answer{"GetDestinationBuffer", 37, 0, 0, 0}, Answer{"OfflineNotify", 38, 0, 0, 0},
        Answer{"OfflinePrepare", 39, 0, 0, 0}, Answer{"OfflineRun", 40, 0, 0, 0},
        Answer{"ProcessVarIo", 41, 0, 0, 0}, Answer{"SetSpeakerArrangement", 42, 0, 0, 0},
        Answer{"SetBlockSizeAndSampleRate", 43, 0, 512, 1}, Answer{"SetBypass", 44, 0, 1, 0},
        Answer{"GetErrorText", 46, 0, 0, 0}, Answer{"VendorVersion", 49, 0, 0, 1},
        Answer{"VendorSpecific", 50, 0, 0, 0}, Answer{"TailSize", 52, 0, 0, 0}, Answer{"Idle", 53, 0, 0, 0},
        Answer{"GetIcon", 54, 0, 0, 0}, Answer{"SetViewPosition", 55, 0, 0, 0},
        Answer{"ParameterProperties", 56, 0, 0, 0}, Answer{"KeysRequired", 57, 0, 0, 1},
        Answer{"VstVersion", 58, 0, 0, 2}, Answer{"Opcode59", 59, 0, 0, 0}, Answer{"Opcode70", 70, 0, 0, 0},
        Answer{"OpcodeMinus1", -1, 0, 0, 0}, Answer{"OpcodeLarge", 100000, 0, 0, 0}),
    [](const testing::TestParamInfo<Answer>& info) { return info.param.name; });

// Value 0 suspends and anything else resumes, which is why 7 and -3 are tried beside 1. The answer
// is 0 in both cases, so only the call back to the host tells them apart.
TEST_F(HostInterface, ResumeAsksForMidiAndSuspendCallsNobody) {
    ModuleInstance plugin;
    // Drops the version request made at creation, which would spoil the check for an empty list.
    RecordingHost::calls.clear();
    EXPECT_EQ(plugin.dispatch(effMainsChanged, 0, 0), 0);
    EXPECT_TRUE(RecordingHost::calls.empty());
    for (intptr value : {1, 7, -3}) {
        RecordingHost::calls.clear();
        EXPECT_EQ(plugin.dispatch(effMainsChanged, 0, value), 0);
        ASSERT_EQ(RecordingHost::calls.size(), 1u);
        const HostCall& call = RecordingHost::calls[0];
        // The version request carries a null effect; this one must name the instance that wants
        // the events.
        EXPECT_EQ(call.effect, plugin.effect());
        EXPECT_EQ(call.opcode, audioMasterWantMidi);
        EXPECT_EQ(call.index, 0);
        EXPECT_EQ(call.value, 1);
        EXPECT_EQ(call.ptr, nullptr);
        EXPECT_EQ(call.opt, 0.0f);
    }
}

// The text must match as a whole and in case. "receiveVstEventsX" would slip through a comparison
// of the first characters only, and "receiveVstEvent" through one that stops at the end of the
// shorter text. By the VST 2 convention -1 is a definite no, where 0 would mean "don't know".
TEST_F(HostInterface, CanDoOnlyTheTwoEventCapabilities) {
    ModuleInstance plugin;
    const std::pair<const char*, intptr> cases[] = {{"receiveVstEvents", 1},    {"receiveVstMidiEvent", 1},
                                                    {"receiveVstTimeInfo", -1}, {"sendVstMidiEvent", -1},
                                                    {"sendVstEvents", -1},      {"", -1},
                                                    {"ReceiveVstEvents", -1},   {"receiveVstMidiEvenT", -1},
                                                    {"receiveVstEventsX", -1},  {"receiveVstEvent", -1}};
    for (const auto& [text, expected] : cases) {
        // dispatch takes a pointer to writable memory, which a string literal is not, so each text
        // is sent from a copy.
        std::string copy = text;
        EXPECT_EQ(plugin.dispatch(effCanDo, 0, 0, copy.data()), expected) << '"' << text << '"';
    }
}

TEST_F(HostInterface, OutputPinsAreActiveStereoAndNothingElseIsWritten) {
    ModuleInstance plugin;
    for (int32 index : {0, 1}) {
        VstPinProperties pin;
        // A byte that still holds 0x5A afterwards was not written, unlike zeroed memory, where a
        // stray zero would go unseen.
        std::memset(&pin, 0x5A, sizeof(pin));
        EXPECT_EQ(plugin.dispatch(effGetOutputProperties, index, 0, &pin), 1);
        EXPECT_STREQ(pin.label, index == 0 ? "Vstx 1" : "Vstx 2");
        EXPECT_EQ(pin.flags, kVstPinIsActive | kVstPinIsStereo);
        // Starts just after the terminator: "Vstx 1" has 6 characters, its terminator is at index
        // 6, and the bytes from 7 on must be untouched.
        for (std::size_t i = std::strlen(pin.label) + 1; i < sizeof(pin.label); ++i) {
            EXPECT_EQ(pin.label[i], 0x5A);
        }
        EXPECT_EQ(pin.arrangementType, 0x5A5A5A5A);
        EXPECT_EQ(pin.shortLabel[0], 0x5A);
        EXPECT_EQ(pin.future[47], 0x5A);
    }
    // One index past each end of the two outputs. The request is refused, and the comparison
    // covers the whole structure.
    for (int32 index : {2, -1}) {
        VstPinProperties pin, before;
        std::memset(&pin, 0x5A, sizeof(pin));
        before = pin;
        EXPECT_EQ(plugin.dispatch(effGetOutputProperties, index, 0, &pin), 0);
        EXPECT_EQ(std::memcmp(&pin, &before, sizeof(pin)), 0);
    }
    // The record declares one input, yet a request for its properties is answered 0 and writes
    // nothing.
    VstPinProperties in, before;
    std::memset(&in, 0x5A, sizeof(in));
    before = in;
    EXPECT_EQ(plugin.dispatch(effGetInputProperties, 0, 0, &in), 0);
    EXPECT_EQ(std::memcmp(&in, &before, sizeof(in)), 0);
}

TEST_F(HostInterface, IdentityTextsEndWithTheirTerminator) {
    ModuleInstance plugin;
    const std::pair<int32, const char*> cases[] = {
        {effGetEffectName, "VornelioVSTi"},
        {effGetVendorString, "Vornelio"},
        {effGetProductString, "VornelioVSTi Feedback Loop Instrument"}};
    for (const auto& [opcode, expected] : cases) {
        char buffer[kVstMaxNameLen + 8];
        std::memset(buffer, 'x', sizeof(buffer));
        EXPECT_EQ(plugin.dispatch(opcode, 0, 0, buffer), 1);
        const std::size_t length = std::strlen(expected);
        // Compares by length, so the check does not depend on a terminator being there; the next
        // line tests that separately. For a text of 8 characters the terminator is at index 8 and
        // index 9 still holds 'x', which rules out padding with zeros.
        EXPECT_EQ(std::string(buffer, length), expected);
        EXPECT_EQ(buffer[length], 0);
        EXPECT_EQ(buffer[length + 1], 'x');
    }
}

TEST_F(HostInterface, EditorRequestsLeaveTheBufferAlone) {
    ModuleInstance plugin;
    // A marker that is only compared and never followed. The request passes the address of this
    // pointer, so a module with an editor could replace it.
    void* rect = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(plugin.dispatch(effEditGetRect, 0, 0, &rect), 0);
    EXPECT_EQ(rect, reinterpret_cast<void*>(0x1234));
}

TEST_F(HostInterface, SetProgramAcceptsOnlyTheBank) {
    ModuleInstance plugin;
    EXPECT_EQ(plugin.dispatch(effSetProgram, 0, 31), 0);
    EXPECT_EQ(plugin.dispatch(effGetProgram), 31);
    // The answer is 0 for accepted and refused numbers alike, so the test has to ask for the
    // current program. It stays at 31, neither clamped nor wrapped round.
    for (intptr value : {32, -1, 1000}) {
        EXPECT_EQ(plugin.dispatch(effSetProgram, 0, value), 0);
        EXPECT_EQ(plugin.dispatch(effGetProgram), 31);
    }
}

TEST_F(HostInterface, ParametersStartAtProgramZeroAndAreStoredAsSent) {
    ModuleInstance plugin;
    AEffect* e = plugin.effect();
    EXPECT_EQ(e->getParameter(e, 0), 0.95f);
    EXPECT_EQ(e->getParameter(e, 1), 1.0f);
    EXPECT_EQ(e->getParameter(e, 2), 0.0f);
    EXPECT_EQ(e->getParameter(e, 3), 0.0f);
    EXPECT_EQ(e->getParameter(e, -1), 0.0f);
    // 1.75 lies outside the usual 0 to 1 and must come back unclamped, while a write to index 3 is
    // dropped and reads as 0.
    e->setParameter(e, 1, 1.75f);
    e->setParameter(e, 3, 0.5f);
    EXPECT_EQ(e->getParameter(e, 1), 1.75f);
    EXPECT_EQ(e->getParameter(e, 3), 0.0f);
    EXPECT_EQ(RecordingHost::calls.size(), 1u);  // no automation is ever reported
}

TEST_F(HostInterface, InstancesAreIndependentAndCloseAnswersOne) {
    ModuleInstance a, b;
    ASSERT_NE(a.effect(), b.effect());
    ASSERT_NE(a.effect()->object, b.effect()->object);
    // Changes a parameter, the program and the pedal controller in a only; b must still show its
    // defaults.
    a.effect()->setParameter(a.effect(), 0, 0.25f);
    a.dispatch(effSetProgram, 0, 5);
    a.sendMidi({{0xB0, 64, 127}});
    EXPECT_EQ(b.effect()->getParameter(b.effect(), 0), 0.95f);
    EXPECT_EQ(b.dispatch(effGetProgram), 0);
    EXPECT_EQ(a.close(), 1);
    // The other instance works on after the first has gone.
    std::vector<float> in(64, 0.5f), out0, out1;
    // b has recorded nothing and its Dry Mix is 0, so an input of 0.5 has to come out as exact
    // zeros.
    b.play(in, out0, out1);
    EXPECT_EQ(out0, std::vector<float>(64, 0.0f));
    EXPECT_EQ(b.close(), 1);
}

// Makes 400 instances in all, 8 alive at a time. Each round closes them in the order they were
// made, so the older ones go while the younger still exist.
TEST_F(HostInterface, ManyInstancesComeAndGo) {
    for (int round = 0; round < 50; ++round) {
        std::vector<ModuleInstance*> alive;
        for (int i = 0; i < 8; ++i) {
            alive.push_back(new ModuleInstance);
        }
        for (ModuleInstance* plugin : alive) {
            EXPECT_EQ(plugin->close(), 1);
            delete plugin;
        }
    }
}

}  // namespace
}  // namespace hosttest
