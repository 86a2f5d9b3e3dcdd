// The UI's half of the display messages: rebuilds a display snapshot from the Display objects that the
// plug-in sends, as the editor reads it from the core in a plug-in that shows it in its own module.
// Runs on the UI's thread (the host's main thread). A malformed property is passed over.
#pragma once

#include <cstdint>

#include "instrument/DisplaySnapshot.h"
#include "lv2/atom/atom.h"
#include "lv2display/DisplayProtocol.h"

namespace vornelio::lv2display {

class DisplayReader {
public:
    explicit DisplayReader(const Urids& urids) noexcept : urids_(urids) {}

    // Takes a Display object into the snapshot; false, changing nothing, for any other atom. `size` is
    // the bytes the host hands over, of which the atom must fit.
    bool read(const LV2_Atom* atom, std::uint32_t size) noexcept;
    const DisplaySnapshot& snapshot() const noexcept { return snapshot_; }
    // Display objects taken so far.
    std::uint64_t messages() const noexcept { return messages_; }

private:
    void readOverview(std::int32_t first, const LV2_Atom_Vector* vector) noexcept;

    Urids urids_;
    DisplaySnapshot snapshot_;
    std::uint64_t messages_ = 0;
};

}  // namespace vornelio::lv2display
