#include "plugin/clap/host_streams.h"

#include <algorithm>
#include <cstdint>

namespace lumo::instrument {

namespace {

constexpr std::uint64_t kReadPiece = 4096;
// The first bytes of a stream, which its limit may depend on: a zip's signature.
constexpr std::size_t kHeadBytes = 4;

// Reads piece by piece while the bytes read so far stay within the limit that
// their first bytes call for; a piece that passes it is not kept. The buffer
// grows geometrically but never past the limit, so a stream that runs to its
// limit costs the limit in memory, not twice it.
template <class Limit>
bool readPieces(const clap_istream_t* stream, std::vector<std::uint8_t>& bytes, Limit&& limit,
                std::uint64_t* limitPassed) {
    if (stream == nullptr || stream->read == nullptr) return false;
    const std::size_t start = bytes.size();
    std::uint8_t buffer[kReadPiece];
    std::uint8_t head[kHeadBytes] = {};
    std::size_t headSize = 0;
    for (;;) {
        const std::int64_t got = stream->read(stream, buffer, kReadPiece);
        if (got == 0) return true;
        if (got < 0 || static_cast<std::uint64_t>(got) > kReadPiece) return false;
        const auto n = static_cast<std::size_t>(got);
        // Asked with this piece included: it may be the first that tells
        // what the stream holds.
        for (std::size_t i = 0; headSize < kHeadBytes && i < n; ++i) head[headSize++] = buffer[i];
        const std::uint64_t most = limit(head, headSize);
        const std::uint64_t size = std::uint64_t{bytes.size() - start} + n;
        if (size > most) {
            if (limitPassed != nullptr) *limitPassed = most;
            return false;
        }
        const std::uint64_t need = std::uint64_t{bytes.size()} + n;
        if (need > bytes.capacity()) {
            const std::uint64_t ceiling = most > UINT64_MAX - start ? UINT64_MAX : start + most;
            const std::uint64_t doubled = 2 * std::uint64_t{bytes.capacity()};
            bytes.reserve(static_cast<std::size_t>(std::min(ceiling, std::max(need, doubled))));
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
}

} // namespace

bool readHostStream(const clap_istream_t* stream, std::vector<std::uint8_t>& bytes, std::uint64_t maxBytes,
                    std::uint64_t* limitPassed) {
    return readPieces(stream, bytes, [maxBytes](const std::uint8_t*, std::size_t) { return maxBytes; }, limitPassed);
}

bool readHostStream(const clap_istream_t* stream, std::vector<std::uint8_t>& bytes, StreamLimit limit,
                    std::uint64_t* limitPassed) {
    return limit != nullptr && readPieces(stream, bytes, limit, limitPassed);
}

bool writeHostStream(const clap_ostream_t* stream, const std::uint8_t* bytes, std::size_t size) {
    if (stream == nullptr || stream->write == nullptr) return false;
    std::size_t written = 0;
    while (written < size) {
        const std::uint64_t rest = size - written;
        const std::int64_t put = stream->write(stream, bytes + written, rest);
        if (put <= 0 || static_cast<std::uint64_t>(put) > rest) return false;
        written += static_cast<std::size_t>(put);
    }
    return true;
}

} // namespace lumo::instrument
