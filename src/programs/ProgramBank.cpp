/*
 * Keeps the program records and the current parameter values in step, and passes the values to
 * readers through a ring of snapshots. An operation that changes a record holds a WriterTurn to
 * its end; if it also sets `current`, it calls publish before letting go. Value reads go through
 * the slots and never touch `current`, which belongs to the writers. Names and stored records are
 * read straight from the bank, without a turn.
 */
#include "programs/ProgramBank.h"

#include <cstring>
#include <new>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <immintrin.h>
#endif

namespace vornelio {
namespace {

constexpr std::string_view kParameterNames[kNumParams] = {"Feedback", "Loop Mix", "Dry Mix"};
constexpr std::string_view kParameterLabel = "%";

constexpr std::memory_order kRelaxed = std::memory_order_relaxed;

// Indexed by parameter number, so the order here and in kCurrentValues must follow kFeedback,
// kLoopMix, kDryMix.
float LoopProgram::*const kStoredValues[kNumParams] = {&LoopProgram::feedback, &LoopProgram::loopMix,
                                                       &LoopProgram::dryMix};
float ParameterValues::*const kCurrentValues[kNumParams] = {
    &ParameterValues::feedback, &ParameterValues::loopMix, &ParameterValues::dryMix};

}  // namespace

// Acquire pairs with the destructor's release, so a writer sees all that the previous one did;
// that is why curProgram can be read relaxed inside a turn. A turn does not nest: a second one on
// the same thread would spin forever.
ProgramBank::WriterTurn::WriterTurn(const ProgramBank& bank) noexcept : flag_(bank.writing) {
    while (flag_.test_and_set(std::memory_order_acquire)) {
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
        _mm_pause();
#endif
    }
}

ProgramBank::WriterTurn::~WriterTurn() { flag_.clear(std::memory_order_release); }

// `current` can be read from program 0 because programBank is declared, and so initialised, before
// it. No turn is needed to publish, as no other thread can know the object yet.
ProgramBank::ProgramBank() noexcept
    : current{programBank[0].feedback, programBank[0].loopMix, programBank[0].dryMix} {
    publish();
}

std::unique_ptr<ProgramBank> ProgramBank::create() noexcept {
    return std::unique_ptr<ProgramBank>(new (std::nothrow) ProgramBank());
}

void ProgramBank::publish() noexcept {
    // Fills the slot after the newest, so a reader still on the newest is undisturbed until the
    // ring comes round: with newest at 3, this fills slot 0, and only the fourth publish from here
    // refills slot 3.
    const std::uint32_t next = (newest.load(kRelaxed) + 1) % kSlots;
    Slot& slot = slots[next];
    const std::uint32_t sequence = slot.sequence.load(kRelaxed);
    // The values are stored with release ordering, so a reader that sees one of them also sees the odd
    // sequence number stored before it, and knows the slot was being filled.
    slot.sequence.store(sequence + 1, kRelaxed);
    slot.values[kFeedback].store(current.feedback, std::memory_order_release);
    slot.values[kLoopMix].store(current.loopMix, std::memory_order_release);
    slot.values[kDryMix].store(current.dryMix, std::memory_order_release);
    slot.sequence.store(sequence + 2, std::memory_order_release);
    // Moved last, so a reader that picks up the new index finds the slot already filled.
    newest.store(next, std::memory_order_release);
}

ParameterValues ProgramBank::currentValues() const noexcept {
    ParameterValues values{};
    // Each retry loads `newest` again, so it moves on to a later slot instead of waiting for the
    // overwritten one.
    while (!readValues(values)) {
    }
    return values;
}

bool ProgramBank::setProgram(std::int32_t n) noexcept {
    if (!isValidProgram(n)) {
        return false;
    }
    const WriterTurn turn(*this);
    // The number and the values change within one turn; otherwise a setParameter in between could
    // write to one program while `current` held another's values.
    curProgram.store(n, kRelaxed);
    const LoopProgram& program = programBank[n];
    current = ParameterValues{program.feedback, program.loopMix, program.dryMix};
    publish();
    return true;
}

void ProgramBank::setProgramName(std::string_view text) noexcept {
    const WriterTurn turn(*this);
    char* name = programBank[curProgram.load(kRelaxed)].name;
    std::memset(name, 0, kProgramNameSize);
    // At most 23 characters; the zeroed field supplies the terminator.
    for (std::size_t i = 0; i < text.size() && i < kMaxProgramNameLength && text[i] != '\0'; ++i) {
        name[i] = text[i];
    }
}

std::string_view ProgramBank::programName(std::int32_t n) const noexcept {
    if (!isValidProgram(n)) {
        return {};
    }
    const char* name = programBank[n].name;
    // The view points into the record itself, so it is valid only while the bank lives. The bound
    // keeps the scan inside the field.
    return std::string_view(name, strnlen(name, kProgramNameSize));
}

std::string_view ProgramBank::parameterName(std::int32_t index) noexcept {
    return isValidParameter(index) ? kParameterNames[index] : std::string_view{};
}

std::string_view ProgramBank::parameterLabel(std::int32_t index) noexcept {
    return isValidParameter(index) ? kParameterLabel : std::string_view{};
}

void ProgramBank::setParameter(std::int32_t index, float value) noexcept {
    if (!isValidParameter(index)) {
        return;
    }
    const WriterTurn turn(*this);
    // The program keeps the change, so switching away and back brings it back.
    programBank[curProgram.load(kRelaxed)].*kStoredValues[index] = value;
    current.*kCurrentValues[index] = value;
    publish();
}

void ProgramBank::setParameters(const ParameterValues& values) noexcept {
    const WriterTurn turn(*this);
    LoopProgram& program = programBank[curProgram.load(kRelaxed)];
    program.feedback = values.feedback;
    program.loopMix = values.loopMix;
    program.dryMix = values.dryMix;
    current = values;
    publish();
}

float ProgramBank::getParameter(std::int32_t index) const noexcept {
    if (!isValidParameter(index)) {
        return 0.0f;
    }
    return currentValues().*kCurrentValues[index];
}

bool ProgramBank::copyProgram(std::int32_t destination) noexcept {
    if (!isValidProgram(destination)) {
        return false;
    }
    const WriterTurn turn(*this);
    // Nothing is published, because the current values do not change, even when the destination is
    // the current program.
    programBank[destination] = programBank[curProgram.load(kRelaxed)];
    return true;
}

const LoopProgram* ProgramBank::storedProgram(std::int32_t n) const noexcept {
    return isValidProgram(n) ? &programBank[n] : nullptr;
}

}  // namespace vornelio
