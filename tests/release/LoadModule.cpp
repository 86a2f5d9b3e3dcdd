// Loads a VST 2 module from the path given, as a host does, and prints what it says of itself: its name,
// vendor, unique ID, channels and parameter count, and whether a block of silence comes out finite and
// silent. Built for Linux and for Windows alike, so that the download's files can be compared with each
// other. Exits nonzero when the file does not load or is not a VST 2 plug-in.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "vst/VstAbi.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using vst::AEffect;
using vst::int32;
using vst::intptr;

intptr VST_CALL hostCallback(AEffect*, int32 opcode, int32, intptr, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

using PluginMain = AEffect*(VST_CALL*)(vst::AudioMasterCallback);

PluginMain findMain(const char* path) {
#ifdef _WIN32
    HMODULE module = LoadLibraryA(path);
    return module ? reinterpret_cast<PluginMain>(reinterpret_cast<void*>(GetProcAddress(module, "main")))
                  : nullptr;
#else
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    return module ? reinterpret_cast<PluginMain>(dlsym(module, "main")) : nullptr;
#endif
}

std::string text(AEffect* effect, int32 opcode) {
    char buffer[256] = {};
    effect->dispatcher(effect, opcode, 0, 0, buffer, 0.0f);
    return buffer;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MODULE\n", argv[0]);
        return 2;
    }
    const PluginMain pluginMain = findMain(argv[1]);
    if (!pluginMain) {
        std::fprintf(stderr, "%s: no module with a main export\n", argv[1]);
        return 1;
    }
    AEffect* effect = pluginMain(&hostCallback);
    if (!effect || effect->magic != vst::kEffectMagic || !effect->processReplacing) {
        std::fprintf(stderr, "%s: main returned no VST 2 plug-in\n", argv[1]);
        return 1;
    }
    effect->dispatcher(effect, vst::effOpen, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    effect->dispatcher(effect, vst::effSetBlockSize, 0, 256, nullptr, 0.0f);
    effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);

    constexpr int kFrames = 256;
    std::vector<std::vector<float>> buffers(effect->numInputs + effect->numOutputs,
                                            std::vector<float>(kFrames, 0.0f));
    std::vector<float*> pointers;
    for (auto& buffer : buffers) {
        pointers.push_back(buffer.data());
    }
    effect->processReplacing(effect, pointers.data(), pointers.data() + effect->numInputs, kFrames);
    bool silent = true;
    for (int i = effect->numInputs; i < effect->numInputs + effect->numOutputs; ++i) {
        for (float sample : buffers[i]) {
            silent = silent && std::isfinite(sample) && sample == 0.0f;
        }
    }
    effect->dispatcher(effect, vst::effMainsChanged, 0, 0, nullptr, 0.0f);

    const unsigned id = static_cast<unsigned>(effect->uniqueID);
    std::printf("name \"%s\", vendor \"%s\", ID %c%c%c%c, %d in, %d out, %d parameters, %d programs, %s\n",
                text(effect, vst::effGetEffectName).c_str(), text(effect, vst::effGetVendorString).c_str(),
                static_cast<char>(id >> 24), static_cast<char>(id >> 16), static_cast<char>(id >> 8),
                static_cast<char>(id), effect->numInputs, effect->numOutputs, effect->numParams,
                effect->numPrograms, silent ? "silence in, silence out" : "silence in, NOT silence out");
    effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
    return silent ? 0 : 1;
}
