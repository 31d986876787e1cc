// CRC-32 of zip entries and the SHA-256 names of package assets.
#include "documents/crc32.h"
#include "documents/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace checksum_test {

namespace {

const std::uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

TEST(Crc32, ReferenceVectors) {
    // The check value of CRC-32/ISO-HDLC is the CRC of "123456789"; the others
    // are the published values of zip's CRC for these texts.
    const struct {
        std::string text;
        std::uint32_t crc;
    } cases[] = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"abc", 0x352441C2u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const auto& c : cases) EXPECT_EQ(lumo::zip::crc32(bytesOf(c.text), c.text.size()), c.crc) << c.text;
}

TEST(Crc32, EveryByteValue) {
    // The bytes 00..FF in order exercise every table entry once.
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(lumo::zip::crc32(all.data(), all.size()), 0x29058C73u);
}

TEST(Sha256, ReferenceVectors) {
    const struct {
        std::string text;
        const char* hex;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // FIPS 180-4's two-block example: 56 bytes leave no room for the length.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : cases) EXPECT_EQ(lumo::doc::sha256Hex(bytesOf(c.text), c.text.size()), c.hex) << c.text;
}

TEST(Sha256, PaddingBoundaries) {
    // Runs of the letter a around the block edges: 55 bytes pad within one
    // block, 56..63 need a second block for the length, 64 is one full block
    // plus a padding block, 119/120 the same edge one block later. Values from
    // the system's sha256sum.
    const struct {
        std::size_t length;
        const char* hex;
    } cases[] = {
        {55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {65, "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {119, "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {120, "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
    };
    for (const auto& c : cases) {
        const std::string text(c.length, 'a');
        EXPECT_EQ(lumo::doc::sha256Hex(bytesOf(text), text.size()), c.hex) << c.length;
    }
}

TEST(Sha256, MillionA) {
    // FIPS 180-4's long example: one million times the letter a.
    const std::string text(1000000, 'a');
    EXPECT_EQ(lumo::doc::sha256Hex(bytesOf(text), text.size()),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, AlwaysSixtyFourLowercaseDigits) {
    std::vector<std::uint8_t> data;
    for (std::size_t n = 0; n < 200; ++n) {
        const std::string hex = lumo::doc::sha256Hex(data.data(), data.size());
        ASSERT_EQ(hex.size(), 64u);
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
        data.push_back(static_cast<std::uint8_t>(n * 37u));
    }
}

} // namespace

} // namespace checksum_test
} // namespace
