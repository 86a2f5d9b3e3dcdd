// A CLAP plug-in as a plug-in of the render: the module's entry and factory, one instance made through
// it, its audio ports flattened into channels, its parameters, and the process call with the block's
// events at their frames and the transport of the MIDI file's tempo map.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Plugin.h"
#include "clap/ClapAbi.h"
#include "clap/ClapExtensions.h"

namespace render {

class ClapModule;

// What a .clap file offers, for --list and for choosing one by id.
struct ClapDescription {
    std::string id;
    std::string name;
    std::string vendor;
    std::string version;
    bool instrument = false;
};

// Every plug-in the file's factory describes. Throws RenderError when the file is not a CLAP module.
std::vector<ClapDescription> describeClapFile(const std::string& path);

class ClapPlugin final : public Plugin {
public:
    // The plug-in `id` of the file at `path`; the file's first with an empty id. Throws RenderError.
    ClapPlugin(const std::string& path, const std::string& id);
    ~ClapPlugin() override;
    ClapPlugin(const ClapPlugin&) = delete;
    ClapPlugin& operator=(const ClapPlugin&) = delete;

    PluginFormat format() const override { return PluginFormat::clap; }
    std::string identity() const override { return description_.id; }
    std::string id() const override { return description_.id; }
    std::string version() const override { return description_.version; }
    std::string name() const override { return description_.name; }
    std::string vendor() const override { return description_.vendor; }
    bool isInstrument() const override { return description_.instrument; }
    int numInputs() const override { return static_cast<int>(inputNames_.size()); }
    int numOutputs() const override { return static_cast<int>(outputNames_.size()); }
    std::string outputName(int index) const override { return outputNames_[static_cast<std::size_t>(index)]; }
    int numParams() const override { return static_cast<int>(params_.size()); }
    std::string parameterName(int index) const override;
    float parameterValue(int index) const override;
    std::string parameterText(int index) const override;
    std::string parameterLabel(int) const override { return {}; }

    void setup(double sampleRate, int maxBlockSize, int connectedInputs) override;
    void setParameter(int index, float value) override;
    void start() override;
    void stop() override;
    bool takesMidi() const override { return takesMidi_; }
    bool sampleAccurate() const override { return true; }
    void process(float** inputs, float** outputs, int frames, std::int64_t position, const TimedEvent* first,
                 const TimedEvent* last) override;

    // The host record's data: what the plug-in asked for.
    bool callbackRequested = false;

private:
    double value(int index) const;
    void runMainThread();

    std::shared_ptr<ClapModule> module_;
    ClapDescription description_;
    clap::clap_host_t host_{};
    const clap::clap_plugin_t* plugin_ = nullptr;
    const clap::clap_plugin_params_t* paramsExtension_ = nullptr;
    std::vector<clap::clap_param_info_t> params_;
    std::vector<std::uint32_t> inputPorts_;  // channels of each input port
    std::vector<std::uint32_t> outputPorts_;
    std::vector<std::string> inputNames_;
    std::vector<std::string> outputNames_;
    bool takesMidi_ = false;   // it has a note input
    bool midiDialect_ = true;  // the note port takes MIDI; otherwise key presses go as CLAP notes
    double sampleRate_ = 44100.0;
    int maxBlockSize_ = 512;
    bool activated_ = false;
    bool processing_ = false;
    // Values set before the first block that no flush could take; sent with it.
    std::vector<std::pair<std::uint32_t, double>> pendingValues_;
    // The process call's records, kept between blocks.
    std::vector<clap::clap_audio_buffer_t> inputBuffers_;
    std::vector<clap::clap_audio_buffer_t> outputBuffers_;
    std::vector<float*> inputChannels_;
    std::vector<float*> outputChannels_;
    std::vector<std::uint64_t> eventStorage_;  // 8-byte aligned records
    std::vector<std::size_t> eventOffsets_;
    clap::clap_event_transport_t transport_{};
    std::int64_t steadyTime_ = 0;
};

}  // namespace render
