#include "LoopModel.h"

namespace render {

void LoopModel::apply(const TimedEvent& event, int channels) {
    // The instrument reads the data bytes as the signed bytes of the host's event record.
    const auto data1 = static_cast<std::int8_t>(event.size > 1 ? event.bytes[1] : 0);
    const auto data2 = static_cast<std::int8_t>(event.size > 2 ? event.bytes[2] : 0);
    shape_ = vornelio::shapeAfter(shape_, event.status(), data1, data2, channels);
}

}  // namespace render
