// Fuzzes the DEFLATE decoder. Input: a 4-byte little-endian expected size
// (reduced to at most 64 KiB, beyond the 32 KiB window), then the stream.
// Checks that the output and its capacity never exceed the expected size and
// that our decoder and zlib agree on every stream.
#include "fuzz_support.h"
#include "documents/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using orvanta::fuzz::check;

constexpr std::uint32_t kMaxExpected = 1u << 16;

enum class ZlibResult { Complete, Overflow, Failed };

// zlib with room for one byte more than expected, so a stream that wants more
// is seen as such.
ZlibResult zlibInflate(const std::uint8_t* data, std::size_t size, std::size_t expected, std::vector<std::uint8_t>& out) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) std::abort();
    out.assign(expected + 1, 0);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    if (out.size() > expected) return ZlibResult::Overflow;
    return rc == Z_STREAM_END ? ZlibResult::Complete : ZlibResult::Failed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    std::uint32_t expected = 0;
    std::memcpy(&expected, data, 4);
    expected %= kMaxExpected + 1;
    const std::uint8_t* stream = data + 4;
    const std::size_t streamSize = size - 4;

    std::vector<std::uint8_t> ours;
    std::string error;
    const bool ok = lumo::zip::inflate(stream, streamSize, expected, ours, error);
    check(ours.size() <= expected, "output beyond the expected size");
    check(ours.capacity() <= expected, "capacity beyond the expected size");
    check(ok == error.empty(), "message and result disagree");

    std::vector<std::uint8_t> theirs;
    switch (zlibInflate(stream, streamSize, expected, theirs)) {
    case ZlibResult::Complete:
        check(ok, "zlib decodes a stream that we refuse");
        check(ours == theirs, "zlib decodes other bytes");
        break;
    case ZlibResult::Overflow:
        // Usually "more data than declared"; a stored block that is cut short
        // is "stream ends early" first, where zlib copies what there is.
        check(!ok, "zlib wants more room than declared, we do not");
        break;
    case ZlibResult::Failed:
        check(!ok, "we decode a stream that zlib refuses");
        break;
    }

    return 0;
}
