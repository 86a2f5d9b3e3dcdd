// The CLAP editor's cost on the host's main thread: the editor open in a test host on an X server of its
// own, while an audio thread plays the instrument in real time (a phrase recorded, then the loop playing
// with a key every two seconds), and again while the host processes nothing (once the last key's light
// has gone out, nothing changes: the editor should not draw at all). Prints the main thread's CPU
// time (getrusage of that thread) over each span. Run by hand:
//   editor_cpu_probe [SECONDS]   (default 5 per span)
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "EditorHostLoop.h"
#include "editor/Layout.h"
#include "support/XvfbServer.h"

namespace {

using namespace std::chrono_literals;
using claptest::ClapInstance;
using claptest::EventList;

constexpr double kRate = 48000.0;
constexpr std::uint32_t kBlock = 256;

double threadSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Plays blocks at the pace of real time until `stop`: two seconds of a tone under the pedal into a new
// four-second loop, then the loop, reversed every two seconds.
void playRealTime(ClapInstance& instance, const std::atomic<bool>& stop) {
    std::vector<std::vector<float>> input(1, std::vector<float>(kBlock));
    auto next = std::chrono::steady_clock::now();
    const auto period = std::chrono::duration<double>(kBlock / kRate);
    for (std::int64_t block = 0; !stop.load(); ++block) {
        const std::int64_t frame = block * kBlock;
        const bool recording = frame < 2 * static_cast<std::int64_t>(kRate);
        for (std::uint32_t i = 0; i < kBlock; ++i) {
            input[0][i] = recording
                              ? static_cast<float>(0.5 * std::sin(2.0 * M_PI * 330.0 * (frame + i) / kRate))
                              : 0.0f;
        }
        EventList events;
        if (block == 0) {
            events.midi(0, 0xB0, 127, 4).midi(0, 0xB0, 64, 127);
        } else if (frame == static_cast<std::int64_t>(2 * kRate) / kBlock * kBlock) {
            events.midi(0, 0xB0, 64, 0);
        } else if (block % static_cast<std::int64_t>(2 * kRate / kBlock) == 0) {
            events.midi(0, 0x90, 48, 100);
        }
        instance.play(input, kBlock, events);
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
        std::this_thread::sleep_until(next);
    }
}

void report(const char* what, double cpu, double wall, int served) {
    std::printf("%-44s %7.1f ms CPU in %.1f s = %5.2f %% of a core, %d on_fd calls\n", what, cpu * 1000.0,
                wall, 100.0 * cpu / wall, served);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const auto span = std::chrono::milliseconds(static_cast<int>(seconds * 1000.0));
    xtest::XvfbServer server;
    ::setenv("DISPLAY", server.display().c_str(), 1);
    xtest::XScreen screen(server.display());
    const Window frame =
        screen.createFrame(vornelio::editor::kLogicalWidth, vornelio::editor::kLogicalHeight);

    editortest::EditorHost host;
    ClapInstance instance(host, claptest::kMonoId);
    if (!instance.activate(kRate, kBlock)) {
        std::fprintf(stderr, "activation failed\n");
        return 1;
    }
    editortest::EditorSession session(host, instance);
    if (!session.open(frame)) {
        std::fprintf(stderr, "the editor did not open\n");
        return 1;
    }
    session.pump(200ms);

    std::atomic<bool> stop{false};
    std::thread audio(playRealTime, std::ref(instance), std::cref(stop));
    double cpu = threadSeconds();
    int served = session.pump(span);
    report("editor open, the instrument playing:", threadSeconds() - cpu, seconds, served);
    stop = true;
    audio.join();

    // The last key's light goes out over 1.5 s, redrawn all the while: after it nothing changes.
    session.pump(2s);
    cpu = threadSeconds();
    served = session.pump(span);
    report("editor open, the host not processing:", threadSeconds() - cpu, seconds, served);
    session.close();
    XDestroyWindow(screen.display(), frame);
    return 0;
}
