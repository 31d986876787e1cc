#pragma once
// File names and whole-file reads, the same on every platform. Names are UTF-8
// text everywhere in the presets code; on Windows a path is wide text and every
// file is opened through it, so folders named in any script work.
//
// The conversions are strict: malformed UTF-8 (overlong forms, encoded
// surrogates, code points past U+10FFFF, stray continuation bytes) and, on
// Windows, unpaired UTF-16 surrogates give none instead of a best guess, so a
// name never silently turns into another file's name.
//
// Main thread or any worker; nothing here is for the audio thread.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::instrument {

// The largest file any reader here takes whole: 2 GiB.
inline constexpr std::uint64_t kMaxWholeFileBytes = 2147483648ull;

// UTF-8 text to a path of this system; none when the text is not well-formed
// UTF-8 or holds a NUL byte.
std::optional<std::filesystem::path> utf8ToPath(std::string_view text);

// A path to UTF-8 text; none when its name does not convert (on Windows an
// unpaired surrogate, elsewhere bytes that are not UTF-8).
std::optional<std::string> pathToUtf8(const std::filesystem::path& path);

// `base` joined with the UTF-8 name; none when the name does not convert.
std::optional<std::filesystem::path> appendUtf8(const std::filesystem::path& base, std::string_view name);

// True when the bytes are well-formed UTF-8.
bool isWellFormedUtf8(std::string_view text);

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// A regular file opened for reading raw bytes, with its size at the open.
// Null when the path is missing or unreadable or names anything else: a
// named pipe, a device or a folder is refused at once, never waited on
// (POSIX opens without blocking, checks the open file's type, then reads
// blocking; Windows takes only what the system calls a disk file).
struct RegularFile {
    FileHandle file;
    std::uint64_t size = 0;
};
RegularFile openRegularFile(const std::filesystem::path& path);

enum class FileReadStatus : std::uint8_t {
    Ok,
    CannotOpen,  // missing, not a regular file, or no access
    TooLarge,    // above the limit; nothing was read or allocated
    ReadFailed,  // opened, but reading stopped with an error
};

struct FileBytes {
    FileReadStatus status = FileReadStatus::CannotOpen;
    std::vector<std::uint8_t> bytes;  // the whole file when status is Ok
    std::uint64_t limit = 0;          // the limit it passed when status is TooLarge
};

// Reads a regular file whole, as raw bytes, opened through its native (on
// Windows wide) path. The size is taken from the open file and checked
// against `maxBytes` before anything is allocated; a file that shrinks while
// it is read gives what was there, one that grows gives its first size bytes.
FileBytes readWholeFile(const std::filesystem::path& path, std::uint64_t maxBytes = kMaxWholeFileBytes);

// The same with a limit that depends on the file's first bytes (at most
// kHeadBytes of them, fewer for a shorter file): a zip may be larger than a
// plain document. Still checked before the rest is read or allocated.
inline constexpr std::size_t kHeadBytes = 4;
using SizeLimit = std::uint64_t (*)(const std::uint8_t* head, std::size_t size);
FileBytes readWholeFile(const std::filesystem::path& path, SizeLimit limitOf);

// "16 MiB", "2 GiB" or "1000 bytes": a limit as messages name it.
std::string byteSizeText(std::uint64_t bytes);

} // namespace lumo::instrument
