/*
 * Drives a ProgramBank through its public calls and checks both what they return and the stored
 * records behind them. The fixture's helpers carry most tests: one pair records the whole bank and
 * shows that a request left it alone, another check compares the current values with the current
 * program's record. Parameter changes and renames act on the current program, so tests call
 * setProgram first to choose their target, while copyProgram takes its destination as an argument.
 * Floats are compared by their bits wherever a changed sign of zero must count as a difference.
 */
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "programs/ProgramBank.h"

namespace vornelio {
namespace {

// The bits of 0.95f, the default that EachProgramKeepsItsOwnValues expects for feedback.
constexpr std::uint32_t kFeedbackDefaultBits = 0x3F733333u;
// The first index past the three parameters, one further on, a negative one and both ends of the
// integer range.
constexpr std::int32_t kBadParameters[] = {3, 5, -1, INT32_MAX, INT32_MIN};
// Valid programs run from 0 to 31, so 32 is the first one outside.
constexpr std::int32_t kBadPrograms[] = {32, 33, -1, INT32_MAX, INT32_MIN};

std::string nameOf(const ProgramBank& bank, std::int32_t n) { return std::string(bank.programName(n)); }

// Compares bits, so -0.0 differs from 0.0 and a NaN equals itself. The name is compared over its
// whole field, so bytes left behind the terminator count as a difference too.
bool sameRecord(const LoopProgram& a, const LoopProgram& b) {
    return std::bit_cast<std::uint32_t>(a.feedback) == std::bit_cast<std::uint32_t>(b.feedback) &&
           std::bit_cast<std::uint32_t>(a.loopMix) == std::bit_cast<std::uint32_t>(b.loopMix) &&
           std::bit_cast<std::uint32_t>(a.dryMix) == std::bit_cast<std::uint32_t>(b.dryMix) &&
           std::memcmp(a.name, b.name, kProgramNameSize) == 0;
}

class ProgramBankTest : public ::testing::Test {
protected:
    // Every record and the current state, to show that an operation changed nothing.
    struct Snapshot {
        // Copies, not pointers into the bank, so later changes to the bank cannot reach them.
        LoopProgram records[kNumPrograms];
        std::int32_t program;
        ParameterValues values;
    };

    Snapshot snapshot() const {
        Snapshot s;
        for (std::int32_t n = 0; n < kNumPrograms; ++n) {
            s.records[n] = *bank->storedProgram(n);
        }
        s.program = bank->currentProgram();
        s.values = bank->currentValues();
        return s;
    }

    void expectUnchanged(const Snapshot& before) const {
        for (std::int32_t n = 0; n < kNumPrograms; ++n) {
            // EXPECT lets the loop go on, so a stray write across several records reports each
            // program it hit.
            EXPECT_TRUE(sameRecord(*bank->storedProgram(n), before.records[n])) << "program " << n;
        }
        EXPECT_EQ(bank->currentProgram(), before.program);
        const ParameterValues now = bank->currentValues();
        EXPECT_EQ(std::bit_cast<std::uint32_t>(now.feedback),
                  std::bit_cast<std::uint32_t>(before.values.feedback));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(now.loopMix),
                  std::bit_cast<std::uint32_t>(before.values.loopMix));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(now.dryMix),
                  std::bit_cast<std::uint32_t>(before.values.dryMix));
    }

    // The current values must always be the current program's stored values.
    void expectCurrentMatchesProgram() const {
        const LoopProgram& stored = *bank->storedProgram(bank->currentProgram());
        const ParameterValues now = bank->currentValues();
        EXPECT_EQ(std::bit_cast<std::uint32_t>(now.feedback), std::bit_cast<std::uint32_t>(stored.feedback));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(now.loopMix), std::bit_cast<std::uint32_t>(stored.loopMix));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(now.dryMix), std::bit_cast<std::uint32_t>(stored.dryMix));
        // Reads the same values by index, so both ways of reading must agree. Plain equality would
        // fail on a NaN, which is why no test here may store one and then call this check.
        EXPECT_EQ(bank->getParameter(kFeedback), now.feedback);
        EXPECT_EQ(bank->getParameter(kLoopMix), now.loopMix);
        EXPECT_EQ(bank->getParameter(kDryMix), now.dryMix);
    }

    // googletest builds a new fixture object for each test, so changes never carry over from one
    // test to the next. Tests that loop over cases replace the bank to get the same fresh start.
    std::unique_ptr<ProgramBank> bank = ProgramBank::create();
};

TEST_F(ProgramBankTest, StartsWithProgramZeroAndEveryProgramAtTheDefaults) {
    // ASSERT stops the test here, since the lines below dereference the bank.
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->currentProgram(), 0);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(bank->getParameter(kFeedback)), kFeedbackDefaultBits);
    EXPECT_EQ(bank->getParameter(kLoopMix), 1.0f);
    EXPECT_EQ(bank->getParameter(kDryMix), 0.0f);
    expectCurrentMatchesProgram();
    for (std::int32_t n = 0; n < kNumPrograms; ++n) {
        const LoopProgram& record = *bank->storedProgram(n);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(record.feedback), kFeedbackDefaultBits) << n;
        EXPECT_EQ(record.loopMix, 1.0f) << n;
        EXPECT_EQ(record.dryMix, 0.0f) << n;
        EXPECT_EQ(nameOf(*bank, n), "Basic") << n;
        // "Basic" fills bytes 0 to 4, so bytes 5 to 23 of the 24-byte field must be zero, not just
        // the first one after the text.
        for (int i = 5; i < kProgramNameSize; ++i) {
            EXPECT_EQ(record.name[i], '\0') << "program " << n << " name byte " << i;
        }
    }
}

// Each parameter's change is kept by the program it was made in: switching away brings back the other
// program's value, switching back brings back the change.
TEST_F(ProgramBankTest, EachProgramKeepsItsOwnValues) {
    struct Case {
        std::int32_t index;
        float defaultValue;
    };
    for (const Case c : {Case{kFeedback, 0.95f}, Case{kLoopMix, 1.0f}, Case{kDryMix, 0.0f}}) {
        SCOPED_TRACE(c.index);
        // A fresh bank takes away the previous case's 0.5, so each parameter is tested with the
        // others at their defaults.
        bank = ProgramBank::create();
        bank->setParameter(c.index, 0.5f);
        EXPECT_EQ(bank->getParameter(c.index), 0.5f);
        expectCurrentMatchesProgram();
        bank->setProgram(1);
        EXPECT_EQ(bank->getParameter(c.index), c.defaultValue);
        expectCurrentMatchesProgram();
        bank->setProgram(0);
        EXPECT_EQ(bank->getParameter(c.index), 0.5f);
        expectCurrentMatchesProgram();
    }
}

TEST_F(ProgramBankTest, ValuesAreStoredAsReceivedWithoutClamping) {
    // Values outside 0 to 1 would show a clamp. The -0.0 needs the comparison by bits below, since
    // == takes it for 0.0.
    const float values[] = {-3.5f, 2.0f, 1e20f, -0.0f, std::numeric_limits<float>::infinity()};
    for (float value : values) {
        bank->setParameter(kLoopMix, value);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(bank->getParameter(kLoopMix)),
                  std::bit_cast<std::uint32_t>(value));
        expectCurrentMatchesProgram();
    }
}

// A run of mixed requests over all programs; after each the current values equal the current program's.
TEST_F(ProgramBankTest, CurrentValuesAlwaysFollowTheCurrentProgram) {
    // The fixed seed repeats the same run, so a failing step can be reproduced.
    std::uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The lowest bits of such a generator repeat after a few steps (bit 0 merely alternates),
        // so they are dropped before the remainders are taken.
        return seed >> 8;
    };
    for (int step = 0; step < 2000; ++step) {
        switch (next() % 3) {
            // Gives -4 to 35, so 8 of the 40 possible numbers lie outside the bank and must be
            // ignored.
            case 0: bank->setProgram(static_cast<std::int32_t>(next() % 40) - 4); break;
            case 1:
                // Gives index -1 to 3, of which 0 to 2 are valid, and a value from 0 to 1
                // inclusive.
                bank->setParameter(static_cast<std::int32_t>(next() % 5) - 1,
                                   static_cast<float>(next() % 1000) / 999.0f);
                break;
            // The destination may be the current program itself or lie outside the bank; the
            // values must agree in those cases too.
            default: bank->copyProgram(static_cast<std::int32_t>(next() % 40) - 4); break;
        }
        expectCurrentMatchesProgram();
        // The helper's EXPECTs do not end the loop, so this stops at the first bad step and names
        // it instead of repeating the failure for the steps that follow.
        if (HasFailure()) {
            FAIL() << "at step " << step;
        }
    }
}

TEST_F(ProgramBankTest, SelectsEveryProgramInRangeAndIgnoresOthers) {
    for (std::int32_t n = 0; n < kNumPrograms; ++n) {
        // Each program gets its own number as a value before any is read back, so a selection that
        // landed on the wrong record would show in the second loop.
        bank->setProgram(n);
        bank->setParameter(kDryMix, static_cast<float>(n));
    }
    EXPECT_EQ(bank->currentProgram(), 31);
    for (std::int32_t n = 0; n < kNumPrograms; ++n) {
        bank->setProgram(n);
        EXPECT_EQ(bank->currentProgram(), n);
        EXPECT_EQ(bank->getParameter(kDryMix), static_cast<float>(n));
    }
    // Program 7 is neither end of the bank, so clamping a bad number to 0 or 31 would show as a
    // change.
    bank->setProgram(7);
    const Snapshot before = snapshot();
    for (std::int32_t n : kBadPrograms) {
        bank->setProgram(n);
        expectUnchanged(before);
    }
}

TEST_F(ProgramBankTest, ParameterIndexOutsideTheListChangesNothingAndReadsZero) {
    // A value other than the default, so that a reset to the defaults would also be noticed.
    bank->setParameter(kFeedback, 0.25f);
    const Snapshot before = snapshot();
    for (std::int32_t index : kBadParameters) {
        SCOPED_TRACE(index);
        bank->setParameter(index, 0.75f);
        expectUnchanged(before);
        // Zero bits demand +0.0; -0.0 would fail.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(bank->getParameter(index)), 0u);
    }
}

TEST_F(ProgramBankTest, NamesAndLabelsOfTheThreeParametersAndNoOther) {
    EXPECT_EQ(ProgramBank::parameterName(kFeedback), "Feedback");
    EXPECT_EQ(ProgramBank::parameterName(kLoopMix), "Loop Mix");
    EXPECT_EQ(ProgramBank::parameterName(kDryMix), "Dry Mix");
    for (std::int32_t index = 0; index < kNumParams; ++index) {
        EXPECT_EQ(ProgramBank::parameterLabel(index), "%") << index;
    }
    for (std::int32_t index : kBadParameters) {
        EXPECT_TRUE(ProgramBank::parameterName(index).empty()) << index;
        EXPECT_TRUE(ProgramBank::parameterLabel(index).empty()) << index;
    }
}

// Renaming stores at most 23 characters and affects only the current program.
TEST_F(ProgramBankTest, RenameStoresAtMostTwentyThreeCharacters) {
    const std::string exact23 = "ABCDEFGHIJKLMNOPQRSTUVW";
    ASSERT_EQ(exact23.size(), 23u);
    struct Case {
        std::string given;
        std::string stored;
    };
    // The field holds 23 characters and a terminator: the 24th character X is dropped, and 223
    // characters are cut to the same 23. An empty name is stored as empty and does not bring back
    // "Basic".
    const Case cases[] = {{"", ""},
                          {"Pad", "Pad"},
                          {exact23, exact23},
                          {exact23 + "X", exact23},
                          {exact23 + std::string(200, 'Y'), exact23}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        bank = ProgramBank::create();
        // A program in the middle of the bank has a neighbour on each side that an overlong write
        // could damage.
        bank->setProgram(4);
        bank->setProgramName(c.given);
        EXPECT_EQ(nameOf(*bank, 4), c.stored);

        // The name field stays terminated, and the next record, right behind it, is untouched.
        EXPECT_EQ(bank->storedProgram(4)->name[kProgramNameSize - 1], '\0');
        // A default-constructed record equals an untouched program, so this covers the neighbour's
        // values as well as its name.
        EXPECT_TRUE(sameRecord(*bank->storedProgram(5), LoopProgram{}));
        for (std::int32_t n = 0; n < kNumPrograms; ++n) {
            if (n != 4) {
                EXPECT_EQ(nameOf(*bank, n), "Basic") << n;
            }
        }
    }
}

TEST_F(ProgramBankTest, RenamingShorterLeavesNoTailOfTheOldName) {
    bank->setProgramName("A rather long old name");
    bank->setProgramName("New");
    EXPECT_EQ(nameOf(*bank, 0), "New");
    // The old name had 22 characters. Reading the name as text could stop at the first zero and
    // hide its tail, so the raw bytes are checked.
    for (int i = 3; i < kProgramNameSize; ++i) {
        EXPECT_EQ(bank->storedProgram(0)->name[i], '\0') << i;
    }
}

// A name ends at its first zero byte, as a host's text does.
TEST_F(ProgramBankTest, RenameEndsAtAZeroByte) {
    // The explicit length of 9 carries the zero byte and "Tail" into the call; built from the
    // literal alone, the view would already end after "Lead".
    bank->setProgramName(std::string_view("Lead\0Tail", 9));
    EXPECT_EQ(nameOf(*bank, 0), "Lead");
}

TEST_F(ProgramBankTest, ProgramsOutsideTheBankHaveNoName) {
    for (std::int32_t n : kBadPrograms) {
        EXPECT_TRUE(bank->programName(n).empty()) << n;
    }
}

TEST_F(ProgramBankTest, CopyGivesTheDestinationTheWholeCurrentRecord) {
    // The destination first gets a long name, so a copy of only the text part would leave its tail.
    bank->setProgram(31);
    bank->setProgramName("ABCDEFGHIJKLMNOPQRSTUVW");
    bank->setProgram(0);
    bank->setProgramName("Short");
    // Three different values, none a default, so that a field left out or swapped in the copy
    // would show.
    bank->setParameter(kFeedback, 0.5f);
    bank->setParameter(kLoopMix, 0.25f);
    bank->setParameter(kDryMix, 0.125f);
    const Snapshot before = snapshot();

    EXPECT_TRUE(bank->copyProgram(31));
    EXPECT_TRUE(sameRecord(*bank->storedProgram(31), *bank->storedProgram(0)));
    EXPECT_EQ(nameOf(*bank, 31), "Short");

    // Only program 31 changed; the current program and values did not.
    Snapshot expected = before;
    // Built from the snapshot, not from the bank after the copy, so a copy that damaged its own
    // source would fail as well.
    expected.records[31] = before.records[0];
    expectUnchanged(expected);
}

TEST_F(ProgramBankTest, CopyFromAnotherCurrentProgramLeavesTheCurrentValues) {
    bank->setProgram(5);
    bank->setParameter(kDryMix, 0.5f);
    bank->setProgramName("Five");
    // Neither source nor destination is program 0, so a copy that took the first record instead of
    // the current one would be caught.
    EXPECT_TRUE(bank->copyProgram(2));
    EXPECT_TRUE(sameRecord(*bank->storedProgram(2), *bank->storedProgram(5)));
    EXPECT_EQ(bank->currentProgram(), 5);
    bank->setParameter(kDryMix, 0.75f);  // later changes go to program 5 only
    bank->setProgram(2);
    // Still 0.5, not 0.75: the copy is a separate record and does not follow its source.
    EXPECT_EQ(bank->getParameter(kDryMix), 0.5f);
    EXPECT_EQ(nameOf(*bank, 2), "Five");
}

TEST_F(ProgramBankTest, CopyOntoItselfOrOutsideTheBankChangesNothing) {
    bank->setParameter(kFeedback, 0.5f);
    bank->setProgramName("Zero");
    const Snapshot before = snapshot();
    // Copying program 0 onto itself counts as a success although nothing changes; only a
    // destination outside the bank returns false.
    EXPECT_TRUE(bank->copyProgram(0));
    expectUnchanged(before);
    for (std::int32_t n : kBadPrograms) {
        EXPECT_FALSE(bank->copyProgram(n)) << n;
        expectUnchanged(before);
    }
}

// Three 4-byte floats put the name at byte 12, and its 24 bytes end the record at 36. Adding,
// reordering or resizing a field breaks this layout.
TEST(ProgramRecord, HasItsFieldsInOrderWithoutPadding) {
    EXPECT_EQ(offsetof(LoopProgram, feedback), 0u);
    EXPECT_EQ(offsetof(LoopProgram, loopMix), 4u);
    EXPECT_EQ(offsetof(LoopProgram, dryMix), 8u);
    EXPECT_EQ(offsetof(LoopProgram, name), 12u);
    EXPECT_EQ(sizeof(LoopProgram), 36u);
}

}  // namespace
}  // namespace vornelio
