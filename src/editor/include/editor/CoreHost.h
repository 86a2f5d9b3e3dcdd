// The editor's owner where the instrument core runs in the same process (the live application, the tests,
// the preview tool): MIDI goes on the core's event queue, parameter edits straight into the core, and the
// parameter list is the core's: for a core that counts musical time the six of ParameterList.h on the
// editor's scale (ParameterScale.h), with their texts; for the VST 2 count its three values, 0 to 1, with
// two decimals. A plug-in that must also tell its host about edits derives from it.
#pragma once

#include "editor/EditorHost.h"
#include "instrument/InstrumentCore.h"

namespace vornelio::editor {

class CoreHost : public EditorHost {
public:
    explicit CoreHost(InstrumentCore& core) noexcept : core_(core) {}

    bool sendMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override;
    void beginEdit(std::int32_t) override {}
    // The editor's value, turned into the parameter's plain one.
    void setParameter(std::int32_t index, float value) override;
    void endEdit(std::int32_t) override {}

    std::int32_t parameterCount() const override;
    std::string parameterName(std::int32_t index) const override;
    float parameterDefault(std::int32_t index) const override;
    std::string parameterText(std::int32_t index, float value) const override;
    std::int32_t parameterSteps(std::int32_t index) const override;
    float parameterValue(std::int32_t index) const override;

    // The plain value of the editor's value of parameter `index`, as the core takes it.
    double plainValue(std::int32_t index, float value) const noexcept;

protected:
    bool musical() const noexcept { return core_.timeCount() == TimeCount::musical; }

    InstrumentCore& core_;
};

}  // namespace vornelio::editor
