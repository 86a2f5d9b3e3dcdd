// A MIDI channel message placed on the render's timeline, in frames from the start of the output.
#pragma once

#include <array>
#include <cstdint>

namespace render {

struct TimedEvent {
    std::int64_t frame = 0;
    std::array<unsigned char, 3> bytes{};
    int size = 0;  // 1 to 3 bytes of `bytes` are the message

    unsigned char status() const { return static_cast<unsigned char>(bytes[0] & 0xF0); }
};

inline TimedEvent makeEvent(std::int64_t frame, unsigned char status, unsigned char data1,
                            unsigned char data2) {
    return TimedEvent{frame, {status, data1, data2}, 3};
}

}  // namespace render
