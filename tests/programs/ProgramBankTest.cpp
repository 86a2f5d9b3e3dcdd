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
#include "programs/ValueText.h"

namespace vornelio {
namespace {

constexpr std::uint32_t kFeedbackDefaultBits = 0x3F733333u;
constexpr std::int32_t kBadParameters[] = {3, 5, -1, INT32_MAX, INT32_MIN};
constexpr std::int32_t kBadPrograms[] = {32, 33, -1, INT32_MAX, INT32_MIN};

constexpr int kGuard = 8;
constexpr char kSentinel = '\x5A';

// A host's text buffer of a given size with guard bytes on both sides, all prefilled with the sentinel.
class GuardedBuffer {
public:
    explicit GuardedBuffer(int bufferSize)
        : size(bufferSize), bytes(kGuard + bufferSize + kGuard, kSentinel) {}

    char* data() { return bytes.data() + kGuard; }
    // The text up to its terminator, or all the bytes if there is none.
    std::string text() const {
        const char* begin = bytes.data() + kGuard;
        const void* end = std::memchr(begin, '\0', size);
        return std::string(begin, end != nullptr ? static_cast<const char*>(end) : begin + size);
    }

    // True if no byte outside the buffer's size was written.
    bool guardsIntact() const {
        for (int i = 0; i < kGuard; ++i) {
            if (bytes[i] != kSentinel || bytes[kGuard + size + i] != kSentinel) {
                return false;
            }
        }
        return true;
    }
    // True if no byte at all was written.
    bool untouched() const {
        for (char c : bytes) {
            if (c != kSentinel) {
                return false;
            }
        }
        return true;
    }

private:
    int size;
    std::vector<char> bytes;
};

std::string nameOf(const ProgramBank& bank, std::int32_t n) {
    GuardedBuffer buffer(kProgramNameSize);
    EXPECT_TRUE(bank.getProgramNameIndexed(0, n, buffer.data()));
    EXPECT_TRUE(buffer.guardsIntact());
    return buffer.text();
}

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
        EXPECT_EQ(bank->getParameter(kFeedback), now.feedback);
        EXPECT_EQ(bank->getParameter(kLoopMix), now.loopMix);
        EXPECT_EQ(bank->getParameter(kDryMix), now.dryMix);
    }

    std::unique_ptr<ProgramBank> bank = ProgramBank::create();
};

TEST_F(ProgramBankTest, StartsWithProgramZeroAndEveryProgramAtTheDefaults) {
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
    std::uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int step = 0; step < 2000; ++step) {
        switch (next() % 3) {
            case 0:
                bank->setProgram(static_cast<std::int32_t>(next() % 40) - 4);
                break;
            case 1:
                bank->setParameter(static_cast<std::int32_t>(next() % 5) - 1,
                                   static_cast<float>(next() % 1000) / 999.0f);
                break;
            default:
                bank->copyProgram(static_cast<std::int32_t>(next() % 40) - 4);
                break;
        }
        expectCurrentMatchesProgram();
        if (HasFailure()) {
            FAIL() << "at step " << step;
        }
    }
}

TEST_F(ProgramBankTest, SelectsEveryProgramInRangeAndIgnoresOthers) {
    for (std::int32_t n = 0; n < kNumPrograms; ++n) {
        bank->setProgram(n);
        bank->setParameter(kDryMix, static_cast<float>(n));
    }
    EXPECT_EQ(bank->currentProgram(), 31);
    for (std::int32_t n = 0; n < kNumPrograms; ++n) {
        bank->setProgram(n);
        EXPECT_EQ(bank->currentProgram(), n);
        EXPECT_EQ(bank->getParameter(kDryMix), static_cast<float>(n));
    }
    bank->setProgram(7);
    const Snapshot before = snapshot();
    for (std::int32_t n : kBadPrograms) {
        bank->setProgram(n);
        expectUnchanged(before);
    }
}

TEST_F(ProgramBankTest, ParameterIndexOutsideTheListChangesNothingAndReadsZero) {
    bank->setParameter(kFeedback, 0.25f);
    const Snapshot before = snapshot();
    for (std::int32_t index : kBadParameters) {
        SCOPED_TRACE(index);
        bank->setParameter(index, 0.75f);
        expectUnchanged(before);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(bank->getParameter(index)), 0u);
    }
}

TEST_F(ProgramBankTest, NamesLabelsAndDisplaysFitTheirBuffers) {
    bank->setParameter(kLoopMix, 0.7f);
    struct Case {
        std::int32_t index;
        const char* name;
        const char* display;
    };
    for (const Case c : {Case{kFeedback, "Feedback", "0.949999"}, Case{kLoopMix, "Loop Mix", "0.699999"},
                         Case{kDryMix, "Dry Mix", "0.000000"}}) {
        SCOPED_TRACE(c.index);
        GuardedBuffer name(kParameterTextSize);
        bank->getParameterName(c.index, name.data());
        EXPECT_EQ(name.text(), c.name);
        EXPECT_TRUE(name.guardsIntact());

        GuardedBuffer label(kParameterLabelSize);
        bank->getParameterLabel(c.index, label.data());
        EXPECT_EQ(label.text(), "%");
        EXPECT_TRUE(label.guardsIntact());

        GuardedBuffer display(kParameterTextSize);
        bank->getParameterDisplay(c.index, display.data());
        EXPECT_EQ(display.text(), c.display);
        EXPECT_TRUE(display.guardsIntact());
    }
}

// The display shows the value most recently set, through the same text routine, for values in and out of
// range.
TEST_F(ProgramBankTest, DisplayShowsTheValueJustSet) {
    const float values[] = {0.95f, 0.3f, 1.0f, -0.5f, 12.34f, 1e8f, -0.0f};
    for (std::int32_t index = 0; index < kNumParams; ++index) {
        for (float value : values) {
            bank->setParameter(index, value);
            char expected[kValueTextLength + 1];
            float2string(value, expected);
            GuardedBuffer display(kParameterTextSize);
            bank->getParameterDisplay(index, display.data());
            EXPECT_EQ(display.text(), expected) << "index " << index << " value " << value;
            EXPECT_TRUE(display.guardsIntact());
        }
    }
}

TEST_F(ProgramBankTest, UnknownParameterLeavesNameAndLabelUntouchedAndDisplayEmpty) {
    for (std::int32_t index : kBadParameters) {
        SCOPED_TRACE(index);
        GuardedBuffer name(kParameterTextSize);
        bank->getParameterName(index, name.data());
        EXPECT_TRUE(name.untouched());

        GuardedBuffer label(kParameterLabelSize);
        bank->getParameterLabel(index, label.data());
        EXPECT_TRUE(label.untouched());

        GuardedBuffer display(kParameterTextSize);
        bank->getParameterDisplay(index, display.data());
        EXPECT_EQ(display.data()[0], '\0');
        EXPECT_TRUE(display.guardsIntact());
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
    const Case cases[] = {{"", ""},
                          {"Pad", "Pad"},
                          {exact23, exact23},
                          {exact23 + "X", exact23},
                          {exact23 + std::string(200, 'Y'), exact23}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        bank = ProgramBank::create();
        bank->setProgram(4);
        bank->setProgramName(c.given.c_str());

        GuardedBuffer current(kProgramNameSize);
        bank->getProgramName(current.data());
        EXPECT_EQ(current.text(), c.stored);
        EXPECT_TRUE(current.guardsIntact());
        EXPECT_EQ(nameOf(*bank, 4), c.stored);

        // The name field stays terminated, and the next record, right behind it, is untouched.
        EXPECT_EQ(bank->storedProgram(4)->name[kProgramNameSize - 1], '\0');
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
    for (int i = 3; i < kProgramNameSize; ++i) {
        EXPECT_EQ(bank->storedProgram(0)->name[i], '\0') << i;
    }
}

TEST_F(ProgramBankTest, IndexedNameIgnoresTheCategoryAndRefusesUnknownPrograms) {
    bank->setProgram(9);
    bank->setProgramName("Nine");
    for (std::int32_t category : {0, 1, -1, 99, INT32_MIN, INT32_MAX}) {
        GuardedBuffer buffer(kProgramNameSize);
        EXPECT_TRUE(bank->getProgramNameIndexed(category, 9, buffer.data()));
        EXPECT_EQ(buffer.text(), "Nine") << category;
    }
    for (std::int32_t n : kBadPrograms) {
        GuardedBuffer buffer(kProgramNameSize);
        EXPECT_FALSE(bank->getProgramNameIndexed(0, n, buffer.data())) << n;
        EXPECT_TRUE(buffer.untouched()) << n;
    }
}

TEST_F(ProgramBankTest, CopyGivesTheDestinationTheWholeCurrentRecord) {
    // The destination first gets a long name, so a copy of only the text part would leave its tail.
    bank->setProgram(31);
    bank->setProgramName("ABCDEFGHIJKLMNOPQRSTUVW");
    bank->setProgram(0);
    bank->setProgramName("Short");
    bank->setParameter(kFeedback, 0.5f);
    bank->setParameter(kLoopMix, 0.25f);
    bank->setParameter(kDryMix, 0.125f);
    const Snapshot before = snapshot();

    EXPECT_TRUE(bank->copyProgram(31));
    EXPECT_TRUE(sameRecord(*bank->storedProgram(31), *bank->storedProgram(0)));
    EXPECT_EQ(nameOf(*bank, 31), "Short");

    // Only program 31 changed; the current program and values did not.
    Snapshot expected = before;
    expected.records[31] = before.records[0];
    expectUnchanged(expected);
}

TEST_F(ProgramBankTest, CopyFromAnotherCurrentProgramLeavesTheCurrentValues) {
    bank->setProgram(5);
    bank->setParameter(kDryMix, 0.5f);
    bank->setProgramName("Five");
    EXPECT_TRUE(bank->copyProgram(2));
    EXPECT_TRUE(sameRecord(*bank->storedProgram(2), *bank->storedProgram(5)));
    EXPECT_EQ(bank->currentProgram(), 5);
    bank->setParameter(kDryMix, 0.75f);  // later changes go to program 5 only
    bank->setProgram(2);
    EXPECT_EQ(bank->getParameter(kDryMix), 0.5f);
    EXPECT_EQ(nameOf(*bank, 2), "Five");
}

TEST_F(ProgramBankTest, CopyOntoItselfOrOutsideTheBankChangesNothing) {
    bank->setParameter(kFeedback, 0.5f);
    bank->setProgramName("Zero");
    const Snapshot before = snapshot();
    EXPECT_TRUE(bank->copyProgram(0));
    expectUnchanged(before);
    for (std::int32_t n : kBadPrograms) {
        EXPECT_FALSE(bank->copyProgram(n)) << n;
        expectUnchanged(before);
    }
}

TEST(ProgramRecord, HasItsFieldsInOrderWithoutPadding) {
    EXPECT_EQ(offsetof(LoopProgram, feedback), 0u);
    EXPECT_EQ(offsetof(LoopProgram, loopMix), 4u);
    EXPECT_EQ(offsetof(LoopProgram, dryMix), 8u);
    EXPECT_EQ(offsetof(LoopProgram, name), 12u);
    EXPECT_EQ(sizeof(LoopProgram), 36u);
}

}  // namespace
}  // namespace vornelio
