#include "programs/ProgramBank.h"

#include <cstring>
#include <new>

namespace vornelio {
namespace {

constexpr std::string_view kParameterNames[kNumParams] = {"Feedback", "Loop Mix", "Dry Mix"};
constexpr std::string_view kParameterLabel = "%";

constexpr std::memory_order kRelaxed = std::memory_order_relaxed;

float LoopProgram::*const kStoredValues[kNumParams] = {&LoopProgram::feedback, &LoopProgram::loopMix,
                                                       &LoopProgram::dryMix};

}  // namespace

ProgramBank::ProgramBank() noexcept
    : feedback(programBank[0].feedback), loopMix(programBank[0].loopMix), dryMix(programBank[0].dryMix) {}

std::unique_ptr<ProgramBank> ProgramBank::create() noexcept {
    return std::unique_ptr<ProgramBank>(new (std::nothrow) ProgramBank());
}

bool ProgramBank::setProgram(std::int32_t n) noexcept {
    if (!isValidProgram(n)) {
        return false;
    }
    curProgram = n;
    const LoopProgram& program = programBank[n];
    feedback.store(program.feedback, kRelaxed);
    loopMix.store(program.loopMix, kRelaxed);
    dryMix.store(program.dryMix, kRelaxed);
    return true;
}

void ProgramBank::setProgramName(std::string_view text) noexcept {
    char* name = programBank[curProgram].name;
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
    return std::string_view(name, strnlen(name, kProgramNameSize));
}

std::string_view ProgramBank::parameterName(std::int32_t index) noexcept {
    return isValidParameter(index) ? kParameterNames[index] : std::string_view{};
}

std::string_view ProgramBank::parameterLabel(std::int32_t index) noexcept {
    return isValidParameter(index) ? kParameterLabel : std::string_view{};
}

void ProgramBank::setParameter(std::int32_t index, float value) noexcept {
    std::atomic<float>* current = currentValue(index);
    if (current == nullptr) {
        return;
    }
    // The program keeps the change, so switching away and back brings it back.
    programBank[curProgram].*kStoredValues[index] = value;
    current->store(value, kRelaxed);
}

float ProgramBank::getParameter(std::int32_t index) const noexcept {
    const std::atomic<float>* current = currentValue(index);
    return current != nullptr ? current->load(kRelaxed) : 0.0f;
}

bool ProgramBank::copyProgram(std::int32_t destination) noexcept {
    if (!isValidProgram(destination)) {
        return false;
    }
    programBank[destination] = programBank[curProgram];
    return true;
}
ParameterValues ProgramBank::currentValues() const noexcept {
    return ParameterValues{feedback.load(kRelaxed), loopMix.load(kRelaxed), dryMix.load(kRelaxed)};
}

const LoopProgram* ProgramBank::storedProgram(std::int32_t n) const noexcept {
    return isValidProgram(n) ? &programBank[n] : nullptr;
}

std::atomic<float>* ProgramBank::currentValue(std::int32_t index) noexcept {
    switch (index) {
        case kFeedback: return &feedback;
        case kLoopMix: return &loopMix;
        case kDryMix: return &dryMix;
        default: return nullptr;
    }
}

const std::atomic<float>* ProgramBank::currentValue(std::int32_t index) const noexcept {
    return const_cast<ProgramBank*>(this)->currentValue(index);
}

}  // namespace vornelio
