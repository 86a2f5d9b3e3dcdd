/*
 * Loads a VST 2 library and asks it for instances, turning each failure into a RenderError that
 * names the module. The constructor throws unless it finds the entry point, so createInstance can
 * call entry_ without testing it.
 */
#include "VstModule.h"

#include "HostCallback.h"
#include "RenderError.h"

namespace render {

VstModule::VstModule(const std::string& path) : module_(path) {
    switch (module_.failure()) {
        case hosting::Module::Failure::none: break;
        case hosting::Module::Failure::missing:
            throw RenderError("cannot open module " + path + ": " + module_.error());
        case hosting::Module::Failure::notAFile: throw RenderError("module " + path + " is not a file");
        case hosting::Module::Failure::notLoadable:
            throw RenderError("module " + path + " cannot be loaded: " + module_.error());
    }
    // Reached only when the library is open, because each failure listed above throws.
    entry_ = hosting::findVstEntry(module_);
    if (entry_ == nullptr) {
        throw RenderError("module " + path + " is not a VST 2 plug-in: it exports no entry point \"main\"");
    }
}

vst::AEffect* VstModule::createInstance() {
    vst::AEffect* effect = entry_(&hostCallback);
    if (effect == nullptr) {
        throw RenderError("module " + path() + " refused to create an instance: its main returned null");
    }
    // The magic number is compared before other fields are used, since it is what marks the record
    // as a VST 2 effect.
    if (effect->magic != vst::kEffectMagic) {
        throw RenderError("module " + path() + " is not a VST 2 plug-in: its record has no VstP magic");
    }
    if (effect->dispatcher == nullptr) {
        throw RenderError("module " + path() + " is not a VST 2 plug-in: its record has no dispatcher");
    }
    return effect;
}

}  // namespace render
