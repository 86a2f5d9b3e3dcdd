// The bank of 32 programs and the three parameters they store, kept apart from any host interface: the
// plug-in forwards the host's program and parameter requests here.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

namespace vornelio {

inline constexpr std::int32_t kNumPrograms = 32;
inline constexpr std::int32_t kNumParams = 3;

// Parameter indices.
inline constexpr std::int32_t kFeedback = 0;
inline constexpr std::int32_t kLoopMix = 1;
inline constexpr std::int32_t kDryMix = 2;

// Bytes of a program's name field: 23 characters and the terminator.
inline constexpr int kProgramNameSize = 24;
inline constexpr int kMaxProgramNameLength = kProgramNameSize - 1;

// One program: the three stored parameter values and a zero-terminated name.
struct LoopProgram {
    float feedback = 0.95f;
    float loopMix = 1.0f;
    float dryMix = 0.0f;
    char name[kProgramNameSize] = "Basic";  // the bytes after the text are zero
};

// The three current values as the audio thread copies them at the start of a block.
struct ParameterValues {
    float feedback;
    float loopMix;
    float dryMix;
};

// Holds the 32 programs, the current program number and the current parameter values. The current values
// always equal the stored values of the current program: setProgram copies them out of the record, and
// setParameter writes the record and the current value together. There is no edit buffer apart from the
// records, so switching programs never loses a change. Names and texts are handed out as strings; fitting
// them into a host's buffers is the front-end's business.
//
// Threads: the host may call the program and parameter operations from any of its threads, the audio
// thread included, and they may run while the audio thread reads the values for a block. The operations
// that change the bank take turns through a short spin lock among themselves (they never sleep or call
// the system). Every change publishes the three current values as one snapshot into a small ring of slots;
// the audio thread reads the newest snapshot wait-free (readValues), so a block always plays with three
// values that were current together: one program's, or those after one complete setParameter.
class ProgramBank {
public:
    // All 32 programs at the defaults (Feedback 0.95, Loop Mix 1.0, Dry Mix 0.0, named "Basic"), program 0
    // current. Allocates nothing.
    ProgramBank() noexcept;

    ProgramBank(const ProgramBank&) = delete;
    ProgramBank& operator=(const ProgramBank&) = delete;

    // Creates a bank on the heap; null if the memory cannot be had. Never throws.
    static std::unique_ptr<ProgramBank> create() noexcept;

    std::int32_t currentProgram() const noexcept { return curProgram.load(std::memory_order_relaxed); }

    // Selects program n and loads its stored values as the current ones. A number outside 0 to 31 changes
    // nothing and answers false.
    bool setProgram(std::int32_t n) noexcept;

    // Renames the current program. The name ends at the text's first zero byte or after 23 characters,
    // whichever comes first; the rest of the name field is zeroed.
    void setProgramName(std::string_view text) noexcept;

    // Program n's name; empty for a number outside 0 to 31.
    std::string_view programName(std::int32_t n) const noexcept;

    // Stores the value, as received and unclamped, in the current program and as the current value. Any
    // other index changes nothing.
    void setParameter(std::int32_t index, float value) noexcept;

    // Stores all three values in the current program and as the current values, in one snapshot.
    void setParameters(const ParameterValues& values) noexcept;

    // The current value of a parameter; 0.0 for any other index.
    float getParameter(std::int32_t index) const noexcept;

    // Copies the whole current program, values and entire name field, over program destination and
    // answers true; the current program and values stay. A destination outside 0 to 31 answers false and
    // changes nothing.
    bool copyProgram(std::int32_t destination) noexcept;

    // The newest snapshot of the three current values, for the audio thread at the start of a block.
    // Wait-free: it answers false, leaving `values` as it was, in the rare case that writers have gone
    // round the whole ring while it read; the block then keeps the values of the block before.
    bool readValues(ParameterValues& values) const noexcept;

    // The three current values, as of the newest snapshot. For control threads (it tries again where
    // readValues would give up).
    ParameterValues currentValues() const noexcept;

    // The stored record of program n, or null outside 0 to 31.
    const LoopProgram* storedProgram(std::int32_t n) const noexcept;

    // "Feedback", "Loop Mix", "Dry Mix"; empty for any other index.
    static std::string_view parameterName(std::int32_t index) noexcept;
    // "%" for the three parameters; empty for any other index.
    static std::string_view parameterLabel(std::int32_t index) noexcept;

    static constexpr bool isValidProgram(std::int32_t n) noexcept { return n >= 0 && n < kNumPrograms; }
    static constexpr bool isValidParameter(std::int32_t index) noexcept {
        return index >= 0 && index < kNumParams;
    }

private:
    // One published snapshot. `sequence` is odd while a writer fills the slot and moves on by two with each
    // fill, so a reader that sees the same even number before and after reading the values has read one
    // whole snapshot.
    struct Slot {
        std::atomic<std::uint32_t> sequence{0};
        std::atomic<float> values[kNumParams];
    };
    static constexpr int kSlots = 4;

    // The writers' turns: taken by every operation that changes a record or the current values.
    class WriterTurn {
    public:
        explicit WriterTurn(const ProgramBank& bank) noexcept;
        ~WriterTurn();
        WriterTurn(const WriterTurn&) = delete;
        WriterTurn& operator=(const WriterTurn&) = delete;

    private:
        std::atomic_flag& flag_;
    };

    // Publishes `current` as the newest snapshot. Inside a writer's turn.
    void publish() noexcept;

    LoopProgram programBank[kNumPrograms];
    std::atomic<std::int32_t> curProgram{0};  // written inside a writer's turn
    ParameterValues current;                  // the writers' copy of the current values
    Slot slots[kSlots];
    std::atomic<std::uint32_t> newest{0};
    mutable std::atomic_flag writing = ATOMIC_FLAG_INIT;

    static_assert(std::atomic<float>::is_always_lock_free && std::atomic<std::uint32_t>::is_always_lock_free,
                  "the audio thread must read the current values without a lock");
};

inline bool ProgramBank::readValues(ParameterValues& values) const noexcept {
    const Slot& slot = slots[newest.load(std::memory_order_acquire)];
    const std::uint32_t before = slot.sequence.load(std::memory_order_acquire);
    // Acquire loads: the sequence number read after them cannot be older than what they saw.
    const ParameterValues read{slot.values[kFeedback].load(std::memory_order_acquire),
                               slot.values[kLoopMix].load(std::memory_order_acquire),
                               slot.values[kDryMix].load(std::memory_order_acquire)};
    if ((before & 1) != 0 || slot.sequence.load(std::memory_order_relaxed) != before) {
        return false;
    }
    values = read;
    return true;
}

}  // namespace vornelio
