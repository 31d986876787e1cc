#pragma once
// Bytes through the host's streams, as the host state moves them. Hosts may
// hand over any amount per call, a byte at a time included. Main thread.
#include "plugin/clap/clap_abi.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumo::instrument {

// Reads the stream to its end in pieces of at most 4096 bytes, appending to
// `bytes`. False for a null stream, a read that fails (negative) or claims
// more than it was asked for, or a stream longer than `maxBytes`; bytes read
// before stay appended. A stream refused for its length sets `limitPassed`
// (when given) to the limit it passed, so that the caller can tell a state
// too large from one that could not be read.
bool readHostStream(const clap_istream_t* stream, std::vector<std::uint8_t>& bytes, std::uint64_t maxBytes,
                    std::uint64_t* limitPassed = nullptr);

// The same with a limit that depends on the stream's first bytes (at most 4
// of them: a zip may be larger than a plain document); checked with every
// piece, so a stream is refused as soon as it passes the limit that holds for
// it. The buffer never grows past that limit.
using StreamLimit = std::uint64_t (*)(const std::uint8_t* bytes, std::size_t size);
bool readHostStream(const clap_istream_t* stream, std::vector<std::uint8_t>& bytes, StreamLimit limit,
                    std::uint64_t* limitPassed = nullptr);

// Writes all bytes, calling the stream again for the rest after a short
// write. False for a null stream or a write of 0 bytes or fewer (or more than
// it was given); nothing to write is true.
bool writeHostStream(const clap_ostream_t* stream, const std::uint8_t* bytes, std::size_t size);

} // namespace lumo::instrument
