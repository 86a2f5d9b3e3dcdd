#include "LoopModel.h"

#include <algorithm>

namespace render {

void LoopModel::apply(const TimedEvent& event, int channels) {
    const int data1 = event.size > 1 ? event.bytes[1] : 0;
    const int data2 = event.size > 2 ? event.bytes[2] : 0;
    const std::int64_t limit = channels * kMaxLoopSeconds * kSamplesPerSecond;
    if (event.status() == 0xB0 && data1 == 127) {
        const int seconds = data2 == 0 ? 4 : data2;
        elements_ = std::min<std::int64_t>(channels * seconds * kSamplesPerSecond, limit);
        octaveDown = false;
        return;
    }
    if (event.status() != 0x90 || data2 == 0) {
        return;
    }
    switch (data1) {
        case 36: octaveDown = false; break;  // clear: same length
        case 55:
            octaveDown = !octaveDown;
            // The stretch has no limit in the instrument; the model stops where no loop could be held.
            elements_ = octaveDown ? std::min(2 * elements_, kLongest) : elements_ / 2;
            break;
        case 82: elements_ /= 2; break;  // fold
        case 84:                         // repeat
        case 87:                         // mirror
            if (2 * elements_ <= limit) {
                elements_ *= 2;
            }
            break;
        default: break;
    }
    elements_ = std::max<std::int64_t>(elements_, 1);
}

}  // namespace render
