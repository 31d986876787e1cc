// Fuzzes the fixed-code encoder: for any bytes, our decoder and zlib give the
// same bytes back from its stream.
#include "fuzz_support.h"
#include "documents/deflate.h"
#include "documents/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using orvanta::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> encoded = lumo::zip::deflateFixed(data, size);

    std::vector<std::uint8_t> back;
    std::string error;
    check(lumo::zip::inflate(encoded.data(), encoded.size(), size, back, error), "own stream refused");
    // The size is compared first, so std::equal cannot read past the end of `data`.
    check(back.size() == size && std::equal(back.begin(), back.end(), data), "own stream decodes wrongly");

    z_stream z{};
    // Negative window bits select raw deflate without a zlib header or checksum; 15 stands for a
    // 32 KiB window.
    if (inflateInit2(&z, -15) != Z_OK) std::abort();
    // One spare byte lets an overlong stream show itself: total_out becomes size + 1 and the size
    // check fails.
    std::vector<std::uint8_t> theirs(size + 1);
    z.next_in = const_cast<Bytef*>(encoded.data());
    z.avail_in = static_cast<uInt>(encoded.size());
    z.next_out = theirs.data();
    z.avail_out = static_cast<uInt>(theirs.size());
    const int rc = inflate(&z, Z_FINISH);
    theirs.resize(z.total_out);
    inflateEnd(&z);
    // Z_STREAM_END is required as well, since the right bytes without a finished final block are
    // not a complete stream.
    check(rc == Z_STREAM_END && theirs.size() == size && std::equal(theirs.begin(), theirs.end(), data),
          "zlib does not decode our stream to the input");
    return 0;
}
