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
// Threads: the host may call the program and parameter operations from its control threads, and
// setParameter may run while the audio thread reads currentValues(). The current values are atomics read
// and written with relaxed ordering: each value is torn-free, and a change made during a block is seen
// from the next block on. The records themselves are touched only by the control operations.
class ProgramBank {
public:
    // All 32 programs at the defaults (Feedback 0.95, Loop Mix 1.0, Dry Mix 0.0, named "Basic"), program 0
    // current. Allocates nothing.
    ProgramBank() noexcept;

    ProgramBank(const ProgramBank&) = delete;
    ProgramBank& operator=(const ProgramBank&) = delete;

    // Creates a bank on the heap; null if the memory cannot be had. Never throws.
    static std::unique_ptr<ProgramBank> create() noexcept;

    std::int32_t currentProgram() const noexcept { return curProgram; }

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

    // The current value of a parameter; 0.0 for any other index.
    float getParameter(std::int32_t index) const noexcept;

    // Copies the whole current program, values and entire name field, over program destination and
    // answers true; the current program and values stay. A destination outside 0 to 31 answers false and
    // changes nothing.
    bool copyProgram(std::int32_t destination) noexcept;

    // The three current values, for the audio thread to copy once per block. Lock-free.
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
    std::atomic<float>* currentValue(std::int32_t index) noexcept;
    const std::atomic<float>* currentValue(std::int32_t index) const noexcept;

    LoopProgram programBank[kNumPrograms];
    std::int32_t curProgram = 0;
    std::atomic<float> feedback;
    std::atomic<float> loopMix;
    std::atomic<float> dryMix;

    static_assert(std::atomic<float>::is_always_lock_free,
                  "the audio thread must read the current values without a lock");
};

}  // namespace vornelio
