/*
 * Holds the conversions the VST3 side relies on: CLAP ids to class ids, text between UTF-8 and
 * UTF-16, and parameter values between normalized and plain. A class id is made by hashing the
 * CLAP id with SHA-1 into a UUID and packing that into four words. Both directions of the value
 * conversion ask stepCountOf() whether a parameter is stepped, which keeps them in agreement. The
 * functions keep no changing state between calls.
 */
#include "plugin/vst3/vst3_support.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace orvanta::vst3 {

namespace {

// n must lie between 1 and 31, as a shift by 32 is undefined; the callers use 1, 5 and 30.
std::uint32_t rotl(std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// Plain SHA-1: pads a copy of the message to whole 64-byte blocks and folds each block into the
// five words of h.
std::array<std::uint8_t, 20> sha1(const std::vector<std::uint8_t>& message) {
    std::uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    std::vector<std::uint8_t> m = message;
    const std::uint64_t bits = static_cast<std::uint64_t>(message.size()) * 8u;
    // The padding is one 0x80 byte, zeros up to 56 modulo 64, and the length in bits as eight
    // bytes, highest first. A 19-byte message fills one block (19 + 1 + 36 + 8); one of 56 bytes
    // needs two.
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    for (int i = 7; i >= 0; --i) m.push_back(static_cast<std::uint8_t>(bits >> (i * 8)));
    for (std::size_t chunk = 0; chunk < m.size(); chunk += 64) {
        std::uint32_t w[80];
        for (int i = 0; i < 16; ++i)
            w[i] = (std::uint32_t{m[chunk + 4 * i]} << 24) | (std::uint32_t{m[chunk + 4 * i + 1]} << 16) |
                   (std::uint32_t{m[chunk + 4 * i + 2]} << 8) | std::uint32_t{m[chunk + 4 * i + 3]};
        for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            std::uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999u;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1u;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDCu;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6u;
            }
            const std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rotl(b, 30);
            b = a;
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    std::array<std::uint8_t, 20> out{};
    // Writes each word highest byte first, whatever the machine's own byte order.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) out[static_cast<std::size_t>(4 * i + j)] = static_cast<std::uint8_t>(h[i] >> (24 - 8 * j));
    return out;
}

// RFC 4122's namespace for names in the domain name system.
constexpr std::uint8_t kDnsNamespace[16] = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                                            0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};

// Decodes one UTF-8 character at text[i]; advances i. Malformed input gives
// U+FFFD and skips one byte.
char32_t nextUtf8(const unsigned char* s, std::size_t& i) {
    const unsigned char c = s[i];
    // Text ends in a zero byte, which fails this test, and the && chains below stop at the first
    // failure. So a sequence cut off by the end of the text is never read past its terminator.
    auto cont = [&](std::size_t k) { return (s[i + k] & 0xC0u) == 0x80u; };
    if (c < 0x80) {
        ++i;
        return c;
    }
    // Lead bytes 0xC0 and 0xC1 could only encode ASCII in too many bytes, so they count as
    // malformed. C3 A9 gives (3 << 6) | 0x29 = U+00E9.
    if ((c & 0xE0u) == 0xC0u && c >= 0xC2 && cont(1)) {
        const char32_t v = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
        i += 2;
        return v;
    }
    if ((c & 0xF0u) == 0xE0u && cont(1) && cont(2)) {
        const char32_t v = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
        // Overlong forms and surrogates fall through to the end, where one byte is skipped.
        if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
            i += 3;
            return v;
        }
    }
    if ((c & 0xF8u) == 0xF0u && cont(1) && cont(2) && cont(3)) {
        const char32_t v = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) |
                           (s[i + 3] & 0x3Fu);
        // Rejects overlong forms and values beyond the end of Unicode in the same way.
        if (v >= 0x10000 && v <= 0x10FFFF) {
            i += 4;
            return v;
        }
    }
    ++i;
    return 0xFFFD;
}

// Expects a valid code point; utf16ToUtf8() replaces lone surrogates before calling. U+20AC
// becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

// Hashes the namespace followed by the name, and keeps the first 16 of the 20 digest bytes. The
// same name must go on giving the same bytes, since hosts know the classes by these ids.
std::array<std::uint8_t, 16> nameBasedUuid(const std::string& name) {
    std::vector<std::uint8_t> m(kDnsNamespace, kDnsNamespace + 16);
    m.insert(m.end(), name.begin(), name.end());
    const auto digest = sha1(m);
    std::array<std::uint8_t, 16> u{};
    std::copy_n(digest.begin(), 16, u.begin());
    u[6] = static_cast<std::uint8_t>((u[6] & 0x0Fu) | 0x50u);  // version 5
    u[8] = static_cast<std::uint8_t>((u[8] & 0x3Fu) | 0x80u);  // RFC 4122 variant
    return u;
}

Uid classIdForClapId(const std::string& clapId) {
    const auto u = nameBasedUuid(clapId);
    uint32 w[4];
    // Bytes are joined highest first, so 6b a7 b8 10 makes 0x6ba7b810 on every machine.
    for (int i = 0; i < 4; ++i)
        w[i] = (uint32{u[static_cast<std::size_t>(4 * i)]} << 24) | (uint32{u[static_cast<std::size_t>(4 * i + 1)]} << 16) |
               (uint32{u[static_cast<std::size_t>(4 * i + 2)]} << 8) | uint32{u[static_cast<std::size_t>(4 * i + 3)]};
    return makeUid(w[0], w[1], w[2], w[3]);
}

// Categories follow the order of the features, not of the table: "instrument", "stereo" gives
// "Instrument|Stereo". A null list gives an empty string, and unknown features are left out.
std::string subCategoriesForFeatures(const char* const* features) {
    struct Map {
        const char* feature;
        const char* category;
    };
    static const Map kMap[] = {
        {"instrument", "Instrument"}, {"synthesizer", "Synth"},  {"sampler", "Sampler"}, {"drum", "Drum"},
        {"audio-effect", "Fx"},       {"note-effect", "Fx"},     {"mono", "Mono"},       {"stereo", "Stereo"},
        {"surround", "Surround"},     {"ambisonic", "Ambisonics"},
    };
    std::string out;
    for (const char* const* f = features; f != nullptr && *f != nullptr; ++f)
        for (const Map& m : kMap)
            if (std::strcmp(*f, m.feature) == 0 && out.find(m.category) == std::string::npos) {
                // The search above keeps a category from appearing twice, as when both effect
                // features map to Fx. It matches substrings, so a new category must not be
                // contained in another one's name.
                if (!out.empty()) out += '|';
                out += m.category;
            }
    return out;
}

// Capacity counts 16-bit units including the terminator. Longer text is cut, and the result is
// terminated whenever there is any room.
void copyUtf8ToUtf16(const char* text, char16* out, std::size_t capacity) {
    if (out == nullptr || capacity == 0) return;
    std::size_t n = 0;
    if (text != nullptr) {
        const auto* s = reinterpret_cast<const unsigned char*>(text);
        std::size_t i = 0;
        while (s[i] != 0) {
            const char32_t c = nextUtf8(s, i);
            const std::size_t units = c >= 0x10000 ? 2 : 1;
            // Checks for the whole character plus the terminator, so a surrogate pair is never
            // split: with capacity 3 and one unit written, a pair would need 1 + 2 + 1 = 4 and is
            // left out.
            if (n + units + 1 > capacity) break;
            if (units == 2) {
                // U+1F600 less 0x10000 is 0xF600; its upper bits give D83D and its lower ten bits
                // DE00.
                out[n++] = static_cast<char16>(0xD800 + ((c - 0x10000) >> 10));
                out[n++] = static_cast<char16>(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                out[n++] = static_cast<char16>(c);
            }
        }
    }
    out[n] = 0;
}

// Stops at a zero or at the capacity, so a full buffer without a terminator can be read too.
std::string utf16ToUtf8(const char16* text, std::size_t capacity) {
    std::string out;
    if (text == nullptr) return out;
    for (std::size_t i = 0; i < capacity && text[i] != 0; ++i) {
        char32_t c = text[i];
        // The next unit is looked at only inside the capacity; a high surrogate in the last place
        // is treated as a lone one and becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < capacity && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

// Zero means continuous. The negated comparisons also catch a NaN span, and the upper bound keeps
// the result within int32. A stepped range from 0 to 3 has 3 steps, hence four values.
int32 stepCountOf(double min, double max, bool stepped) {
    const double span = max - min;
    if (!stepped || !(span >= 0.5) || !(span < 2147483647.0)) return 0;
    return static_cast<int32>(std::lround(span));
}

// Divides 0 to 1 into steps + 1 equal parts. With 3 steps, 0.25 gives 1 and 0.5 gives 2; 1.0 gives
// 4, which the final min brings back to 3.
std::int64_t normalizedToStep(double normalized, std::int64_t steps) {
    if (steps <= 0 || std::isnan(normalized)) return 0;
    const double n = std::clamp(normalized, 0.0, 1.0);
    const double step = std::floor(n * static_cast<double>(steps + 1));
    return std::min(steps, static_cast<std::int64_t>(step));
}

// Spreads the steps evenly with both ends included. With 3 steps, step 1 becomes 1/3, and
// normalizedToStep() turns that back into floor(1.33) = 1.
double stepToNormalized(double step, std::int64_t steps) {
    if (steps <= 0 || std::isnan(step)) return 0.0;
    return std::clamp(step, 0.0, static_cast<double>(steps)) / static_cast<double>(steps);
}

double plainToNormalized(double plain, double min, double max, bool stepped) {
    // An empty or reversed range gives 0, which also avoids dividing by zero below.
    if (!std::isfinite(plain) || !(max > min)) return 0.0;
    if (const int32 steps = stepCountOf(min, max, stepped); steps > 0)
        return stepToNormalized(std::round(plain - min), steps);
    return std::clamp((plain - min) / (max - min), 0.0, 1.0);
}

double normalizedToPlain(double normalized, double min, double max, bool stepped) {
    // A value that is not finite falls back to the bottom of the range; clamping alone would let
    // NaN through.
    if (!std::isfinite(normalized)) return min;
    if (const int32 steps = stepCountOf(min, max, stepped); steps > 0)
        return min + static_cast<double>(normalizedToStep(normalized, steps));
    return min + std::clamp(normalized, 0.0, 1.0) * (max - min);
}

// Reads the number a text begins with and ignores what follows, so "12.5 dB" gives 12.5.
// from_chars does not depend on the locale, but it skips no white space, hence the loop.
std::optional<double> leadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    // from_chars accepts no plus sign, so one is stepped over. In "+-3" it stays, which makes the
    // parse fail instead of yielding -3.
    if (i < text.size() && text[i] == '+' && (i + 1 == text.size() || text[i + 1] != '-')) ++i;
    double v = 0.0;
    const auto r = std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::general);
    // Words such as "inf" and "nan" do parse as numbers, so the result must also be finite.
    if (r.ec != std::errc() || !std::isfinite(v)) return std::nullopt;
    return v;
}

} // namespace orvanta::vst3
