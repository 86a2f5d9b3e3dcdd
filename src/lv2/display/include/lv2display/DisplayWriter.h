// The plug-in's half of the display messages: turns display snapshots into Display objects, each with
// the scalars and as many of the overview's changed columns as the bytes allowed leave room for. It keeps
// what it has sent of the overview, so that a column goes out again only when it changed, its loop was
// rewritten, or resendAll() says that a UI has just opened.
//
// Threads: made and destroyed on the instantiation thread; everything else runs on the audio thread and
// allocates nothing: the snapshot, the record of what was sent and the scratch row live in the object.
#pragma once

#include <cstdint>

#include "instrument/DisplaySnapshot.h"
#include "loop/Realtime.h"
#include "lv2display/DisplayProtocol.h"

namespace vornelio::lv2display {

class DisplayWriter {
public:
    explicit DisplayWriter(const Urids& urids) noexcept : urids_(urids) {}

    // Where the audio thread reads the core's snapshot into before write().
    DisplaySnapshot& snapshot() noexcept { return snapshot_; }
    // Every column counts as unsent.
    void resendAll() noexcept VORNELIO_NONBLOCKING;
    // Writes one atom event (frame 0, a Display object of snapshot()) into `room` bytes at `buffer`, 8-byte
    // aligned, and answers the bytes it took (padded), or 0 when not even the scalars fit: then nothing
    // counts as sent.
    std::uint32_t write(void* buffer, std::uint32_t room) noexcept VORNELIO_NONBLOCKING;

    // Columns that wait to be sent (for tests and for the plug-in's pace).
    std::int32_t unsentColumns() const noexcept VORNELIO_NONBLOCKING;

private:
    bool needsSending(std::int32_t column) const noexcept VORNELIO_NONBLOCKING;

    Urids urids_;
    DisplaySnapshot snapshot_;
    // What the UI holds: for each column whether it was sent current for loopGeneration sentGeneration_,
    // and the values sent.
    std::uint32_t sentGeneration_ = 0;
    std::int32_t sentChannels_ = 0;
    bool sent_[kOverviewColumns] = {};
    float sentMin_[2][kOverviewColumns] = {};
    float sentMax_[2][kOverviewColumns] = {};
    float row_[kOverviewColumns * 4] = {};
};

}  // namespace vornelio::lv2display
