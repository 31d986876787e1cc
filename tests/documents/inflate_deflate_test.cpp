// The DEFLATE decoder on crafted streams (each of its messages), on zlib's
// streams of every kind, and the fixed-code encoder against both.
#include "documents/deflate.h"
#include "documents/inflate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#ifdef ORVANTA_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {
namespace inflate_deflate_test {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes a DEFLATE stream by hand: plain fields least significant bit first,
// Huffman codes most significant bit first (RFC 1951 3.1.1).
struct StreamWriter {
    Bytes bytes;
    int used = 8; // bits used in the last byte

    void put(std::uint32_t value, int n) {
        for (int i = 0; i < n; ++i) bit((value >> i) & 1u);
    }
    void code(std::uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) bit((value >> i) & 1u);
    }
    void bit(std::uint32_t b) {
        if (used == 8) {
            bytes.push_back(0);
            used = 0;
        }
        bytes.back() = static_cast<std::uint8_t>(bytes.back() | (b << used++));
    }
    // The fixed literal/length code of RFC 1951 3.2.2.
    void fixedSymbol(int s) {
        if (s < 144) code(static_cast<std::uint32_t>(0x30 + s), 8);
        else if (s < 256) code(static_cast<std::uint32_t>(0x190 + s - 144), 9);
        else if (s < 280) code(static_cast<std::uint32_t>(s - 256), 7);
        else code(static_cast<std::uint32_t>(0xC0 + s - 280), 8);
    }
    void header(bool final, int type) {
        put(final ? 1u : 0u, 1);
        put(static_cast<std::uint32_t>(type), 2);
    }
    // A dynamic block header whose code-length code gives each of the symbols
    // 0..15 a 4-bit code (16 x 1/16: complete, and symbol s has the code s),
    // so the given lengths are written one 4-bit code each.
    void dynamicHeader(bool final, const std::vector<int>& litLen, const std::vector<int>& dist) {
        header(final, 2);
        put(static_cast<std::uint32_t>(litLen.size() - 257), 5);
        put(static_cast<std::uint32_t>(dist.size() - 1), 5);
        put(15, 4); // all 19 code-length code lengths follow
        for (int i = 0; i < 19; ++i) put(i < 3 ? 0 : 4, 3); // order starts 16, 17, 18
        for (int l : litLen) code(static_cast<std::uint32_t>(l), 4);
        for (int l : dist) code(static_cast<std::uint32_t>(l), 4);
    }
};

struct Decoded {
    bool ok;
    Bytes out;
    std::string error;
};

Decoded decode(const Bytes& stream, std::uint64_t expected) {
    Decoded d;
    d.ok = lumo::zip::inflate(stream.data(), stream.size(), expected, d.out, d.error);
    return d;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Literal/length lengths of HLIT = 257 with the given lengths set, others 0.
std::vector<int> litLengths(std::initializer_list<std::pair<int, int>> set, int count = 257) {
    std::vector<int> l(static_cast<std::size_t>(count), 0);
    for (auto [s, len] : set) l[static_cast<std::size_t>(s)] = len;
    return l;
}

TEST(Inflate, StoredBlock) {
    const Bytes stream = {0x01, 0x05, 0x00, 0xFA, 0xFF, 'h', 'e', 'l', 'l', 'o'};
    Decoded d = decode(stream, 5);
    EXPECT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.out, text("hello"));

    d = decode(stream, 4);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error, "more data than declared");
}

TEST(Inflate, BytesAfterTheFinalBlockAreIgnored) {
    Bytes stream = {0x01, 0x02, 0x00, 0xFD, 0xFF, 'o', 'k', 0xDE, 0xAD};
    const Decoded d = decode(stream, 2);
    EXPECT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.out, text("ok"));
}

TEST(Inflate, AppendsToTheOutputAndReachesOnlyItsOwnBytes) {
    // A match at distance 1 right at the start must not copy the caller's byte.
    StreamWriter w;
    w.header(true, 1);
    w.fixedSymbol(257); // length 3
    w.code(0, 5);       // distance 1
    w.fixedSymbol(256);
    Bytes out = {'x'};
    std::string error;
    EXPECT_FALSE(lumo::zip::inflate(w.bytes.data(), w.bytes.size(), 3, out, error));
    EXPECT_EQ(error, "distance reaches before the start");

    const Bytes stored = {0x01, 0x01, 0x00, 0xFE, 0xFF, 'y'};
    error.clear();
    EXPECT_TRUE(lumo::zip::inflate(stored.data(), stored.size(), 1, out, error)) << error;
    EXPECT_EQ(out, text("xy"));
}

// One crafted stream per way a stream can be bad.
struct BadStream {
    const char* what;
    Bytes stream;
    std::uint64_t expected;
    const char* message;
};

std::vector<BadStream> badStreams() {
    std::vector<BadStream> cases;
    const auto add = [&](const char* what, const StreamWriter& w, std::uint64_t expected, const char* message) {
        cases.push_back({what, w.bytes, expected, message});
    };
    cases.push_back({"empty input", {}, 0, "stream ends early"});
    cases.push_back({"stored block without its lengths", {0x01, 0x05, 0x00}, 5, "stream ends early"});
    cases.push_back({"stored block cut short", {0x01, 0x05, 0x00, 0xFA, 0xFF, 'a', 'b'}, 5, "stream ends early"});
    cases.push_back({"NLEN not the complement", {0x01, 0x05, 0x00, 0xFA, 0xFE, 1, 2, 3, 4, 5}, 5,
                     "stored block length does not match its complement"});
    // 07: BFINAL 1 and BTYPE 3 in the low three bits.
    cases.push_back({"block type 3", {0x07}, 0, "invalid block type"});
    {
        StreamWriter w; // a fixed block that never ends
        w.header(true, 1);
        w.fixedSymbol('a');
        add("fixed block without end", w, 10, "stream ends early");
    }
    {
        StreamWriter w; // a non-final block, then nothing
        w.header(false, 0);
        w.put(0, 5);
        w.put(0, 16);
        w.put(0xFFFF, 16);
        add("no final block", w, 10, "stream ends early");
    }
    {
        StreamWriter w;
        w.header(true, 2);
        w.put(30, 5); // HLIT 287
        w.put(0, 5);
        w.put(0, 4);
        add("HLIT 287", w, 0, "too many length or distance codes");
    }
    {
        StreamWriter w;
        w.header(true, 2);
        w.put(0, 5);
        w.put(30, 5); // HDIST 31
        w.put(0, 4);
        add("HDIST 31", w, 0, "too many length or distance codes");
    }
    {
        StreamWriter w;
        w.header(true, 2);
        w.put(0, 5);
        w.put(0, 5);
        add("dynamic header cut short", w, 0, "stream ends early");
    }
    {
        StreamWriter w; // code lengths 16:0 17:0 18:0 0:1 -> one code of length 1
        w.header(true, 2);
        w.put(0, 5);
        w.put(0, 5);
        w.put(0, 4);
        w.put(0, 3), w.put(0, 3), w.put(0, 3), w.put(1, 3);
        w.put(0, 16);
        add("incomplete code-length code", w, 0, "incomplete code-length code");
    }
    {
        StreamWriter w; // 16:1 17:1 18:1 -> three codes of length 1
        w.header(true, 2);
        w.put(0, 5);
        w.put(0, 5);
        w.put(0, 4);
        w.put(1, 3), w.put(1, 3), w.put(1, 3), w.put(0, 3);
        w.put(0, 16);
        add("over-subscribed code-length code", w, 0, "incomplete code-length code");
    }
    {
        StreamWriter w; // every code-length length 0: an empty table decodes nothing
        w.header(true, 2);
        w.put(0, 5);
        w.put(0, 5);
        w.put(0, 4);
        w.put(0, 12);
        w.put(0, 16);
        add("empty code-length code", w, 0, "invalid code-length code");
    }
    {
        StreamWriter w; // 16:1 and 0:1, so symbol 0 is code 0 and symbol 16 code 1
        w.header(true, 2);
        w.put(0, 5);
        w.put(0, 5);
        w.put(0, 4);
        w.put(1, 3), w.put(0, 3), w.put(0, 3), w.put(1, 3);
        w.code(1, 1);
        w.put(0, 8);
        add("repeat first", w, 0, "repeat with no previous length");
    }
    {
        StreamWriter w; // 18:1 and 0:1 (0 is code 0, 18 code 1); 258 lengths wanted
        w.header(true, 2);
        w.put(0, 5);
        w.put(0, 5);
        w.put(0, 4);
        w.put(0, 3), w.put(0, 3), w.put(1, 3), w.put(1, 3);
        w.code(1, 1), w.put(127, 7); // 138 zeros
        w.code(1, 1), w.put(127, 7); // 138 more: 276 > 258
        add("repeat past the end", w, 0, "too many lengths");
    }
    {
        StreamWriter w; // as above but exactly 258 zeros: no code for 256
        w.header(true, 2);
        w.put(0, 5);
        w.put(0, 5);
        w.put(0, 4);
        w.put(0, 3), w.put(0, 3), w.put(1, 3), w.put(1, 3);
        w.code(1, 1), w.put(127, 7); // 138
        w.code(1, 1), w.put(109, 7); // 120
        add("no end-of-block code", w, 0, "no end-of-block code");
    }
    {
        StreamWriter w; // three literal/length codes of length 1
        w.dynamicHeader(true, litLengths({{0, 1}, {1, 1}, {256, 1}}), {1});
        add("over-subscribed literal/length code", w, 0, "invalid literal/length code lengths");
    }
    {
        StreamWriter w; // a single code of length 2 is incomplete and not allowed
        w.dynamicHeader(true, litLengths({{256, 2}}), {1});
        add("incomplete literal/length code", w, 0, "invalid literal/length code lengths");
    }
    {
        StreamWriter w;
        w.dynamicHeader(true, litLengths({{0, 1}, {256, 1}}), {1, 1, 1});
        add("over-subscribed distance code", w, 0, "invalid distance code lengths");
    }
    {
        StreamWriter w;
        w.dynamicHeader(true, litLengths({{0, 1}, {256, 1}}), {2});
        add("incomplete distance code", w, 0, "invalid distance code lengths");
    }
    {
        StreamWriter w; // 256 alone with length 1 is allowed, but code 1 means nothing
        w.dynamicHeader(true, litLengths({{256, 1}}), {1});
        w.code(0x7FFF, 15);
        add("undecodable literal/length code", w, 0, "invalid literal/length code");
    }
    {
        // literal 0 is code 0, 256 is 10 and 257 is 11; one distance code of
        // length 1 (code 0), so the distance code 1 means nothing.
        StreamWriter w;
        w.dynamicHeader(true, litLengths({{0, 1}, {256, 2}, {257, 2}}, 258), {1});
        w.code(0, 1);
        w.code(3, 2);
        w.code(0x7FFF, 15);
        add("undecodable dynamic distance code", w, 10, "invalid distance code");
    }
    {
        StreamWriter w; // fixed distance symbol 30 does not exist
        w.header(true, 1);
        w.fixedSymbol('a');
        w.fixedSymbol(257);
        w.code(30, 5);
        w.put(0, 16);
        add("fixed distance symbol 30", w, 10, "invalid distance code");
    }
    {
        StreamWriter w;
        w.header(true, 1);
        w.fixedSymbol(286);
        w.put(0, 16);
        add("length symbol 286", w, 10, "invalid length symbol");
    }
    {
        StreamWriter w;
        w.header(true, 1);
        w.fixedSymbol('a');
        w.fixedSymbol(257);
        w.code(1, 5); // distance 2, one byte so far
        w.fixedSymbol(256);
        add("distance before the start", w, 10, "distance reaches before the start");
    }
    {
        StreamWriter w;
        w.header(true, 1);
        w.fixedSymbol('a');
        w.fixedSymbol('b');
        w.fixedSymbol(256);
        add("literal beyond the expected size", w, 1, "more data than declared");
    }
    {
        StreamWriter w;
        w.header(true, 1);
        w.fixedSymbol('a');
        w.fixedSymbol(257); // 3 more bytes: 4 > 3
        w.code(0, 5);
        w.fixedSymbol(256);
        add("match beyond the expected size", w, 3, "more data than declared");
    }
    {
        StreamWriter w;
        w.header(true, 1);
        w.fixedSymbol('a');
        w.fixedSymbol(265); // lengths 11..12: one extra bit, missing
        add("match cut short", w, 20, "stream ends early");
    }
    return cases;
}

TEST(Inflate, MessagesOfBadStreams) {
    for (const BadStream& c : badStreams()) {
        const Decoded d = decode(c.stream, c.expected);
        EXPECT_FALSE(d.ok) << c.what;
        EXPECT_EQ(d.error, c.message) << c.what;
        EXPECT_LE(d.out.size(), c.expected) << c.what;
    }
}

TEST(Inflate, SingleDistanceCodeOfLengthOne) {
    // RFC 1951 allows one distance code of one bit; "ab" then a match of 3 at
    // distance 2 (the only distance code, symbol 1) gives "ababa".
    StreamWriter w;
    // literals a (code 00) and b (01), 256 (10) and 257 (11)
    w.dynamicHeader(true, litLengths({{'a', 2}, {'b', 2}, {256, 2}, {257, 2}}, 258), {0, 1});
    w.code(0, 2);
    w.code(1, 2);
    w.code(3, 2);
    w.code(0, 1);
    w.code(2, 2);
    const Decoded d = decode(w.bytes, 5);
    EXPECT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.out, text("ababa"));
}

TEST(Inflate, DeclaredSizeDoesNotReserveMemory) {
    // A tiny stream whose container claims a gigabyte: the output holds what
    // the stream gives, not what was declared.
    const Bytes stream = {0x01, 0x02, 0x00, 0xFD, 0xFF, 'o', 'k'};
    Bytes out;
    std::string error;
    EXPECT_TRUE(lumo::zip::inflate(stream.data(), stream.size(), std::uint64_t{1} << 30, out, error));
    EXPECT_EQ(out, text("ok"));
    EXPECT_LT(out.capacity(), std::size_t{1} << 20);
}

TEST(Inflate, CapacityStaysWithinTheExpectedSize) {
    // 100000 zeros from a long run of matches: growth stops at the exact size.
    const Bytes zeros(100000, 0);
    const Bytes stream = lumo::zip::deflateFixed(zeros.data(), zeros.size());
    Bytes out;
    std::string error;
    ASSERT_TRUE(lumo::zip::inflate(stream.data(), stream.size(), zeros.size(), out, error)) << error;
    EXPECT_EQ(out, zeros);
    EXPECT_LE(out.capacity(), zeros.size());
}

TEST(DeflateFixed, EmptyInput) {
    // BFINAL 1, BTYPE 01, end-of-block 0000000: ten bits 1,1,0,0... -> 03 00.
    const Bytes stream = lumo::zip::deflateFixed(nullptr, 0);
    EXPECT_EQ(stream, (Bytes{0x03, 0x00}));
    const Decoded d = decode(stream, 0);
    EXPECT_TRUE(d.ok) << d.error;
    EXPECT_TRUE(d.out.empty());
}

TEST(DeflateFixed, RunOfOneValue) {
    // 1000 x 'A': the literal A (8 bits: 0x30 + 0x41), three matches of 258
    // (symbol 285, 8 bits, no extra; distance symbol 0, 5 bits), one of 225
    // (symbol 283, 8 bits, base 195, 5 extra bits = 30; distance 0), end of block
    // (7 bits): 3 + 8 + 3 x 13 + 18 + 7 = 75 bits, packed least significant
    // bit first into ten bytes.
    const Bytes input(1000, 'A');
    const Bytes stream = lumo::zip::deflateFixed(input.data(), input.size());
    EXPECT_EQ(stream, (Bytes{0x73, 0x1c, 0x05, 0xa3, 0x60, 0x14, 0x0c, 0x7b, 0x00, 0x00}));
    const Decoded d = decode(stream, input.size());
    EXPECT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.out, input);
}

TEST(DeflateFixed, TooShortToPayOffStaysLonger) {
    // Three distinct bytes: 3 header + 3 x 8 + 7 = 34 bits = 5 bytes > 3.
    const Bytes input = {'a', 'b', 'c'};
    EXPECT_EQ(lumo::zip::deflateFixed(input.data(), input.size()).size(), 5u);
}

// Inputs with the shapes that matter to the encoder: short, repetitive, random,
// every byte value (9-bit literals), runs at distances on both sides of the
// 32 KiB window, and longer than the window.
std::vector<Bytes> sampleInputs() {
    std::vector<Bytes> inputs;
    inputs.push_back({});
    inputs.push_back({'x'});
    inputs.push_back({'x', 'y'});
    inputs.push_back(text("abcabcabcabcabcabcabcabcabc"));
    std::string json = "{\n  \"kind\": \"instance\",\n  \"params\": {\n";
    for (int i = 0; i < 300; ++i)
        json += "    \"osc" + std::to_string(i % 3 + 1) + "_level_" + std::to_string(i) + "\": 0." + std::to_string(i * 7 % 100) + ",\n";
    json += "  }\n}\n";
    inputs.push_back(text(json));
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    Bytes noise(70000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(next());
    inputs.push_back(noise);
    Bytes all;
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
    inputs.push_back(all);
    // A random block repeated at distances 32767, 32768 and 32769.
    for (std::size_t gap : {32767u, 32768u, 32769u}) {
        Bytes far(gap + 600);
        for (auto& b : far) b = static_cast<std::uint8_t>(next());
        std::copy(far.begin(), far.begin() + 600, far.begin() + static_cast<std::ptrdiff_t>(gap));
        inputs.push_back(far);
    }
    // Long, partly repetitive data: chains of many candidates across the window.
    Bytes mixed(300000);
    for (std::size_t i = 0; i < mixed.size(); ++i)
        mixed[i] = static_cast<std::uint8_t>((next() % 8 == 0) ? next() : "wavetable"[i % 9]);
    inputs.push_back(mixed);
    return inputs;
}

TEST(DeflateFixed, RoundTrips) {
    for (const Bytes& input : sampleInputs()) {
        const Bytes stream = lumo::zip::deflateFixed(input.data(), input.size());
        const Decoded d = decode(stream, input.size());
        EXPECT_TRUE(d.ok) << input.size() << ": " << d.error;
        EXPECT_EQ(d.out, input) << input.size();
    }
}

// The encoder as first designed, with one chain link per input byte; the
// windowed links must give the same bytes.
Bytes deflateWithLinkPerByte(const Bytes& in) {
    std::vector<int> codeOf(288), lengthOf(288);
    {
        int next[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x30, 0x190, 0, 0, 0, 0, 0, 0};
        for (int s = 0; s < 288; ++s) {
            const int len = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
            lengthOf[static_cast<std::size_t>(s)] = len;
            codeOf[static_cast<std::size_t>(s)] = s < 256 ? next[len]++ : s < 280 ? s - 256 : 0xC0 + s - 280;
        }
    }
    static const int lb[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int le[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const int db[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static const int de[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    StreamWriter w;
    w.header(true, 1);
    const std::size_t n = in.size();
    std::vector<long long> head(32768, -1), link(n, -1);
    const auto hash = [&](std::size_t i) { return ((in[i] * 32u ^ in[i + 1]) * 32u ^ in[i + 2]) & 0x7FFFu; };
    std::size_t i = 0;
    while (i < n) {
        std::size_t best = 0, bestDist = 0;
        if (i + 2 < n) {
            long long cand = head[hash(i)];
            const std::size_t maxLen = std::min<std::size_t>(258, n - i);
            for (int tried = 0; cand != -1 && tried < 64; ++tried) {
                const std::size_t dist = i - static_cast<std::size_t>(cand);
                if (dist > 32768) break;
                std::size_t k = 0;
                while (k < maxLen && in[static_cast<std::size_t>(cand) + k] == in[i + k]) ++k;
                if (k > best) {
                    best = k;
                    bestDist = dist;
                    if (k == maxLen) break;
                }
                cand = link[static_cast<std::size_t>(cand)];
            }
        }
        const auto insert = [&](std::size_t p) {
            link[p] = head[hash(p)];
            head[hash(p)] = static_cast<long long>(p);
        };
        if (best >= 3) {
            int s = 28;
            while (lb[s] > static_cast<int>(best)) --s;
            w.code(static_cast<std::uint32_t>(codeOf[static_cast<std::size_t>(257 + s)]), lengthOf[static_cast<std::size_t>(257 + s)]);
            w.put(static_cast<std::uint32_t>(static_cast<int>(best) - lb[s]), le[s]);
            int d = 29;
            while (db[d] > static_cast<int>(bestDist)) --d;
            w.code(static_cast<std::uint32_t>(d), 5);
            w.put(static_cast<std::uint32_t>(static_cast<int>(bestDist) - db[d]), de[d]);
            for (std::size_t p = i; p < i + best; ++p)
                if (p + 2 < n) insert(p);
            i += best;
        } else {
            w.code(static_cast<std::uint32_t>(codeOf[in[i]]), lengthOf[in[i]]);
            if (i + 2 < n) insert(i);
            ++i;
        }
    }
    w.code(0, 7);
    return w.bytes;
}

TEST(DeflateFixed, WindowedLinksGiveTheSameBytesAsALinkPerByte) {
    for (const Bytes& input : sampleInputs())
        EXPECT_EQ(lumo::zip::deflateFixed(input.data(), input.size()), deflateWithLinkPerByte(input)) << input.size();
}

#ifdef ORVANTA_HAVE_ZLIB
// zlib is the oracle here: raw streams (window bits -15) at every level and
// strategy, so stored, fixed and dynamic blocks of every shape are decoded.
Bytes zlibDeflate(const Bytes& input, int level, int strategy) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    Bytes out(deflateBound(&z, static_cast<uLong>(input.size())));
    z.next_in = const_cast<Bytef*>(input.data());
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

bool zlibInflate(const Bytes& stream, std::size_t size, Bytes& out) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    out.assign(size + 1, 0);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

TEST(InflateZlib, DecodesZlibStreamsOfEveryKind) {
    const struct {
        int level;
        int strategy;
        const char* name;
    } modes[] = {
        {0, Z_DEFAULT_STRATEGY, "stored"},    {1, Z_DEFAULT_STRATEGY, "fast"},  {6, Z_DEFAULT_STRATEGY, "default"},
        {9, Z_DEFAULT_STRATEGY, "best"},      {6, Z_FILTERED, "filtered"},      {6, Z_HUFFMAN_ONLY, "huffman only"},
        {6, Z_RLE, "run length"},             {6, Z_FIXED, "fixed"},            {9, Z_FIXED, "fixed best"},
    };
    for (const Bytes& input : sampleInputs()) {
        for (const auto& m : modes) {
            const Bytes stream = zlibDeflate(input, m.level, m.strategy);
            const Decoded d = decode(stream, input.size());
            EXPECT_TRUE(d.ok) << m.name << ", " << input.size() << ": " << d.error;
            EXPECT_EQ(d.out, input) << m.name << ", " << input.size();
        }
    }
}

TEST(InflateZlib, ZlibDecodesOurStreams) {
    for (const Bytes& input : sampleInputs()) {
        const Bytes stream = lumo::zip::deflateFixed(input.data(), input.size());
        Bytes out;
        EXPECT_TRUE(zlibInflate(stream, input.size(), out)) << input.size();
        EXPECT_EQ(out, input) << input.size();
    }
}
#endif

} // namespace

} // namespace inflate_deflate_test
} // namespace
