#include "Lv2Display.h"

#include <algorithm>
#include <new>

#include "lv2/atom/util.h"

namespace vornelio {

bool Lv2Display::init(const LV2_URID_Map& map, double sampleRate) noexcept {
    urids_ = lv2display::Urids(map);
    writer_.reset(new (std::nothrow) lv2display::DisplayWriter(urids_));
    period_ = lv2display::displayFrames(sampleRate);
    return writer_ != nullptr;
}

void Lv2Display::takeMessages(const LV2_Atom_Sequence* input, InstrumentCore& core) noexcept {
    if (input == nullptr) {
        return;
    }
    LV2_ATOM_SEQUENCE_FOREACH(input, event) {
        if (event->body.type != urids_.atomObject || event->body.size < sizeof(LV2_Atom_Object_Body)) {
            continue;
        }
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
        if (object->body.otype == urids_.open) {
            // A UI that opens, or one that says again that it is there (after a deactivation, which
            // closed the display, or when it heard nothing for a while): everything goes out again, the
            // first message at the end of this run.
            if (!open_) {
                core.openDisplay();
                open_ = true;
            }
            writer_->resendAll();
            credit_ = period_;
        } else if (object->body.otype == urids_.close && open_) {
            core.closeDisplay();
            open_ = false;
        }
    }
}

void Lv2Display::send(LV2_Atom_Sequence* notify, std::uint32_t capacity, std::uint32_t frames,
                      InstrumentCore& core) noexcept {
    if (!open_ || notify == nullptr) {
        return;
    }
    // One message per period_ frames of audio: each costs period_ frames of credit, and a run longer than
    // that sends one, not several.
    credit_ = std::min(2 * period_ - 1, credit_ + std::min(frames, period_));
    if (credit_ < period_ || !core.readDisplay(writer_->snapshot())) {
        return;
    }
    // The run's bytes on the port, the save notice included, stay within the budget and the host's room.
    const std::uint32_t used = notify->atom.size;
    const std::uint32_t limit = std::min(capacity, lv2display::kMessageBudget);
    if (used >= limit) {
        return;
    }
    auto* end = reinterpret_cast<std::uint8_t*>(&notify->body) + lv2_atom_pad_size(used);
    const std::uint32_t written = writer_->write(end, limit - lv2_atom_pad_size(used));
    if (written > 0) {
        notify->atom.size = lv2_atom_pad_size(used) + written;
        credit_ -= period_;
    }
}

void Lv2Display::stop(InstrumentCore& core) noexcept {
    if (open_) {
        core.closeDisplay();
        open_ = false;
    }
    credit_ = 0;
}

}  // namespace vornelio
