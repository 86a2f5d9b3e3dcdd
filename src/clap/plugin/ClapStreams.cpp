#include "ClapStreams.h"

#include <algorithm>
#include <new>

namespace vornelio {

bool writeStream(const clap::clap_ostream_t* stream, std::span<const std::uint8_t> bytes) noexcept {
    if (stream == nullptr || stream->write == nullptr) {
        return false;
    }
    while (!bytes.empty()) {
        const std::int64_t written = stream->write(stream, bytes.data(), bytes.size());
        if (written <= 0 || static_cast<std::uint64_t>(written) > bytes.size()) {
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

bool readStream(const clap::clap_istream_t* stream, std::size_t limit,
                std::vector<std::uint8_t>& bytes) noexcept {
    if (stream == nullptr || stream->read == nullptr) {
        return false;
    }
    constexpr std::size_t kFirstRoom = 64 * 1024;
    try {
        bytes.clear();
        std::size_t filled = 0;
        for (;;) {
            if (filled == bytes.size()) {
                // One byte past the limit tells a stream that is too long from one that ends there. The room
                // doubles, so that a large state costs few copies however few bytes a call brings.
                if (filled > limit) {
                    return false;
                }
                bytes.resize(std::min(limit + 1, std::max(kFirstRoom, 2 * filled)));
            }
            const std::size_t room = bytes.size() - filled;
            const std::int64_t got = stream->read(stream, bytes.data() + filled, room);
            if (got == 0) {
                break;
            }
            if (got < 0 || static_cast<std::uint64_t>(got) > room) {
                return false;
            }
            filled += static_cast<std::size_t>(got);
        }
        bytes.resize(filled);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace vornelio
