/*
 * Plays a block with its cues applied up front: parameter changes are set while the cues are
 * walked, and MIDI is gathered and sent afterwards, so a parameter change acts first even when its
 * cue follows a note.
 */
#include "support/InstancePlayer.h"

namespace harness {

Take InstancePlayer::play(const Inputs& inputs, const Block& block) {
    std::vector<Midi> midi;
    for (const Cue& cue : block.cues) {
        if (cue.kind == Cue::param) {
            instance_.setParameter(static_cast<vst::int32>(cue.id), static_cast<float>(cue.value));
        } else {
            const std::array<std::uint8_t, 3> m = midiOf(cue);
            midi.push_back({m[0], m[1], m[2]});
        }
    }
    if (!midi.empty()) {
        instance_.sendMidi(midi);
    }
    Take out;
    instance_.play(inputs[0], out.left, out.right, inputs.size() > 1 ? inputs[1] : std::vector<float>{});
    return out;
}

}  // namespace harness
