// The host's state streams, which may move fewer bytes a call than asked. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "clap/ClapExtensions.h"

namespace vornelio {

// Writes every byte, in as many calls as the stream needs. False when the stream reports an error or
// takes nothing.
bool writeStream(const clap::clap_ostream_t* stream, std::span<const std::uint8_t> bytes) noexcept;

// Reads the stream to its end into `bytes`. False when it reports an error, answers more than it was
// asked for, holds more than `limit` bytes, or the memory cannot be had; `bytes` is then unspecified.
bool readStream(const clap::clap_istream_t* stream, std::size_t limit,
                std::vector<std::uint8_t>& bytes) noexcept;

}  // namespace vornelio
