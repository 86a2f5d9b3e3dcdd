// What every operation that changes the loop keeps between blocks, checked by the host sessions (where
// the loop state can be seen) and by the engine sessions alike.
#pragma once

#include "FuzzInput.h"
#include "loop/LoopEngine.h"

namespace fuzz {

inline void checkLoopInvariants(const vornelio::LoopState& s) {
    check(s.loopLength >= 1, "loopLength below 1", s.loopLength);
    check(s.loopBuffer.data() != nullptr && s.loopBuffer.size() == s.loopLength,
          "the loop buffer does not hold loopLength elements", s.loopBuffer.size());
    check(s.playPos >= 0 && s.playPos < s.loopLength, "playPos outside the loop", s.playPos);
    check(s.markPos >= 0 && s.markPos < s.loopLength, "markPos outside the loop", s.markPos);
    check(s.channels == 1 || s.channels == 2, "channels", s.channels);
    check(s.recordGain > -0.005f && s.recordGain < 1.005f, "recordGain outside its range");
}

}  // namespace fuzz
