// Loading a VST 2 module as a host does: open the shared library, find its entry point and ask it for
// an instance, with every failure told as the tool tells its user. Nothing of the plug-in is used but the
// entry point and the AEffect record it returns.
#pragma once

#include <string>

#include "host/VstHost.h"
#include "vst/VstAbi.h"

namespace render {

class VstModule {
public:
    // Opens the module at `path` and finds its entry point; throws RenderError when the file is missing,
    // is not a loadable library, or exports no VST 2 entry point.
    explicit VstModule(const std::string& path);

    // Calls the entry point with our host callback. Throws RenderError when the entry point returns null
    // or a record that is not a VST 2 effect. The record stays valid until the instance is closed.
    vst::AEffect* createInstance();

    const std::string& path() const { return module_.path(); }

private:
    hosting::Module module_;
    hosting::VstEntry entry_ = nullptr;
};

}  // namespace render
