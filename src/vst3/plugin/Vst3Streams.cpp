#include "Vst3Streams.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "instrument/SavedState.h"

namespace vornelio::vst3plugin {

namespace {

std::uint32_t littleEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// Fills `bytes` from `from` to its end. False if the stream ends or fails first.
bool readInto(vst3::IBStream* stream, std::vector<std::uint8_t>& bytes, std::size_t from) {
    while (from < bytes.size()) {
        const auto ask = static_cast<vst3::int32>(std::min<std::size_t>(bytes.size() - from, INT32_MAX));
        vst3::int32 got = 0;
        if (stream->read(bytes.data() + from, ask, &got) != vst3::kResultOk || got <= 0 || got > ask) {
            return false;
        }
        from += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

bool writeStream(vst3::IBStream* stream, std::span<const std::uint8_t> bytes) noexcept {
    if (stream == nullptr) {
        return false;
    }
    while (!bytes.empty()) {
        const auto ask = static_cast<vst3::int32>(std::min<std::size_t>(bytes.size(), INT32_MAX));
        vst3::int32 written = 0;
        if (stream->write(const_cast<std::uint8_t*>(bytes.data()), ask, &written) != vst3::kResultOk ||
            written <= 0 || written > ask) {
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

bool readSavedState(vst3::IBStream* stream, std::vector<std::uint8_t>& bytes) noexcept {
    if (stream == nullptr) {
        return false;
    }
    try {
        // The fields every version's header starts with, up to the loop's length; version 1's header is
        // shorter than the current one, and its state may be too.
        constexpr std::size_t kLeading = 28;
        bytes.assign(kLeading, 0);
        if (!readInto(stream, bytes, 0)) {
            return false;
        }
        // Only a header of our own says how long the state is: the magic, a version this one reads with
        // its header size, and a length within the limit. The decoder checks the rest.
        const std::uint8_t* header = bytes.data();
        const std::uint32_t version = littleEndian32(header + 8);
        const std::uint32_t headerSize = littleEndian32(header + 12);
        const std::uint32_t length = littleEndian32(header + 24);
        if (std::memcmp(header, "VRNLLOOP", 8) != 0 || version == 0 || version > kSavedStateVersion ||
            headerSize != (version == 1 ? kSavedStateV1HeaderSize : kSavedStateHeaderSize) || length == 0 ||
            length > kMaxSavedLoopLength) {
            return false;
        }
        bytes.resize(headerSize + 4 * std::size_t{length} + 4);
        return readInto(stream, bytes, kLeading);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace vornelio::vst3plugin
