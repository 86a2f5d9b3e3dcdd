// The key actions that rewrite the loop as a whole. They arrive with the loop transformations; until
// then their keys do nothing.
#include "loop/LoopEngine.h"

namespace vornelio {

void LoopEngine::clearLoop() noexcept {}
void LoopEngine::toggleOctave() noexcept {}
void LoopEngine::foldLoop() noexcept {}
void LoopEngine::repeatLoop() noexcept {}
void LoopEngine::mirrorLoop() noexcept {}
void LoopEngine::mixReverse() noexcept {}

}  // namespace vornelio
