/*
 * Answers the opcodes of the extended interface by calling one virtual operation for most of them
 * and turning its result into the host's integer, with true as 1 and false as 0. The entry in the
 * AEffect record calls this override first; opcodes not listed here go on to the base dispatcher.
 */
#include "vst/AudioEffectX.h"

namespace vst {

intptr AudioEffectX::dispatcher(int32 opcode, int32 index, intptr value, void* ptr, float opt) {
    switch (opcode) {
        case effProcessEvents: return processEvents(static_cast<VstEvents*>(ptr));
        case effCanBeAutomated: return canParameterBeAutomated(index) ? 1 : 0;
        case effString2Parameter: return string2parameter(index, static_cast<char*>(ptr)) ? 1 : 0;
        case effGetNumProgramCategories: return getNumCategories();
        case effGetProgramNameIndexed:
            // The arguments cross over: the category arrives in value and the program number in
            // index.
            return getProgramNameIndexed(static_cast<int32>(value), index, static_cast<char*>(ptr)) ? 1 : 0;
        case effCopyProgram: return copyProgram(index) ? 1 : 0;
        case effConnectInput: return connectInput(index, value != 0) ? 1 : 0;
        case effConnectOutput: return connectOutput(index, value != 0) ? 1 : 0;
        case effGetInputProperties:
            return getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
        case effGetOutputProperties:
            return getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
        case effGetPlugCategory: return getPlugCategory();
        case effSetBlockSizeAndSampleRate:
            // One request carries both settings; it uses the same virtual setters as the separate
            // opcodes, so an override sees either route.
            setBlockSize(static_cast<int32>(value));
            setSampleRate(opt);
            return 1;
        case effGetEffectName: return getEffectName(static_cast<char*>(ptr)) ? 1 : 0;
        case effGetVendorString: return getVendorString(static_cast<char*>(ptr)) ? 1 : 0;
        case effGetProductString: return getProductString(static_cast<char*>(ptr)) ? 1 : 0;
        case effGetVendorVersion: return getVendorVersion();
        // Passed on as a number, not reduced to 0 or 1, so that a negative answer reaches the
        // host.
        case effCanDo: return canDo(static_cast<char*>(ptr));
        case effKeysRequired: return 1;
        case effGetVstVersion: return getVstVersion();
        default: return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

}  // namespace vst
