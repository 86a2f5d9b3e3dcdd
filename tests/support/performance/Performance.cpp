/*
 * Cuts cues into blocks, makes the input phrase, and gathers and compares what players give back.
 * Run carries the phrase position from block to block, so a performance cut into other block sizes
 * still reads the same input samples. The free play() is one Run over a whole performance.
 */
#include "support/Performance.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace harness {

std::array<std::uint8_t, 3> midiOf(const Cue& cue) {
    switch (cue.kind) {
        case Cue::press: return {0x90, cue.key, 100};
        case Cue::release: return {0x80, cue.key, 0};
        // A param cue made by param() would come out here as three zero bytes, so drivers must
        // sort those out first.
        default: return {cue.status, cue.data1, cue.data2};
    }
}

bool Block::mayAllocate() const {
    for (const Cue& cue : cues) {
        const bool rewritingKey = cue.kind == Cue::press && cue.key != 48 && cue.key != 72 && cue.key != 75;
        // The mask drops the channel: controller 127 counts on all sixteen. A raw note-on below
        // counts whatever its key, unlike a press.
        const bool newLoop = cue.kind == Cue::midi && (cue.status & 0xF0) == 0xB0 && cue.data1 == 127;
        const bool rawNote = cue.kind == Cue::midi && (cue.status & 0xF0) == 0x90;
        if (rewritingKey || newLoop || rawNote) {
            return true;
        }
    }
    return false;
}

Performance inBlocks(std::uint32_t frames, std::uint32_t blockFrames, const std::vector<Cue>& cues) {
    Performance performance;
    // blockFrames must not be 0, since the loop advances by it. 10 frames in blocks of 4 give 4, 4
    // and 2, and a cue at 9 lands at frame 1 of the third.
    for (std::uint32_t first = 0; first < frames; first += blockFrames) {
        Block block{std::min(blockFrames, frames - first), {}};
        for (const Cue& cue : cues) {
            // The first test keeps the unsigned subtraction from wrapping for cues of earlier
            // blocks.
            if (cue.frame >= first && cue.frame - first < block.frames) {
                Cue inBlock = cue;
                inBlock.frame = cue.frame - first;
                block.cues.push_back(inBlock);
            }
        }
        performance.push_back(std::move(block));
    }
    return performance;
}

Performance spreadOverBlocks(Performance performance) {
    for (Block& block : performance) {
        // The parameter changes go first: every driver keeps the cues' order.
        std::stable_partition(block.cues.begin(), block.cues.end(),
                              [](const Cue& cue) { return cue.kind == Cue::param; });
        const auto n = static_cast<std::uint32_t>(block.cues.size());
        std::uint32_t i = 0;
        for (Cue& cue : block.cues) {
            if (cue.kind != Cue::param) {
                // Three MIDI cues alone in 64 frames land at 16, 32 and 48. Dividing by n + 1
                // keeps the last one inside the block; n counts the parameter changes as well.
                cue.frame = block.frames * ++i / (n + 1);
            }
        }
    }
    return performance;
}

float phrase(std::int64_t i, int channel) {
    // 7 and 311 share no factor, so a channel repeats only after 311 frames. From i = 0 on, the
    // values stay between 0.25 and 0.56.
    return 0.25f + 0.001f * static_cast<float>((i * 7 + channel * 13) % 311);
}

Inputs phraseInput(std::int32_t channels, std::int64_t start, std::uint32_t frames) {
    Inputs input(channels, std::vector<float>(frames));
    for (std::int32_t c = 0; c < channels; ++c) {
        for (std::uint32_t i = 0; i < frames; ++i) {
            input[c][i] = phrase(start + i, c);
        }
    }
    return input;
}

void Take::append(const Take& piece) {
    left.insert(left.end(), piece.left.begin(), piece.left.end());
    right.insert(right.end(), piece.right.begin(), piece.right.end());
}

namespace {

void compare(const char* name, const std::vector<float>& expected, const std::vector<float>& actual,
             std::ostringstream& report) {
    if (expected.size() != actual.size()) {
        report << name << ": " << actual.size() << " frames, expected " << expected.size() << ". ";
        return;
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Compares bits, not values: 0.0 and -0.0 differ, while two NaNs with the same bits match.
        if (std::memcmp(&expected[i], &actual[i], sizeof(float)) != 0) {
            report << name << " first differs at frame " << i << ": " << actual[i] << ", expected "
                   << expected[i] << ". ";
            return;
        }
    }
}

}  // namespace

std::string difference(const Take& expected, const Take& actual) {
    std::ostringstream report;
    compare("left", expected.left, actual.left, report);
    compare("right", expected.right, actual.right, report);
    return report.str();
}

Run& Run::play(const Block& block) {
    take.append(player_.play(phraseInput(channels_, position_, block.frames), block));
    position_ += block.frames;
    return *this;
}

Run& Run::play(const Performance& performance) {
    for (const Block& block : performance) {
        play(block);
    }
    return *this;
}

Take play(Player& player, const Performance& performance, std::int32_t channels, std::int64_t start) {
    return Run(player, channels, start).play(performance).take;
}

}  // namespace harness
