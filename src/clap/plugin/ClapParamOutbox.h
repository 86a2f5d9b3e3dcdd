// The editor's parameter edits on their way to the host: the main thread posts a gesture's begin, its
// values and its end; the next process or flush hands them to the host's output list in that order, so
// that the host records the move as automation. A fixed ring between one producer (the main thread) and
// one consumer (process, or flush, which never run at the same time); neither side waits or allocates.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "clap/ClapAbi.h"

namespace vornelio {

class ClapParamOutbox {
public:
    static constexpr std::uint32_t kCapacity = 256;

    // ---- Main thread ----
    // A gesture is all or nothing for the host: begin is taken only with room for a value and its end, a
    // value only with room left for the end, and the values and end of a gesture whose begin found no
    // room are dropped with it. The parameter itself has been set by then; only the host's record of the
    // move is lost.
    bool begin(std::uint32_t id) noexcept;
    bool value(std::uint32_t id, double value) noexcept;
    bool end(std::uint32_t id) noexcept;

    // ---- Audio thread (process), or wherever flush runs ----
    // Hands every waiting edit to `out` in order; what the host's list refuses waits for the next call.
    void drain(const clap::clap_output_events_t* out) noexcept;
    bool empty() const noexcept;

private:
    struct Edit {
        std::uint16_t type;  // CLAP_EVENT_PARAM_GESTURE_BEGIN, _VALUE or _GESTURE_END
        std::uint32_t id;
        double value;
    };
    bool push(const Edit& edit, std::uint32_t roomNeeded) noexcept;

    std::array<Edit, kCapacity> edits_{};
    std::atomic<std::uint32_t> head_{0};  // written by the main thread
    std::atomic<std::uint32_t> tail_{0};  // written by the consumer
    // Main thread: the open gesture's begin was refused, so its values and end go too.
    bool dropping_ = false;
};

}  // namespace vornelio
