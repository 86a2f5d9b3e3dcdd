// What the editor calls on its owner: the front-end that shows it (the CLAP plug-in, the live
// application, the LV2 UI). The editor never reaches the instrument itself: its actions go out here as
// MIDI on the core's event path and as parameter edits, which the owner turns into its host's calls.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace vornelio::editor {

class EditorHost {
public:
    // A MIDI message for the next block (a key, the pedal, controller 127); false when it cannot be
    // sent now (the queue is full): the editor shows the click as refused.
    virtual bool sendMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) = 0;
    // A gesture on parameter `index`: begin, any number of values (0 to 1), end.
    virtual void beginEdit(std::int32_t index) = 0;
    virtual void setParameter(std::int32_t index, float value) = 0;
    virtual void endEdit(std::int32_t index) = 0;

    // The parameters the editor shows as controls, in this order. Values go from 0 to 1.
    virtual std::int32_t parameterCount() const = 0;
    virtual std::string parameterName(std::int32_t index) const = 0;
    virtual float parameterDefault(std::int32_t index) const = 0;
    virtual std::string parameterText(std::int32_t index, float value) const = 0;
    // 0 for a continuous parameter, else the number of steps between 0 and 1.
    virtual std::int32_t parameterSteps(std::int32_t index) const = 0;
    // The parameter's current value as the owner knows it (a value the host set shows at once); NaN,
    // the default, for an owner that knows none: the editor then shows the snapshot's value.
    virtual float parameterValue(std::int32_t) const { return std::numeric_limits<float>::quiet_NaN(); }

protected:
    EditorHost() = default;
    EditorHost(const EditorHost&) = default;
    EditorHost& operator=(const EditorHost&) = default;
    ~EditorHost() = default;
};

}  // namespace vornelio::editor
