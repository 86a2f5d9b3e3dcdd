#include "programs/ProgramBank.h"

#include <cstring>
#include <new>

#include "programs/ValueText.h"

namespace vornelio {
namespace {

constexpr const char* kParameterNames[kNumParams] = {"Feedback", "Loop Mix", "Dry Mix"};
constexpr char kParameterLabel[] = "%";
static_assert(sizeof(kParameterLabel) <= kParameterLabelSize);

constexpr std::memory_order kRelaxed = std::memory_order_relaxed;

float LoopProgram::*const kStoredValues[kNumParams] = {&LoopProgram::feedback, &LoopProgram::loopMix,
                                                       &LoopProgram::dryMix};

}  // namespace

ProgramBank::ProgramBank() noexcept
    : feedback(programBank[0].feedback), loopMix(programBank[0].loopMix), dryMix(programBank[0].dryMix) {}

std::unique_ptr<ProgramBank> ProgramBank::create() noexcept {
    return std::unique_ptr<ProgramBank>(new (std::nothrow) ProgramBank());
}

void ProgramBank::setProgram(std::int32_t n) noexcept {
    if (!isValidProgram(n)) {
        return;
    }
    curProgram = n;
    const LoopProgram& program = programBank[n];
    feedback.store(program.feedback, kRelaxed);
    loopMix.store(program.loopMix, kRelaxed);
    dryMix.store(program.dryMix, kRelaxed);
}

void ProgramBank::setProgramName(const char* text) noexcept {
    if (text == nullptr) {
        return;
    }
    char* name = programBank[curProgram].name;
    std::memset(name, 0, kProgramNameSize);
    // At most 23 characters; the zeroed field supplies the terminator.
    for (int i = 0; i < kProgramNameSize - 1 && text[i] != '\0'; ++i) {
        name[i] = text[i];
    }
}

void ProgramBank::getProgramName(char* text) const noexcept {
    if (text == nullptr) {
        return;
    }
    const char* name = programBank[curProgram].name;
    std::memcpy(text, name, std::strlen(name) + 1);
}

void ProgramBank::getParameterLabel(std::int32_t index, char* text) const noexcept {
    if (text == nullptr || !isValidParameter(index)) {
        return;
    }
    std::memcpy(text, kParameterLabel, sizeof(kParameterLabel));
}

void ProgramBank::getParameterDisplay(std::int32_t index, char* text) const noexcept {
    if (text == nullptr) {
        return;
    }
    text[0] = '\0';
    if (const std::atomic<float>* value = currentValue(index)) {
        float2string(value->load(kRelaxed), text);
    }
}

void ProgramBank::getParameterName(std::int32_t index, char* text) const noexcept {
    if (text == nullptr || !isValidParameter(index)) {
        return;
    }
    const char* name = kParameterNames[index];
    std::memcpy(text, name, std::strlen(name) + 1);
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

bool ProgramBank::getProgramNameIndexed(std::int32_t /*category*/, std::int32_t n,
                                        char* text) const noexcept {
    if (text == nullptr || !isValidProgram(n)) {
        return false;
    }
    const char* name = programBank[n].name;
    std::memcpy(text, name, std::strlen(name) + 1);
    return true;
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
        case kFeedback:
            return &feedback;
        case kLoopMix:
            return &loopMix;
        case kDryMix:
            return &dryMix;
        default:
            return nullptr;
    }
}

const std::atomic<float>* ProgramBank::currentValue(std::int32_t index) const noexcept {
    return const_cast<ProgramBank*>(this)->currentValue(index);
}

}  // namespace vornelio
