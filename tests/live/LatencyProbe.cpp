// live_latency_probe: a figure, not a test. Starts a private JACK server and vornelio-live, sends a click
// through the looper's dry path every half second for the given seconds (default 60), and prints the
// delay from the click leaving the probe to its coming back, the xruns of the run and the server's DSP
// load. With --baseline the probe's output goes straight back into its input, without the looper: the
// xruns that the machine's load causes anyway, for comparison.
//
//   build/tests/live/live_latency_probe [SECONDS] [--baseline]
#include <jack/jack.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "support/LiveSession.h"

namespace {

using namespace std::chrono_literals;
using namespace livetest;

// Sends single-frame clicks from a JACK process callback and times their return in frames of the
// server's clock. The main thread sets up the ports and the route, lets the connections settle,
// then opens the `running` gate and samples the DSP load while the callback measures. The two
// threads share only the fields of `Probe`, whose counters are atomic. A return is matched to the
// latest click sent, so the delay has to stay below this interval to be read correctly.
constexpr std::int64_t kClickEvery = kRate / 2;

struct Probe {
    jack_client_t* client = nullptr;
    jack_port_t* out = nullptr;
    jack_port_t* in = nullptr;
    std::atomic<std::int64_t> lastSent{-1};
    // The starting values lie beyond any real delay, so the first click that returns replaces
    // both.
    std::atomic<std::int64_t> minDelay{INT64_MAX}, maxDelay{-1};
    std::atomic<int> clicks{0}, returned{0};
    std::atomic<std::uint32_t> xruns{0};
    // Gates the sending only: a click already under way is still timed after this goes false.
    std::atomic<bool> running{false};

    // JACK calls this once a period. The callback alone writes the delays and click counts, so a
    // separate load and store is enough for the minimum and maximum.
    static int process(jack_nframes_t frames, void* self) {
        auto& p = *static_cast<Probe*>(self);
        auto* out = static_cast<float*>(jack_port_get_buffer(p.out, frames));
        const auto* in = static_cast<const float*>(jack_port_get_buffer(p.in, frames));
        // The time of this period's first frame; adding `i` dates each sample, which makes the
        // delay exact to the frame and not to the period.
        const std::int64_t now = jack_last_frame_time(p.client);
        // JACK does not promise a silent output buffer, and an old click left in it would go out
        // again.
        std::fill(out, out + frames, 0.0f);
        for (jack_nframes_t i = 0; i < frames; ++i) {
            const std::int64_t t = now + i;
            if (p.running.load() && t % kClickEvery == 0) {
                out[i] = 1.0f;
                p.lastSent.store(t);
                p.clicks.fetch_add(1);
            }
            const std::int64_t sent = p.lastSent.load();
            // A click sent at frame 48000 and heard at 48256 gives a delay of 256. Before the
            // first click `sent` is -1, and input is ignored.
            if (in[i] > 0.5f && sent >= 0) {
                const std::int64_t delay = t - sent;
                p.minDelay.store(std::min(p.minDelay.load(), delay));
                p.maxDelay.store(std::max(p.maxDelay.load(), delay));
                p.returned.fetch_add(1);
            }
        }
        return 0;
    }
    static int xrun(void* self) {
        static_cast<Probe*>(self)->xruns.fetch_add(1);
        return 0;
    }
};

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    bool baseline = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--baseline") {
            baseline = true;
        } else {
            seconds = std::atoi(argv[i]);
        }
    }
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vornelio-latency-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Declared outside the block because the exit status outlives it. The block's end destroys the
    // looper, then the server, before their folder is removed.
    int status = 0;
    {
        JackServer server(folder);
        Probe probe;
        jack_status_t jackStatus{};
        probe.client =
            jack_client_open("probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                             &jackStatus, server.name().c_str());
        if (probe.client == nullptr) {
            std::fprintf(stderr, "cannot join the server\n");
            return 1;
        }
        probe.out = jack_port_register(probe.client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        probe.in = jack_port_register(probe.client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        // JACK wants its callbacks set before the client is activated, and the ports can be
        // connected only after that.
        jack_set_process_callback(probe.client, &Probe::process, &probe);
        jack_set_xrun_callback(probe.client, &Probe::xrun, &probe);
        jack_activate(probe.client);

        // The dry path only: the loop would send every click round again a lap later.
        std::optional<ChildProcess> looper;
        if (baseline) {
            jack_connect(probe.client, "probe:out", "probe:in");
        } else {
            looper.emplace(std::vector<std::string>{liveTool(), "--server", server.name(), "--param",
                                                    "Dry Mix=1", "--param", "Loop Mix=0", "--connect-in",
                                                    "probe:out", "--connect-out", "probe:in"},
                           folder);
        }
        // The looper makes the connections itself once it is up. Checking that it still runs keeps
        // a failed start from waiting here forever.
        while (jack_port_connected(probe.in) == 0 && (!looper || looper->running())) {
            std::this_thread::sleep_for(10ms);
        }
        std::this_thread::sleep_for(500ms);
        probe.xruns.store(0);  // the ones that connecting caused are not the run's
        probe.running.store(true);
        float load = 0.0f, peakLoad = 0.0f;
        int samples = 0;
        // Ten load samples a second: the default 60 seconds take 600.
        for (int tenth = 0; tenth < 10 * seconds; ++tenth) {
            std::this_thread::sleep_for(100ms);
            const float now = jack_cpu_load(probe.client);
            load += now;
            peakLoad = std::max(peakLoad, now);
            ++samples;
        }
        // The clicks stop before the looper does, so none is sent into a route that is being taken
        // down on purpose.
        probe.running.store(false);
        if (looper) {
            looper->signal(SIGTERM);
            // Becomes the probe's own exit status, -1 if the looper has not ended within 20
            // seconds. Its output is read after the wait, so that its closing lines are in it.
            status = looper->wait(20s).value_or(-1);
            std::printf("%s", looper->out().c_str());
        } else {
            std::printf("baseline: the probe alone, its output straight into its input\n");
        }
        // After this the process callback no longer runs, so the figures printed below belong to
        // one finished state.
        jack_deactivate(probe.client);
        jack_client_close(probe.client);

        // A run of 0 seconds takes no samples; dividing by at least 1 then prints 0.
        std::printf("DSP load: %.1f%% on average, %.1f%% at most\n", load / std::max(samples, 1), peakLoad);
        std::printf("run of %d s at %d Hz, %d-frame periods: %d clicks sent, %d came back\n", seconds, kRate,
                    kPeriod, probe.clicks.load(), probe.returned.load());
        // Frames times 1000 over the rate gives milliseconds: 480 frames at 48000 Hz would be 10
        // ms.
        std::printf(
            "delay from the probe's output back to its input: %lld to %lld frames (%.2f to %.2f ms)\n",
            static_cast<long long>(probe.minDelay.load()), static_cast<long long>(probe.maxDelay.load()),
            1000.0 * static_cast<double>(probe.minDelay.load()) / kRate,
            1000.0 * static_cast<double>(probe.maxDelay.load()) / kRate);
        std::printf("xruns during the run (seen by the probe): %u\n", probe.xruns.load());
    }
    std::filesystem::remove_all(folder);
    return status;
}
