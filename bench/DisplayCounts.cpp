// Runs blocks of the display benchmark's scene for callgrind to count the instructions of the core's
// block, with no display or one open: tools/bench.sh toggles collection on countedBlocks alone, so that
// neither the scene's set-up nor the first rebuild of the overview is counted.
//   display_counts none|open record|play frames blocks
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DisplayScene.h"

[[gnu::noinline]] void countedBlocks(vornelio::bench::DisplayScene& scene, int blocks) {
    for (int b = 0; b < blocks; ++b) {
        scene.run();
    }
}

int main(int argc, char** argv) {
    using namespace vornelio::bench;
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s none|open record|play frames blocks\n", argv[0]);
        return 2;
    }
    const bool open = std::strcmp(argv[1], "open") == 0;
    DisplayScene scene(std::strcmp(argv[2], "record") == 0, std::atoi(argv[3]));
    if (open) {
        scene.core().openDisplay();
        for (int i = 0; i < 64; ++i) {
            scene.run();  // the overview rebuilt whole first
        }
    }
    countedBlocks(scene, std::atoi(argv[4]));
    vornelio::DisplaySnapshot snapshot;
    std::printf("%d\n", scene.core().readDisplay(snapshot) ? snapshot.currentColumns : -1);
    return 0;
}
