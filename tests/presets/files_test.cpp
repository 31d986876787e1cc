// File names as strict UTF-8 and whole-file reads through native paths.
#include "presets/platform/file_source.h"
#include "presets/platform/files.h"
#include "presets_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {
namespace files_test {

namespace {

using lumo::instrument::FileReadStatus;
using presetstest::Bytes;
using presetstest::ScratchFolder;

// Each text goes through the plain check and both path builders, which have to agree, so no
// builder lets through what the check refuses.
TEST(Utf8, WellFormedTextOnly) {
    struct Case {
        const char* what;
        std::string text;
        bool ok;
    };
    // The pairs sit on either side of a limit: F4 8F BF BF is the last code point, and F4 90 80 80
    // is the first value past it. "cut before ASCII" is written as two literals because a hex
    // escape takes in every hex digit that follows, and "a" is one.
    const Case cases[] = {
        {"empty", "", true},
        {"ASCII", "Pads/Warm pad.json", true},
        {"Cyrillic", "\xD0\x97\xD0\xB2\xD1\x83\xD0\xBA\xD0\xB8", true},
        {"emoji", "\xF0\x9F\x8E\xB5", true},
        {"last code point", "\xF4\x8F\xBF\xBF", true},
        {"U+FFFF", "\xEF\xBF\xBF", true},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"overlong four bytes", "\xF0\x80\x80\xAF", false},
        {"encoded high surrogate", "\xED\xA0\x80", false},
        {"encoded low surrogate", "\xED\xBF\xBF", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"stray continuation", "a\x80", false},
        {"cut sequence", "\xE2\x82", false},
        {"cut before ASCII", "\xE2\x82" "a", false},
        {"byte FE", "\xFE", false},
        {"byte FF", "\xFF", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lumo::instrument::isWellFormedUtf8(c.text), c.ok) << c.what;
        // Wrapped in good text on both sides, so a bad sequence in the middle of a path is caught
        // too.
        if (!c.ok) {
            EXPECT_FALSE(lumo::instrument::utf8ToPath("ok/" + c.text + "/ok")) << c.what;
        }
        EXPECT_EQ(lumo::instrument::utf8ToPath(c.text).has_value(), c.ok) << c.what;
        EXPECT_EQ(lumo::instrument::appendUtf8("base", c.text).has_value(), c.ok) << c.what;
    }
}

// The strings are built with explicit lengths, 3 and 1; made from the bare literals they would end
// at the NUL, and the test would see "a" and an empty text.
TEST(Utf8, ANulByteNamesNoPath) {
    // Well-formed UTF-8, but the system would read "a" and open another file.
    EXPECT_FALSE(lumo::instrument::utf8ToPath(std::string("a\0b", 3)));
    EXPECT_FALSE(lumo::instrument::appendUtf8("base", std::string("\0", 1)));
}

TEST(Utf8, NamesSurviveThePathAndBack) {
    // The conversions return an optional, so comparing with the name also fails when nothing came
    // back.
    for (const std::string name : {"Warm pad", "\xD0\x97\xD0\xB2\xD1\x83\xD0\xBA\xD0\xB8 \xF0\x9F\x8E\xB5",
                                   "\xE6\x97\xA5\xE6\x9C\xAC", "caf\xC3\xA9.wav"}) {
        const auto path = lumo::instrument::utf8ToPath(name);
        ASSERT_TRUE(path) << name;
        EXPECT_EQ(lumo::instrument::pathToUtf8(*path), name);
        const auto joined = lumo::instrument::appendUtf8("bank", name);
        ASSERT_TRUE(joined);
        // The appended name has to be exactly one component, with the base left whole as its
        // parent.
        EXPECT_EQ(lumo::instrument::pathToUtf8(joined->filename()), name);
        EXPECT_EQ(lumo::instrument::pathToUtf8(joined->parent_path()), "bank");
    }
}

TEST(Utf8, APathThatIsNotUnicodeDoesNotConvert) {
#if defined(_WIN32)
    // Paths are UTF-16 here, so a high surrogate with no partner is a name that has no UTF-8 form.
    const std::filesystem::path bad(std::wstring(L"a") + wchar_t(0xD800) + L"b");
#else
    // Paths are plain bytes here, and FF occurs nowhere in UTF-8. The literal is split so that "b"
    // is not read as part of the hex escape.
    const std::filesystem::path bad(std::string("a\xFF" "b"));
#endif
    EXPECT_FALSE(lumo::instrument::pathToUtf8(bad));
}

TEST(ReadWholeFile, ReadsThroughANonAsciiFolder) {
    ScratchFolder scratch;
    // Built through appendUtf8 because on Windows a path made from a narrow string is read in the
    // system's code page, which would give another name.
    const auto folder = lumo::instrument::appendUtf8(scratch.path(), "\xD0\x97\xD0\xB2\xD1\x83\xD0\xBA\xD0\xB8 \xF0\x9F\x8E\xB5");
    ASSERT_TRUE(folder);
    std::filesystem::create_directories(*folder);
    const auto file = lumo::instrument::appendUtf8(*folder, "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.bin");
    ASSERT_TRUE(file);
    const Bytes bytes = {0, 1, 2, 0xFF, 0x0D, 0x0A, 0x1A, 0x0A};  // CR LF and ^Z survive a binary read
    presetstest::writeFile(*file, bytes);

    const auto got = lumo::instrument::readWholeFile(*file);
    EXPECT_EQ(got.status, FileReadStatus::Ok);
    EXPECT_EQ(got.bytes, bytes);
}

// The limit is inclusive: 11 bytes pass a limit of 11 and are refused at 10. Refused reads are
// expected to carry no bytes, so a caller can't take part of a file for the whole.
TEST(ReadWholeFile, RefusesWhatItCannotOrMustNotRead) {
    ScratchFolder scratch;
    const auto empty = scratch.path() / "empty";
    presetstest::writeFile(empty, {});
    const auto small = scratch.path() / "small";
    presetstest::writeFile(small, Bytes(11, 7));

    struct Case {
        const char* what;
        std::filesystem::path path;
        std::uint64_t limit;
        FileReadStatus status;
        std::size_t size;
    };
    const Case cases[] = {
        {"missing", scratch.path() / "missing", 100, FileReadStatus::CannotOpen, 0},
        {"a folder", scratch.path(), 100, FileReadStatus::CannotOpen, 0},
        {"empty", empty, 100, FileReadStatus::Ok, 0},
        {"at the limit", small, 11, FileReadStatus::Ok, 11},
        {"one byte over the limit", small, 10, FileReadStatus::TooLarge, 0},
    };
    for (const Case& c : cases) {
        const auto got = lumo::instrument::readWholeFile(c.path, c.limit);
        EXPECT_EQ(got.status, c.status) << c.what;
        EXPECT_EQ(got.bytes.size(), c.size) << c.what;
    }
}

TEST(ReadWholeFile, AFileAbove2GiBIsRefusedBeforeReading) {
    ScratchFolder scratch;
    const auto huge = scratch.path() / "huge.wav";
    presetstest::writeFile(huge, {});
    std::error_code ec;
    // The file is grown by its size alone, one byte past the default limit, so no data has to be
    // written. The error_code form turns a file system that can't do it into a skip, not an
    // exception.
    std::filesystem::resize_file(huge, lumo::instrument::kMaxWholeFileBytes + 1, ec);  // sparse where it can be
    if (ec) GTEST_SKIP() << "no room for a sparse file: " << ec.message();
    const auto got = lumo::instrument::readWholeFile(huge);
    EXPECT_EQ(got.status, FileReadStatus::TooLarge);
    EXPECT_TRUE(got.bytes.empty());
}

// A file read as a source: any piece at any offset, in any order; nothing
// past the size it had when opened; a file that shrank since fails the read.
TEST(FileSource, ReadsPiecesAtAnyOffsetWithinTheSizeItOpened) {
    using lumo::instrument::FileSource;
    ScratchFolder scratch;
    const auto path = scratch.path() / "digits.bin";
    presetstest::writeFile(path, Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
    FileSource source(lumo::instrument::openRegularFile(path));
    ASSERT_EQ(source.size(), 10u);
    std::vector<std::uint8_t> buffer;
    // Copies the bytes out at once, since the next piece reuses the same buffer. A null pointer is
    // the only sign of failure, so it gets a text of its own, distinct from the empty piece.
    const auto piece = [&](std::uint64_t at, std::size_t n) {
        const std::uint8_t* p = source.read(at, n, buffer);
        return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string("(failed)");
    };
    // The first read is near the end and the next goes back to the start, so a source that merely
    // read onward from its last position would fail here.
    EXPECT_EQ(piece(6, 4), "6789");
    EXPECT_EQ(piece(0, 3), "012");
    EXPECT_EQ(piece(3, 3), "345");
    // An empty piece exactly at the end is in range (10 + 0 = 10) and must come back non-null.
    EXPECT_EQ(piece(10, 0), "");
    EXPECT_FALSE(source.failed());
    // Starts inside the file but ends at 11, one past the size: the whole read fails, with no
    // short piece given.
    EXPECT_EQ(piece(8, 3), "(failed)");
    // Even an empty piece fails once its offset is past the end.
    EXPECT_EQ(piece(11, 0), "(failed)");
    EXPECT_TRUE(source.failed());

    // Refused from the size its first bytes call for, nothing else read.
    const auto limitOfDigits = [](const std::uint8_t* head, std::size_t size) -> std::uint64_t {
        // The digits start with '0', so the limit is 9 and the ten-byte file is one byte too
        // large. The size test keeps an empty file from having its first byte looked at.
        return size > 0 && head[0] == '0' ? 9 : 10;
    };
    const auto tooLarge = lumo::instrument::openFileSource(path, limitOfDigits);
    EXPECT_EQ(tooLarge.status, FileReadStatus::TooLarge);
    EXPECT_EQ(tooLarge.limit, 9u);
    EXPECT_FALSE(tooLarge.source);
    EXPECT_EQ(lumo::instrument::openFileSource(scratch.path() / "missing", limitOfDigits).status,
              FileReadStatus::CannotOpen);
    // A limit equal to the file's size lets it through, and the source then still reads from
    // offset 0 although its first bytes were already looked at.
    auto opened = lumo::instrument::openFileSource(path, [](const std::uint8_t*, std::size_t) -> std::uint64_t { return 10; });
    ASSERT_EQ(opened.status, FileReadStatus::Ok);
    std::vector<std::uint8_t> whole;
    const std::uint8_t* all = opened.source->read(0, 10, whole);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(all), 10), "0123456789");

#if !defined(_WIN32)
    // Opened at ten bytes and then cut to five: bytes 4 to 6 are within the remembered size, so
    // the range check passes, but only byte 4 is still there. The read has to give null and not a
    // piece with missing bytes.
    FileSource shrunk(lumo::instrument::openRegularFile(path));
    std::filesystem::resize_file(path, 5);
    std::vector<std::uint8_t> rest;
    EXPECT_EQ(shrunk.read(4, 3, rest), nullptr);
    EXPECT_TRUE(shrunk.failed());
#endif
}

} // namespace

} // namespace files_test
} // namespace
