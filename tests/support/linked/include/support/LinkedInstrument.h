// The instrument linked into the test program, reached through an entry that does what the module's main
// does, with each instance's loop state in view.
#pragma once

#include "loop/LoopEngine.h"
#include "support/Instance.h"

namespace harness {

// main as the module exports it (no instance without a host, or when the host answers version 0), and the
// view of LoopInstrument::core().loop().
Entry linkedEntry();

// An instance of the linked instrument under a host that only answers the version request.
class LinkedInstance : public Instance {
public:
    explicit LinkedInstance(vst::AudioMasterCallback host = quietHost) : Instance(linkedEntry(), host) {}
};

// Every field of the two loop states and the loops' content, bit for bit, are the same.
bool sameLoop(const Instance& a, const Instance& b);

}  // namespace harness
