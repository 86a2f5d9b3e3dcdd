#include "loop/LoopBlock.h"

namespace vornelio {

// For now the engine runs the plain loop itself.
void processLoopBlock(LoopState& state, const float* const inputs[2], float* const outputs[2],
                      std::int32_t channels, std::int32_t frames, const LoopParams& params) noexcept {
    processLoopBlockReference(state, inputs, outputs, channels, frames, params);
}

}  // namespace vornelio
