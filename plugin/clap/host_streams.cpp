#include "plugin/clap/host_streams.h"

namespace lumo::instrument {

namespace {

constexpr std::uint64_t kReadPiece = 4096;

// Reads piece by piece while the bytes read so far stay within
// `limit(bytes, size)`; a piece that passes it is not kept.
template <class Limit>
bool readPieces(const clap_istream_t* stream, std::vector<std::uint8_t>& bytes, Limit&& limit) {
    if (stream == nullptr || stream->read == nullptr) return false;
    const std::size_t start = bytes.size();
    std::uint8_t buffer[kReadPiece];
    for (;;) {
        const std::int64_t got = stream->read(stream, buffer, kReadPiece);
        if (got == 0) return true;
        if (got < 0 || static_cast<std::uint64_t>(got) > kReadPiece) return false;
        const std::size_t keep = bytes.size();
        bytes.insert(bytes.end(), buffer, buffer + got);
        // Asked with this piece included: it may be the first that tells
        // what the stream holds.
        const std::size_t size = bytes.size() - start;
        if (size > limit(bytes.data() + start, size)) {
            bytes.resize(keep);
            return false;
        }
    }
}

} // namespace

bool readHostStream(const clap_istream_t* stream, std::vector<std::uint8_t>& bytes, std::uint64_t maxBytes) {
    return readPieces(stream, bytes, [maxBytes](const std::uint8_t*, std::size_t) { return maxBytes; });
}

bool readHostStream(const clap_istream_t* stream, std::vector<std::uint8_t>& bytes, StreamLimit limit) {
    return limit != nullptr && readPieces(stream, bytes, limit);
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
