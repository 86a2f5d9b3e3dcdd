// The plain twin of the audio path: every element step reads its input, writes its output, moves the
// gain on channel 0, writes the loop and wraps the position with a remainder, in that order.
#include "loop/LoopBlock.h"

namespace vornelio {

void processLoopBlockReference(LoopState& s, const float* const inputs[2], float* const outputs[2],
                               std::int32_t channels, std::int32_t frames,
                               const LoopParams& params) noexcept {
    s.channels = channels == 2 ? 2 : 1;
    const LoopParams p = params;
    if (frames <= 0) {
        return;
    }

    float* const loop = s.loopBuffer.data();
    const std::int32_t step = s.reverse ? -1 : 1;
    for (std::int32_t i = 0; i < frames; ++i) {
        for (std::int32_t j = 0; j < s.channels; ++j) {
            const float x = inputs[j] != nullptr ? inputs[j][i] : 0.0f;
            float& element = loop[s.playPos];
            outputs[j][i] = p.loopMix * element + p.dryMix * x;
            if (s.recording) {
                if (j == 0 && s.recordGain < 1.0f) {
                    s.recordGain += kGainStep;
                }
                element = s.recordGain * x + p.feedback * element;
            } else if (j == 0 && s.recordGain > 0.0f) {
                s.recordGain -= kGainStep;
                element = s.recordGain * x + p.feedback * element;
            }
            s.playPos = (s.playPos + step + s.loopLength) % s.loopLength;
        }
        if (s.channels == 1) {
            outputs[1][i] = outputs[0][i];
        }
    }
}

}  // namespace vornelio
