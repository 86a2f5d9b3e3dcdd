// One audio block over the loop state: the fast path that the engine runs, and its plain twin, the
// element-by-element loop with the position wrap in every step. Both give the same bits for every
// input; the twin exists so that tests and benchmarks can hold the fast path against it.
//
// Threads: audio thread only. Neither allocates, frees, locks nor calls out.
#pragma once

#include <cstdint>

#include "loop/LoopEngine.h"

namespace vornelio {

// Runs `frames` frames of `channels` (1 or 2) channels. inputs[1] is read only in stereo; a null input
// plays as silence. Both outputs are written. Input j may be the same buffer as output j; no other
// overlap between the host's buffers is allowed.
void processLoopBlock(LoopState& state, const float* const inputs[2], float* const outputs[2],
                      std::int32_t channels, std::int32_t frames, const LoopParams& params) noexcept;

// The same block, one element at a time, exactly as the audio algorithm reads.
void processLoopBlockReference(LoopState& state, const float* const inputs[2], float* const outputs[2],
                               std::int32_t channels, std::int32_t frames, const LoopParams& params) noexcept;

}  // namespace vornelio
