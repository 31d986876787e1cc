#pragma once
// Zip archives as preset packages and earlier versions' bundles use them: one
// disk, no Zip64, no encryption, stored (0) and deflated (8) entries, UTF-8
// names, a fixed timestamp. The reader treats the archive as untrusted input:
// every offset and size is checked in 64-bit arithmetic against the data and
// against the caller's limits before use, names that could leave a folder and
// duplicates are refused, and every entry's CRC-32 is verified. Entry names
// are data, never file paths. Problems with one entry skip it with a Warning;
// problems with the archive as a whole give one Error and no result. Runs on
// the caller's thread and shares nothing.
//
// The reader takes its bytes from a `doc::ByteSource`: from a file it reads the
// end record, the central directory and then only the entries it unpacks, so
// a large archive costs what is taken from it, not its size.
#include "documents/byte_source.h"
#include "documents/diagnostics.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::zip {

struct Entry {
    std::string name;                // as stored: UTF-8 by convention, "/" as separator
    std::vector<std::uint8_t> bytes; // uncompressed contents
    bool mayCompress = false;        // writer: deflate when smaller; reader: was deflated
};

// What a reader accepts; every size is of uncompressed bytes.
struct ArchiveLimits {
    std::uint64_t maxEntries = 0;
    std::uint64_t maxEntryBytes = 0;
    std::uint64_t maxTotalBytes = 0; // of every central record, skipped ones included
};

// The entry of exactly this name (none when empty) may unpack to at most
// `maxBytes`: a preset package's document.
struct EntryCap {
    std::string_view name;
    std::uint64_t maxBytes = 0;
};

// Which entries a read unpacks, by name; an empty one takes every entry.
using EntrySelection = std::function<bool(std::string_view name)>;

// The central directory may hold at most this much: 10,000 records with names
// of 1,600 bytes. A larger one is refused before it is read.
inline constexpr std::uint64_t kMaxDirectoryBytes = 16777216; // 16 MiB

// One entry as the central directory declares it.
struct EntryInfo {
    std::string_view name;
    std::uint64_t size = 0; // uncompressed bytes
};

// Which entries an archive unpacks, by what the directory declares.
using EntryChoice = std::function<bool(const EntryInfo& entry)>;

// An archive whose end record and central directory were read and checked:
// every declared size against the limits and the cap, before anything is
// inflated. Entries are read from the source only when unpacked. The source
// must outlive the archive. Memory running out throws std::bad_alloc, which
// callers turn into an Error with doc::readOrRefuse.
class Archive {
public:
    // Nothing after one Error (as readArchive).
    static std::optional<Archive> open(doc::ByteSource& source, doc::Diagnostics& diagnostics,
                                       const ArchiveLimits& limits, const EntryCap& cap = {});

    // Every record of the directory, folders and unsafe names included, in
    // directory order.
    std::vector<EntryInfo> entries() const;

    // The readable entries `choose` takes (every one when empty), in directory
    // order, with readArchive's warnings for those that cannot be had.
    // Entries not chosen are passed over before they are looked at.
    std::vector<Entry> unpack(const EntryChoice& choose, doc::Diagnostics& diagnostics) const;

    Archive(Archive&&) noexcept = default;
    Archive& operator=(Archive&&) noexcept = default;
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

private:
    struct Record {
        std::uint16_t flags = 0;
        std::uint16_t method = 0;
        std::uint32_t crc = 0;
        std::uint32_t compressedSize = 0;
        std::uint32_t uncompressedSize = 0;
        std::uint32_t localOffset = 0;
        std::string_view name; // into the source's memory or `directory_`
    };
    Archive() = default;
    std::optional<Entry> unpackOne(const Record& record, std::vector<std::uint8_t>& buffer,
                                   doc::Diagnostics& diagnostics) const;

    doc::ByteSource* source_ = nullptr;
    std::vector<std::uint8_t> directory_; // the directory's bytes when the source is not memory
    std::vector<Record> records_;
};

// The readable entries in central-directory order (possibly none); nothing
// after one Error when the archive as a whole cannot be read, when a declared
// size passes a limit (checked for every entry before anything is inflated),
// or when memory runs out. Entries left out by `select` are passed over
// before they are looked at (no diagnostics, nothing inflated); they still
// count against the limits.
std::optional<std::vector<Entry>> readArchive(const std::uint8_t* bytes, std::size_t length,
                                              doc::Diagnostics& diagnostics, const ArchiveLimits& limits,
                                              const EntryCap& cap = {}, const EntrySelection& select = {});
// The same from any source.
std::optional<std::vector<Entry>> readArchive(doc::ByteSource& source, doc::Diagnostics& diagnostics,
                                              const ArchiveLimits& limits, const EntryCap& cap = {},
                                              const EntrySelection& select = {});

// The archive: local headers and data in the given order, the central
// directory, the end record. Nothing after one Error.
std::optional<std::vector<std::uint8_t>> writeArchive(const std::vector<Entry>& entries,
                                                      doc::Diagnostics& diagnostics);

// 1 to 65535 bytes, not starting with "/", no backslash, no drive letter
// (":" as second byte), no ".." segment, no byte below 0x20.
bool isSafeEntryName(std::string_view name);

// Little-endian fields, assembled byte by byte so no alignment is needed.
inline std::uint16_t readU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t readU32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
inline void appendU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void appendU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

} // namespace lumo::zip
