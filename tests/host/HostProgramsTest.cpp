// Programs and parameters as a host's generic editor uses them: through the dispatcher and the record's
// parameter entries only.
#include "support/LoadedModule.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/ValueTexts.h"

namespace hosttest {

using namespace harness;
namespace {

using namespace vst;

// Checks the bank of 32 programs, each with a name and three parameter values, through the
// requests a host's plain editor would send. The set and get helpers reach only the current
// program, so effSetProgram decides which values a test reads or changes. Text requests are mostly
// given a buffer filled with '#', which shows how far the module wrote. Since many requests answer
// 0 whether or not they did anything, tests read the state back to learn the outcome.
class HostPrograms : public testing::Test {
protected:
    // The plugin member is built before SetUp runs, so this also drops its version request and the
    // list of calls starts empty.
    void SetUp() override { RecordingHost::reset(); }

    void set(int32 index, float value) { plugin.effect()->setParameter(plugin.effect(), index, value); }
    float get(int32 index) { return plugin.effect()->getParameter(plugin.effect(), index); }
    std::string display(int32 index) { return plugin.text(effGetParamDisplay, index); }

    // googletest builds a new fixture for each test, so renamed or changed programs do not carry
    // over.
    ModuleInstance plugin;
};

TEST_F(HostPrograms, ValueTextsShowWhatWasSet) {
    for (const auto& [value, text] : harness::kValueTexts) {
        for (int32 index : {0, 1, 2}) {
            set(index, value);
            char buffer[16];
            std::memset(buffer, '#', sizeof(buffer));
            // The answer is 0 even though a text was written. The same text is expected for all
            // three parameters, so it depends on the value alone.
            EXPECT_EQ(plugin.dispatch(effGetParamDisplay, index, 0, buffer), 0);
            EXPECT_STREQ(buffer, text) << value;
            EXPECT_EQ(buffer[9], '#');  // nothing past the 9 bytes of a value text
        }
    }
}

TEST_F(HostPrograms, NamesLabelsAndTheirLimits) {
    const char* names[] = {"Feedback", "Loop Mix", "Dry Mix"};
    for (int32 index = 0; index < 3; ++index) {
        char buffer[16];
        std::memset(buffer, '#', sizeof(buffer));
        EXPECT_EQ(plugin.dispatch(effGetParamName, index, 0, buffer), 0);
        EXPECT_STREQ(buffer, names[index]);
        std::memset(buffer, '#', sizeof(buffer));
        EXPECT_EQ(plugin.dispatch(effGetParamLabel, index, 0, buffer), 0);
        EXPECT_STREQ(buffer, "%");
        // "%" and its terminator fill bytes 0 and 1, so byte 2 is the first that must be
        // untouched.
        EXPECT_EQ(buffer[2], '#');
    }
    // An index outside the three: name and label leave the host's buffer as it was, the value text is empty.
    for (int32 index : {3, 5, -1}) {
        char buffer[16];
        std::memset(buffer, '#', sizeof(buffer));
        EXPECT_EQ(plugin.dispatch(effGetParamName, index, 0, buffer), 0);
        EXPECT_EQ(plugin.dispatch(effGetParamLabel, index, 0, buffer), 0);
        // Compares all 16 bytes by length, since an untouched buffer holds no terminator. This has
        // to come before the display request, which does write to it.
        EXPECT_EQ(std::string(buffer, sizeof(buffer)), std::string(sizeof(buffer), '#'));
        EXPECT_EQ(plugin.dispatch(effGetParamDisplay, index, 0, buffer), 0);
        EXPECT_EQ(buffer[0], 0);
        EXPECT_EQ(buffer[1], '#');
    }
}

TEST_F(HostPrograms, EveryProgramStartsAsBasicWithTheDefaults) {
    EXPECT_EQ(plugin.dispatch(effGetProgram), 0);
    float feedback = get(0);
    std::uint32_t bits;
    std::memcpy(&bits, &feedback, sizeof(bits));
    // Pins the exact float nearest 0.95: exponent 126 stands for a factor of 1/2 and the mantissa
    // for about 1.9.
    EXPECT_EQ(bits, 0x3F733333u);
    for (int32 n = 0; n < 32; ++n) {
        // The category has no effect: even -1 and 77 give the same name.
        for (intptr category : {0, 1, -1, 77}) {
            char buffer[kVstMaxProgNameLen] = {};
            EXPECT_EQ(plugin.dispatch(effGetProgramNameIndexed, n, category, buffer), 1);
            EXPECT_STREQ(buffer, "Basic");
        }
        plugin.dispatch(effSetProgram, 0, n);
        EXPECT_EQ(get(0), 0.95f);
        EXPECT_EQ(get(1), 1.0f);
        EXPECT_EQ(get(2), 0.0f);
        EXPECT_EQ(plugin.text(effGetProgramName), "Basic");
    }
    // Both refused requests must leave this text as it is, so the buffer is checked once after the
    // two.
    char buffer[8] = "keep";
    EXPECT_EQ(plugin.dispatch(effGetProgramNameIndexed, 32, 0, buffer), 0);
    EXPECT_EQ(plugin.dispatch(effGetProgramNameIndexed, -1, 0, buffer), 0);
    EXPECT_STREQ(buffer, "keep");
}

TEST_F(HostPrograms, EachProgramKeepsItsOwnValues) {
    set(0, 0.5f);
    plugin.dispatch(effSetProgram, 0, 1);
    EXPECT_EQ(get(0), 0.95f);
    set(2, 0.25f);
    // Program 0 gets back its 0.5 and does not show the 0.25 that was set in program 1.
    plugin.dispatch(effSetProgram, 0, 0);
    EXPECT_EQ(get(0), 0.5f);
    EXPECT_EQ(get(2), 0.0f);
    plugin.dispatch(effSetProgram, 0, 1);
    EXPECT_EQ(get(2), 0.25f);
    // Out of range: nothing changes.
    plugin.dispatch(effSetProgram, 0, 32);
    EXPECT_EQ(plugin.dispatch(effGetProgram), 1);
    EXPECT_EQ(get(2), 0.25f);
    set(3, 9.0f);
    EXPECT_EQ(get(3), 0.0f);
    EXPECT_EQ(plugin.dispatch(effString2Parameter, 0, 0, const_cast<char*>("0.1")), 0);
    // Still the default of program 1; had the text been taken, this would read 0.1.
    EXPECT_EQ(get(0), 0.95f);
    // No host call ever reports a parameter change (the fixture clears the calls made at creation).
    EXPECT_TRUE(RecordingHost::calls.empty());
}

TEST_F(HostPrograms, ParametersChangeTheSound) {
    // Dry Mix 0.5 of program 3 passes half the input; program 0 passes none.
    plugin.dispatch(effSetProgram, 0, 3);
    set(2, 0.5f);
    std::vector<float> in(16, 1.0f), out0, out1;
    plugin.play(in, out0, out1);
    // No loop has been recorded, so only the dry part sounds: 1.0 * 0.5 = 0.5. The first sample
    // already has the full value, as it does after the switch below, so the gain is not faded in
    // or out.
    EXPECT_EQ(out0, std::vector<float>(16, 0.5f));
    plugin.dispatch(effSetProgram, 0, 0);
    plugin.play(in, out0, out1);
    EXPECT_EQ(out0, std::vector<float>(16, 0.0f));
}

TEST_F(HostPrograms, RenameAffectsOnlyTheCurrentProgramAndIsCutTo23Characters) {
    plugin.dispatch(effSetProgram, 0, 4);
    // The longest name that fits: 23 characters and a terminator take bytes 0 to 23, and byte 24
    // must keep its '#'.
    std::string name23 = "Twenty-three characters";
    ASSERT_EQ(name23.size(), 23u);
    EXPECT_EQ(plugin.dispatch(effSetProgramName, 0, 0, name23.data()), 0);
    char buffer[40];
    std::memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(plugin.dispatch(effGetProgramName, 0, 0, buffer), 0);
    EXPECT_STREQ(buffer, name23.c_str());
    EXPECT_EQ(buffer[24], '#');
    // Programs 3 and 5 are the neighbours of the renamed program 4.
    EXPECT_EQ(plugin.text(effGetProgramNameIndexed, 3), "Basic");
    EXPECT_EQ(plugin.text(effGetProgramNameIndexed, 5), "Basic");

    std::string longName(100, 'x');
    plugin.dispatch(effSetProgramName, 0, 0, longName.data());
    std::memset(buffer, '#', sizeof(buffer));
    plugin.dispatch(effGetProgramName, 0, 0, buffer);
    // Building the string stops at the terminator, so getting exactly 23 characters back also
    // shows that the cut name was terminated.
    EXPECT_EQ(std::string(buffer), std::string(23, 'x'));
    EXPECT_EQ(buffer[24], '#');
}

TEST_F(HostPrograms, CopyGivesTheDestinationTheCurrentProgram) {
    set(1, 0.25f);
    std::string name = "Wash";
    plugin.dispatch(effSetProgramName, 0, 0, name.data());
    // The index names the destination and the source is the current program, which stays selected
    // afterwards.
    EXPECT_EQ(plugin.dispatch(effCopyProgram, 31), 1);
    EXPECT_EQ(plugin.dispatch(effGetProgram), 0);
    EXPECT_EQ(plugin.text(effGetProgramNameIndexed, 31), "Wash");
    EXPECT_EQ(plugin.dispatch(effCopyProgram, 32), 0);
    EXPECT_EQ(plugin.dispatch(effCopyProgram, -1), 0);
    // Copying a program onto itself is accepted and answers 1, unlike 32 and -1, which lie outside
    // the bank.
    EXPECT_EQ(plugin.dispatch(effCopyProgram, 0), 1);
    plugin.dispatch(effSetProgram, 0, 31);
    EXPECT_EQ(get(1), 0.25f);
    EXPECT_EQ(plugin.text(effGetProgramName), "Wash");
    EXPECT_EQ(plugin.text(effGetProgramNameIndexed, 30), "Basic");
}

}  // namespace
}  // namespace hosttest
