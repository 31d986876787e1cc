/*
 * Decodes a raw DEFLATE stream and appends the bytes to the caller's vector. The run loop of
 * Inflater reads each block's header and passes the block to stored, codes or dynamic; dynamic
 * first reads the block's own code tables and then ends in codes too. All of them share one
 * BitInput, and symbols come from decodeSymbol on tables made by buildHuffman. A method returns
 * nullptr for success or a fixed message, and the first message ends the run. Output never passes
 * limit_, and copies never reach before start_.
 */
#include "documents/inflate.h"

#include "documents/deflate_tables.h"

#include <algorithm>
#include <array>
#include <limits>

namespace lumo::zip {
namespace {

constexpr int kMaxCodeBits = 15;
constexpr int kMaxLitLenCodes = 286;
constexpr int kMaxDistCodes = 30;
constexpr int kFixedLitLenCodes = 288;
constexpr int kCodeLengthCodes = 19;
constexpr int kEndOfBlockSymbol = 256;
// First growth step of the output; small enough to be harmless when the
// declared size lies, large enough that small entries need one allocation.
constexpr std::size_t kMinGrowth = 4096;

using namespace deflate_tables;
// Order in which the code-length code lengths are transmitted.
constexpr std::uint8_t kCodeLengthOrder[kCodeLengthCodes] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                             11, 4,  12, 3, 13, 2, 14, 1, 15};

// Bits are taken least significant first; when the data runs out the request
// yields 0 and sets the flag, which each caller turns into "stream ends early".
struct BitInput {
    const std::uint8_t* data;
    std::size_t length;
    std::size_t pos = 0;
    std::uint32_t bitBuffer = 0;
    int bitCount = 0;
    // Stays set once raised, so several requests can share one test afterwards.
    bool outOfInput = false;

    // Callers ask for at most 13 bits, the most extra bits a distance has. Bytes are loaded only
    // while bits are short, so at most 20 are held and a successful request leaves at most 7;
    // stored relies on this when it drops the remainder.
    std::uint32_t bits(int n) {
        while (bitCount < n) {
            if (pos == length) {
                outOfInput = true;
                return 0;
            }
            bitBuffer |= std::uint32_t{data[pos++]} << bitCount;
            bitCount += 8;
        }
        const std::uint32_t value = bitBuffer & ((std::uint32_t{1} << n) - 1u);
        bitBuffer = n < 32 ? bitBuffer >> n : 0;
        bitCount -= n;
        return value;
    }
};

// Canonical Huffman code as counts per length and the symbols ordered by
// length, then by value.
struct Huffman {
    std::array<std::uint16_t, kMaxCodeBits + 1> count{};
    std::vector<std::uint16_t> symbol;
};

// Builds the table from `n` code lengths. 0 for a complete code, above 0 for
// an incomplete one, below 0 for an over-subscribed one.
int buildHuffman(Huffman& h, const std::uint8_t* lengths, int n) {
    h.count.fill(0);
    h.symbol.assign(static_cast<std::size_t>(n), 0);
    for (int s = 0; s < n; ++s) ++h.count[lengths[s]];
    // No symbol has a code: this counts as complete, and any decode with the table fails. A block
    // without matches can thus declare no distance code.
    if (h.count[0] == n) return 0;
    // The codes still free at the current length. Two codes of length 1 give 2 - 2 = 0, complete;
    // three give -1; a single one leaves 1, which keeps doubling and ends above 0.
    int left = 1;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
        left = 2 * left - h.count[len];
        if (left < 0) return left;
    }
    // Where each length's symbols begin in h.symbol. Filling by rising s keeps equal lengths
    // sorted by value, the order decodeSymbol depends on.
    std::array<std::uint16_t, kMaxCodeBits + 1> offset{};
    for (int len = 1; len < kMaxCodeBits; ++len) offset[len + 1] = static_cast<std::uint16_t>(offset[len] + h.count[len]);
    for (int s = 0; s < n; ++s)
        if (lengths[s] != 0) h.symbol[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);
    return left;
}

// One symbol, bit by bit, most significant code bit first. -1 when the input
// ran out, -2 when no code of up to 15 bits matches.
int decodeSymbol(BitInput& in, const Huffman& h) {
    // first is the lowest code of the current length, index the place of its symbol. In the fixed
    // literal table 24 codes have 7 bits, so seven zero bits give symbol[0], which is 256. Then
    // index is 24 and first is 24 << 1 = 48, so the 8-bit code 48 gives symbol[24], literal 0.
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
        code |= static_cast<int>(in.bits(1));
        if (in.outOfInput) return -1;
        const int count = h.count[len];
        if (code - count < first) return h.symbol[static_cast<std::size_t>(index + (code - first))];
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
    }
    return -2;
}

struct FixedTables {
    Huffman litLen;
    Huffman dist;
};

// Built on first use and kept; the function-local static makes concurrent
// first calls safe.
const FixedTables& fixedTables() {
    static const FixedTables tables = [] {
        FixedTables t;
        std::array<std::uint8_t, kFixedLitLenCodes> lengths{};
        for (int s = 0; s < kFixedLitLenCodes; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        buildHuffman(t.litLen, lengths.data(), kFixedLitLenCodes);
        std::array<std::uint8_t, kMaxDistCodes> distLengths{};
        distLengths.fill(5);
        // Only 30 of the 32 five-bit codes are assigned, so the result is above 0 and not checked;
        // the two spare codes match nothing in decodeSymbol.
        buildHuffman(t.dist, distLengths.data(), kMaxDistCodes);
        return t;
    }();
    return tables;
}

class Inflater {
public:
    Inflater(const std::uint8_t* data, std::size_t length, std::uint64_t expectedSize, std::vector<std::uint8_t>& out)
        : in_{data, length}, out_(out), start_(out.size()) {
        // Capping at the room left keeps limit_ from wrapping when the declared size is huge.
        const std::uint64_t room = std::numeric_limits<std::size_t>::max() - start_;
        limit_ = start_ + static_cast<std::size_t>(std::min(expectedSize, room));
    }

    const char* run() {
        for (;;) {
            const std::uint32_t final = in_.bits(1);
            const std::uint32_t type = in_.bits(2);
            if (in_.outOfInput) return "stream ends early";
            const char* problem = nullptr;
            switch (type) {
            case 0: problem = stored(); break;
            case 1: problem = codes(fixedTables().litLen, fixedTables().dist); break;
            case 2: problem = dynamic(); break;
            default: return "invalid block type";
            }
            if (problem) return problem;
            // Tested after the block, because the flag belongs to the block just decoded; input
            // beyond it is not looked at.
            if (final) return nullptr;
        }
    }

private:
    std::size_t produced() const { return out_.size() - start_; }

    // Makes room for `extra` more bytes (the caller has checked the limit),
    // growing geometrically but never past the limit.
    void reserveFor(std::size_t extra) {
        const std::size_t need = out_.size() + extra;
        if (need <= out_.capacity()) return;
        // With 10000 bytes declared and no capacity yet, literals request 4096, 8192 and then
        // 10000. need is within limit_, so the cap never cuts below it.
        std::size_t want = std::max({need, out_.capacity() * 2, kMinGrowth});
        out_.reserve(std::min(want, limit_));
    }

    const char* stored() {
        in_.bitBuffer = 0; // the rest of the current byte is padding
        in_.bitCount = 0;
        if (in_.length - in_.pos < 4) return "stream ends early";
        const std::uint8_t* p = in_.data + in_.pos;
        const std::uint32_t len = p[0] | (std::uint32_t{p[1]} << 8);
        const std::uint32_t nlen = p[2] | (std::uint32_t{p[3]} << 8);
        in_.pos += 4;
        // The second field is the bitwise complement of the first: length 5 is stored as 05 00 FA
        // FF.
        if (len != (~nlen & 0xFFFFu)) return "stored block length does not match its complement";
        if (in_.length - in_.pos < len) return "stream ends early";
        if (len > limit_ - out_.size()) return "more data than declared";
        reserveFor(len);
        out_.insert(out_.end(), in_.data + in_.pos, in_.data + in_.pos + len);
        in_.pos += len;
        return nullptr;
    }

    const char* dynamic() {
        const int nlen = static_cast<int>(in_.bits(5)) + 257;
        const int ndist = static_cast<int>(in_.bits(5)) + 1;
        const int ncode = static_cast<int>(in_.bits(4)) + 4;
        if (in_.outOfInput) return "stream ends early";
        if (nlen > kMaxLitLenCodes || ndist > kMaxDistCodes) return "too many length or distance codes";

        std::array<std::uint8_t, kMaxLitLenCodes + kMaxDistCodes> lengths{};
        for (int i = 0; i < ncode; ++i) lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(in_.bits(3));
        if (in_.outOfInput) return "stream ends early";
        Huffman lengthCode;
        if (buildHuffman(lengthCode, lengths.data(), kCodeLengthCodes) != 0) return "incomplete code-length code";

        // The array held the code-length code until here; now it takes literal and distance
        // lengths in one run.
        lengths.fill(0);
        int index = 0;
        while (index < nlen + ndist) {
            const int sym = decodeSymbol(in_, lengthCode);
            if (sym < 0) return in_.outOfInput ? "stream ends early" : "invalid code-length code";
            // Symbols below 16 are lengths themselves; 16 repeats the previous length 3 to 6
            // times, 17 writes 3 to 10 zeros and 18 writes 11 to 138.
            if (sym < 16) {
                lengths[static_cast<std::size_t>(index++)] = static_cast<std::uint8_t>(sym);
                continue;
            }
            std::uint8_t len = 0;
            int repeat = 0;
            if (sym == 16) {
                if (index == 0) return "repeat with no previous length";
                len = lengths[static_cast<std::size_t>(index - 1)];
                repeat = 3 + static_cast<int>(in_.bits(2));
            } else if (sym == 17) {
                repeat = 3 + static_cast<int>(in_.bits(3));
            } else {
                repeat = 11 + static_cast<int>(in_.bits(7));
            }
            if (in_.outOfInput) return "stream ends early";
            // A repeat may run from the literal lengths into the distance lengths but not past
            // their joint end, which also keeps the writes inside the array.
            if (index + repeat > nlen + ndist) return "too many lengths";
            while (repeat-- > 0) lengths[static_cast<std::size_t>(index++)] = len;
        }
        if (lengths[kEndOfBlockSymbol] == 0) return "no end-of-block code";

        // An incomplete code is accepted only as a single code of length 1.
        Huffman litLen, dist;
        int left = buildHuffman(litLen, lengths.data(), nlen);
        if (left < 0 || (left > 0 && nlen != litLen.count[0] + litLen.count[1]))
            return "invalid literal/length code lengths";
        left = buildHuffman(dist, lengths.data() + nlen, ndist);
        if (left < 0 || (left > 0 && ndist != dist.count[0] + dist.count[1])) return "invalid distance code lengths";
        return codes(litLen, dist);
    }

    const char* codes(const Huffman& litLen, const Huffman& dist) {
        for (;;) {
            int sym = decodeSymbol(in_, litLen);
            if (sym < 0) return in_.outOfInput ? "stream ends early" : "invalid literal/length code";
            if (sym < 256) {
                if (out_.size() == limit_) return "more data than declared";
                reserveFor(1);
                out_.push_back(static_cast<std::uint8_t>(sym));
                continue;
            }
            if (sym == kEndOfBlockSymbol) return nullptr;
            sym -= 257;
            // Symbols 286 and 287 exist only in the fixed table; they decode but have no entry in
            // the length tables.
            if (sym >= 29) return "invalid length symbol";
            // Symbol 266 is index 9: base 13 plus one extra bit, so a length of 13 or 14.
            const std::size_t len = kLengthBase[sym] + in_.bits(kLengthExtra[sym]);
            if (in_.outOfInput) return "stream ends early";
            const int dsym = decodeSymbol(in_, dist);
            if (dsym < 0 || dsym > 29) return in_.outOfInput ? "stream ends early" : "invalid distance code";
            const std::size_t distance = kDistBase[dsym] + in_.bits(kDistExtra[dsym]);
            if (in_.outOfInput) return "stream ends early";
            // Bytes that were in the vector before this call do not count, so no copy can reach
            // them.
            if (distance > produced()) return "distance reaches before the start";
            if (len > limit_ - out_.size()) return "more data than declared";
            reserveFor(len);
            // Byte by byte, so that an overlapping copy repeats the pattern.
            const std::size_t at = out_.size();
            // Resized first so that every index exists. After "ab", distance 2 and length 5 append
            // "ababa": k = 2 reads the byte written at k = 0.
            out_.resize(at + len);
            for (std::size_t k = 0; k < len; ++k) out_[at + k] = out_[at + k - distance];
        }
    }

    BitInput in_;
    std::vector<std::uint8_t>& out_;
    std::size_t start_;
    std::size_t limit_ = 0;
};

} // namespace

// On failure out keeps what was decoded so far. expectedSize is an upper bound: a stream that ends
// with fewer bytes still returns true.
bool inflate(const std::uint8_t* data, std::size_t length, std::uint64_t expectedSize, std::vector<std::uint8_t>& out,
             std::string& error) {
    Inflater inflater(data, length, expectedSize, out);
    if (const char* problem = inflater.run()) {
        error = problem;
        return false;
    }
    return true;
}

} // namespace lumo::zip
