// The memory one instance holds in musical time (the CLAP, LV2 and live front-ends), by rate: the
// process's resident memory before and after a stereo instance is made and prepared, which maps the
// reserve and the loop. Figures, not a test: `musical_memory` prints one line a rate.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "instrument/InstrumentCore.h"

namespace {

long residentBytes() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace

int main() {
    std::printf("Memory of one prepared stereo instance in musical time (growth of the resident memory)\n");
    std::printf("%8s  %12s  %12s  %18s  %s\n", "rate", "measured MB", "reserve MB", "longest loop", "");
    std::vector<std::unique_ptr<vornelio::InstrumentCore>>
        kept;  // so that no instance reuses another's pages
    for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
        const long before = residentBytes();
        std::unique_ptr<vornelio::InstrumentCore> core =
            vornelio::InstrumentCore::create(vornelio::TimeCount::musical);
        core->setChannels(2);
        core->prepare({rate});
        const double measured = static_cast<double>(residentBytes() - before) / 1e6;
        const double reserve = 2.0 * 4.0 * vornelio::musicalReserveLength(rate) / 1e6;
        std::printf("%8.0f  %12.1f  %12.1f  %14.2f s  %s\n", rate, measured, reserve,
                    vornelio::longestLoopFrames(rate) / rate,
                    vornelio::longestLoopFrames(rate) <= vornelio::reserveFrames(rate) ? "allocation-free"
                                                                                       : "allocates beyond");
        kept.push_back(std::move(core));
    }
    return 0;
}
