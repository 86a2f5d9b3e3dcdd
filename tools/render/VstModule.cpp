#include "VstModule.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "HostCallback.h"
#include "RenderError.h"

namespace render {

namespace {

// dlerror() repeats the path in front of its reason; the caller names the module already.
std::string loaderReason(const std::string& path) {
    const char* text = dlerror();
    std::string reason = text != nullptr ? text : "unknown loader error";
    const std::string prefix = path + ": ";
    if (reason.compare(0, prefix.size(), prefix) == 0) {
        reason.erase(0, prefix.size());
    }
    return reason;
}

}  // namespace

VstModule::VstModule(const std::string& path) : path_(path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        throw RenderError("cannot open module " + path + ": " + std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        throw RenderError("module " + path + " is not a file");
    }
    // dlopen searches the library path for names without a slash; a host loads exactly the file named.
    const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    handle_ = ::dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        throw RenderError("module " + path + " cannot be loaded: " + loaderReason(openPath));
    }
    // VST 2 modules on Linux export "main"; many also, or only, export "VSTPluginMain". Only a symbol
    // of the module counts, not the tool's own main, which a lookup could in principle reach.
    Dl_info tool{};
    ::dladdr(reinterpret_cast<void*>(&hostCallback), &tool);
    for (const char* name : {"main", "VSTPluginMain"}) {
        void* symbol = ::dlsym(handle_, name);
        Dl_info where{};
        if (symbol != nullptr && ::dladdr(symbol, &where) != 0 && where.dli_fbase != tool.dli_fbase) {
            entry_ = reinterpret_cast<EntryPoint>(symbol);
            break;
        }
    }
    if (entry_ == nullptr) {
        ::dlclose(handle_);
        handle_ = nullptr;
        throw RenderError("module " + path + " is not a VST 2 plug-in: it exports no entry point \"main\"");
    }
}

VstModule::~VstModule() {
    if (handle_ != nullptr) {
        ::dlclose(handle_);
    }
}

vst::AEffect* VstModule::createInstance() {
    vst::AEffect* effect = entry_(&hostCallback);
    if (effect == nullptr) {
        throw RenderError("module " + path_ + " refused to create an instance: its main returned null");
    }
    if (effect->magic != vst::kEffectMagic) {
        throw RenderError("module " + path_ + " is not a VST 2 plug-in: its record has no VstP magic");
    }
    if (effect->dispatcher == nullptr) {
        throw RenderError("module " + path_ + " is not a VST 2 plug-in: its record has no dispatcher");
    }
    return effect;
}

}  // namespace render
