// Test-only access to the engine's state: lets a test lay out a small loop with known content and
// check the state after an operation.
#pragma once

#include <vector>

#include "loop/LoopEngine.h"

namespace vornelio {

struct LoopEngineTestAccess {
    static LoopState& state(LoopEngine& engine) { return engine.state_; }

    // Replaces the loop by one holding exactly `content`, keeping every other field.
    static void setLoop(LoopEngine& engine, const std::vector<float>& content) {
        LoopState& s = engine.state_;
        s.loopBuffer = SampleBuffer::zeros(static_cast<std::int32_t>(content.size()));
        for (std::size_t i = 0; i < content.size(); ++i) {
            s.loopBuffer[static_cast<std::int32_t>(i)] = content[i];
        }
        s.loopLength = static_cast<std::int32_t>(content.size());
    }

    static std::vector<float> loop(const LoopEngine& engine) {
        const LoopState& s = engine.state();
        return std::vector<float>(s.loopBuffer.data(), s.loopBuffer.data() + s.loopLength);
    }
};

}  // namespace vornelio
