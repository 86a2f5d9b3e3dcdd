// The host's state streams, which may move fewer bytes a call than asked, and may hold more after the
// state than the state itself. UI thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vst3/Vst3Interfaces.h"

namespace vornelio::vst3plugin {

// Writes every byte at the stream's position, in as many calls as it needs. False when it reports an
// error or takes nothing.
bool writeStream(vst3::IBStream* stream, std::span<const std::uint8_t> bytes) noexcept;

// Reads exactly one saved state from the stream's position: its header, then as many bytes as the header
// says, and not one byte past it. False when the stream ends or fails first, or when the header is not a
// state of ours that this version can read (`bytes` is then unspecified).
bool readSavedState(vst3::IBStream* stream, std::vector<std::uint8_t>& bytes) noexcept;

}  // namespace vornelio::vst3plugin
