// Runs blocks of one implementation of the audio path in one mode, for callgrind to count the
// instructions of the block function (tools/bench.sh toggles collection on that function alone). "core"
// runs the instrument core's block without events over the same scene (forwards, idle or record).
//   audio_path_counts fast|plain|stream|core mono|stereo fwd|rev idle|ramp|record|fade frames blocks
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "AudioScene.h"
#include "InstrumentScene.h"

int main(int argc, char** argv) {
    using namespace vornelio;
    using namespace vornelio::bench;
    if (argc != 7) {
        std::fprintf(stderr,
                     "usage: %s fast|plain|stream|core mono|stereo fwd|rev idle|ramp|record|fade frames blocks\n",
                     argv[0]);
        return 2;
    }
    const BlockFunction block = std::strcmp(argv[1], "fast") == 0    ? processLoopBlock
                                : std::strcmp(argv[1], "plain") == 0 ? processLoopBlockReference
                                                                     : streamBlock;
    const std::int32_t channels = std::strcmp(argv[2], "stereo") == 0 ? 2 : 1;
    const bool reverse = std::strcmp(argv[3], "rev") == 0;
    Mode mode = Mode::idle;
    for (int m = 0; m < 4; ++m) {
        if (std::strcmp(argv[4], kModeNames[m]) == 0) {
            mode = static_cast<Mode>(m);
        }
    }
    const std::int32_t frames = std::atoi(argv[5]);
    const int blocks = std::atoi(argv[6]);

    Scene scene(channels, reverse, mode, frames);
    if (std::strcmp(argv[1], "core") == 0) {
        InstrumentScene instrument(scene);
        if (!instrument.ready()) {
            return 1;
        }
        for (int b = 0; b < blocks; ++b) {
            instrument.runCore();
        }
        std::printf("%g\n", static_cast<double>(scene.out[0][0]));
        return 0;
    }
    for (int b = 0; b < blocks; ++b) {
        scene.beginBlock();
        scene.run(block, {0.95f, 1.0f, 0.5f});
    }
    // Keeps the work observable.
    std::printf("%g\n", static_cast<double>(scene.out[0][0]));
    return 0;
}
