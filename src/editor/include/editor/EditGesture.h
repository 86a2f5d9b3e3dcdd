// The order in which a front-end tells its host about the editor's parameter edits. The host hears of a
// gesture once it has a value, so that a click on a control that changes nothing tells it nothing; a
// value outside any gesture (a host that calls without a begin) is a gesture of its own. Main thread.
#pragma once

#include <cstdint>

namespace vornelio::editor {

class EditGesture {
public:
    // What to tell the host around a value: a begin before it, an end after it.
    struct Steps {
        bool begin = false;
        bool end = false;
    };

    // The editor's beginEdit: the begin waits for the first value.
    void begin(std::int32_t index) noexcept { waits_ = index; }
    // The editor's setParameter.
    Steps value(std::int32_t index) noexcept {
        const bool alone = open_ != index && waits_ != index;
        Steps steps;
        if (waits_ == index || alone) {
            steps.begin = true;
            open_ = index;
            waits_ = -1;
        }
        if (alone) {
            steps.end = true;
            open_ = -1;
        }
        return steps;
    }
    // The editor's endEdit: true when the host heard the begin and must hear the end.
    bool end(std::int32_t index) noexcept {
        const bool told = open_ == index;
        open_ = -1;
        waits_ = -1;
        return told;
    }
    // The parameter whose gesture the host is in, or -1.
    std::int32_t open() const noexcept { return open_; }

private:
    std::int32_t waits_ = -1;
    std::int32_t open_ = -1;
};

}  // namespace vornelio::editor
