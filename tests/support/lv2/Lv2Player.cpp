/*
 * Turns a block's cues into control values and a MIDI list, runs the LV2 instance once over the
 * block and hands back both outputs.
 */
#include "support/Lv2Player.h"

namespace lv2test {

harness::Take Lv2Player::play(const harness::Inputs& inputs, const harness::Block& block) {
    std::vector<Midi> midi;
    for (const harness::Cue& cue : block.cues) {
        if (cue.kind == harness::Cue::param) {
            instance_.setControl(static_cast<std::int32_t>(cue.id), static_cast<float>(cue.value));
        } else {
            const std::array<std::uint8_t, 3> m = harness::midiOf(cue);
            midi.push_back({cue.frame, {m[0], m[1], m[2]}});
        }
    }
    harness::Take out;
    out.left.assign(block.frames, -9.0f);
    out.right.assign(block.frames, -9.0f);
    const bool stereo = inputs.size() > 1;
    if (inPlace_) {
        // The copy of the input replaces the -9 fill here, so a sample left unwritten keeps its
        // input value. With one input the right output keeps its -9 fill.
        out.left = inputs[0];
        if (stereo) {
            out.right = inputs[1];
        }
        instance_.run(out.left.data(), stereo ? out.right.data() : nullptr, out.left.data(), out.right.data(),
                      block.frames, midi);
    } else {
        instance_.run(inputs[0].data(), stereo ? inputs[1].data() : nullptr, out.left.data(),
                      out.right.data(), block.frames, midi);
    }
    return out;
}

}  // namespace lv2test
