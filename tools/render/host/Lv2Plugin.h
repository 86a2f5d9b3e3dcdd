// An LV2 plug-in as a plug-in of the render, through lilv: found by its URI among the bundles of LV2_PATH
// (lilv's default path without it), or in a bundle named by its folder; its ports connected to the
// host's buffers, its control inputs as the parameters, the MIDI on its first MIDI input as an atom
// sequence at the events' frames, and the tempo and meter as time:Position objects on the input that
// declares it supports them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Plugin.h"

namespace render {

struct Lv2Description {
    std::string uri;
    std::string name;
    std::string vendor;
    std::string bundle;  // the folder
    bool instrument = false;
    int inputs = 0;
    int outputs = 0;
};

// Whether `reference` names an LV2 plug-in rather than a file: a URI ("scheme:...", not a path).
bool looksLikeLv2Uri(const std::string& reference);
// Whether `path` is an LV2 bundle: a folder with a manifest.ttl.
bool isLv2Bundle(const std::string& path);

// Every plug-in lilv finds, with the folders it looked in, for --list.
std::vector<Lv2Description> listLv2Plugins();
std::vector<std::string> lv2SearchPath();

class Lv2Plugin final : public Plugin {
public:
    // `reference`: a URI, or a bundle's folder, whose plug-in `uri` (its first, when empty) is taken.
    // Throws RenderError when there is no such plug-in or it needs a feature the tool does not offer.
    Lv2Plugin(const std::string& reference, const std::string& uri);
    ~Lv2Plugin() override;
    Lv2Plugin(const Lv2Plugin&) = delete;
    Lv2Plugin& operator=(const Lv2Plugin&) = delete;

    PluginFormat format() const override { return PluginFormat::lv2; }
    std::string identity() const override;
    std::string id() const override { return identity(); }
    std::string version() const override;
    std::string name() const override;
    std::string vendor() const override;
    bool isInstrument() const override;
    int numInputs() const override;
    int numOutputs() const override;
    std::string outputName(int index) const override;
    int numParams() const override;
    std::string parameterName(int index) const override;
    float parameterValue(int index) const override;
    std::string parameterText(int index) const override;
    std::string parameterLabel(int) const override { return {}; }

    void setup(double sampleRate, int maxBlockSize, int connectedInputs) override;
    void setParameter(int index, float value) override;
    void start() override;
    void stop() override;
    bool takesMidi() const override;
    bool sampleAccurate() const override { return true; }
    void process(float** inputs, float** outputs, int frames, std::int64_t position, const TimedEvent* first,
                 const TimedEvent* last) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace render
