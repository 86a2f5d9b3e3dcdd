// A VST 2 plug-in as a plug-in of the render: its module and its instance, driven through the AEffect
// record; events go through effProcessEvents before the audio they belong to.
#pragma once

#include <memory>
#include <string>

#include "Plugin.h"
#include "PluginInstance.h"
#include "VstModule.h"
#include "vst/MidiEventList.h"

namespace render {

class VstPlugin final : public Plugin {
public:
    // Loads the module and makes the instance; throws RenderError as VstModule does.
    explicit VstPlugin(const std::string& path);

    PluginFormat format() const override { return PluginFormat::vst2; }
    std::string identity() const override { return name_; }
    std::string id() const override;
    std::string version() const override { return std::to_string(instance_->version()); }
    std::string name() const override { return name_; }
    std::string vendor() const override { return instance_->vendorString(); }
    bool isInstrument() const override { return instance_->isSynth(); }
    int numInputs() const override { return instance_->numInputs(); }
    int numOutputs() const override { return instance_->numOutputs(); }
    std::string outputName(int index) const override { return instance_->outputName(index); }
    int numParams() const override { return instance_->numParams(); }
    std::string parameterName(int index) const override { return instance_->parameterName(index); }
    float parameterValue(int index) const override { return instance_->parameterValue(index); }
    std::string parameterText(int index) const override { return instance_->parameterText(index); }
    std::string parameterLabel(int index) const override { return instance_->parameterLabel(index); }
    int numPrograms() const override { return instance_->numPrograms(); }
    std::string programName(int index) const override { return instance_->programName(index); }

    void setup(double sampleRate, int maxBlockSize, int connectedInputs) override;
    void setProgram(int program) override { instance_->setProgram(program); }
    void setParameter(int index, float value) override { instance_->setParameter(index, value); }
    void start() override { instance_->resume(); }
    void stop() override { instance_->suspend(); }
    bool sampleAccurate() const override { return false; }
    void process(float** inputs, float** outputs, int frames, std::int64_t position, const TimedEvent* first,
                 const TimedEvent* last) override;

private:
    VstModule module_;
    // The record's texts are asked through a dispatcher that is not const.
    std::unique_ptr<PluginInstance> instance_;
    std::string name_;
    vst::MidiEventList events_;
};

}  // namespace render
