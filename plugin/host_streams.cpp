/*
 * Moves whole byte blobs through a host's CLAP streams, looping because one call may transfer less
 * than was asked.
 */
#include "plugin/host_streams.h"

namespace lumo::instrument {

namespace {
constexpr std::uint64_t kReadPiece = 4096;
}

bool readHostStream(const clap_istream_t* stream, std::vector<std::uint8_t>& bytes, std::uint64_t maxBytes) {
    if (stream == nullptr || stream->read == nullptr) return false;
    std::uint8_t buffer[kReadPiece];
    std::uint64_t total = 0;
    for (;;) {
        const std::int64_t got = stream->read(stream, buffer, kReadPiece);
        if (got == 0) return true;
        if (got < 0 || static_cast<std::uint64_t>(got) > kReadPiece) return false;
        total += static_cast<std::uint64_t>(got);
        // Checked before the append, so bytes gains at most maxBytes; pieces from earlier rounds
        // stay in it when this fails.
        if (total > maxBytes) return false;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
}

bool writeHostStream(const clap_ostream_t* stream, const std::uint8_t* bytes, std::size_t size) {
    if (stream == nullptr || stream->write == nullptr) return false;
    std::size_t written = 0;
    while (written < size) {
        const std::uint64_t rest = size - written;
        const std::int64_t put = stream->write(stream, bytes + written, rest);
        // Zero counts as failure here, since a stream that takes nothing would keep the loop
        // running forever.
        if (put <= 0 || static_cast<std::uint64_t>(put) > rest) return false;
        written += static_cast<std::size_t>(put);
    }
    return true;
}

} // namespace lumo::instrument
