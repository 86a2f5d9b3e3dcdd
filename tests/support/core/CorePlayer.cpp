/*
 * Plays a block's cues on the instrument core and returns what it wrote as a take. Each cue
 * becomes one core event; the timing then decides whether the events travel with the block or are
 * handled one by one before it.
 */
#include "support/CorePlayer.h"

namespace harness {

using vornelio::InstrumentEvent;

InstrumentEvent coreEvent(const Cue& cue) {
    if (cue.kind == Cue::param) {
        return InstrumentEvent::parameterAt(cue.frame, static_cast<std::int32_t>(cue.id),
                                            static_cast<float>(cue.value));
    }
    const std::array<std::uint8_t, 3> m = midiOf(cue);
    return InstrumentEvent::midiAt(cue.frame, m[0], m[1], m[2]);
}

std::vector<InstrumentEvent> coreEvents(const Block& block) {
    std::vector<InstrumentEvent> events;
    for (const Cue& cue : block.cues) {
        events.push_back(coreEvent(cue));
    }
    return events;
}

Take CorePlayer::play(const Inputs& inputs, const Block& block) {
    Take out;
    out.left.assign(block.frames, -7.0f);
    out.right.assign(block.frames, -7.0f);
    // inputs[0] must exist; a null second pointer is how a mono block is passed.
    const float* in[2] = {inputs[0].data(), inputs.size() > 1 ? inputs[1].data() : nullptr};
    float* outputs[2] = {out.left.data(), out.right.data()};
    const auto frames = static_cast<std::int32_t>(block.frames);
    if (timing_ == Timing::sampleAccurate) {
        core_.process(in, withOutputs_ ? outputs : nullptr, frames, coreEvents(block));
    } else {
        // Handled in cue order before the block is processed, so a cue at frame 300 already acts
        // on frame 0.
        for (const Cue& cue : block.cues) {
            core_.handleEvent(coreEvent(cue));
        }
        core_.process(in, withOutputs_ ? outputs : nullptr, frames);
    }
    return out;
}

}  // namespace harness
