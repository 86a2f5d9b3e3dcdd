// The editor's owner where the instrument core runs in the same process (the live application, the tests,
// the preview tool): MIDI goes on the core's event queue, parameter edits straight into the core, and the
// parameter list is the core's. A plug-in that must also tell its host about edits derives from it.
#pragma once

#include "editor/EditorHost.h"
#include "instrument/InstrumentCore.h"

namespace vornelio::editor {

class CoreHost : public EditorHost {
public:
    explicit CoreHost(InstrumentCore& core) noexcept : core_(core) {}

    bool sendMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override;
    void beginEdit(std::int32_t) override {}
    void setParameter(std::int32_t index, float value) override { core_.setParameter(index, value); }
    void endEdit(std::int32_t) override {}

    std::int32_t parameterCount() const override;
    std::string parameterName(std::int32_t index) const override;
    float parameterDefault(std::int32_t index) const override;
    std::string parameterText(std::int32_t index, float value) const override;
    std::int32_t parameterSteps(std::int32_t) const override { return 0; }
    float parameterValue(std::int32_t index) const override { return core_.parameter(index); }

protected:
    InstrumentCore& core_;
};

}  // namespace vornelio::editor
