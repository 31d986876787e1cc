#pragma once
// The preset package: an instance document with the audio it needs. Without
// assets it is the document alone as plain JSON (".json"); with assets it is a
// zip (".lumo") holding the document as "instance.json" and each asset as
// "assets/" followed by the 64 lowercase hexadecimal digits of the SHA-256 of
// its bytes, so the same audio is stored once and a damaged asset is told from
// a good one. The document refers to an asset as "asset:" and the same digits.
// Runs on the caller's thread and shares nothing.
#include "documents/diagnostics.h"
#include "documents/json_value.h"
#include "documents/zip_archive.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::doc {

// The limits every reader of a zip package passes.
inline constexpr std::uint64_t kMaxPackageEntries = 10000;
inline constexpr std::uint64_t kMaxPackageEntryBytes = 1073741824; // 1 GiB
inline constexpr std::uint64_t kMaxPackageBytes = 2147483648;      // 2 GiB, all entries together
// The document's text, plain or unpacked from the zip. A complete preset with
// an audition clip writes well under 1 MiB; audio always lives in assets.
inline constexpr std::uint64_t kMaxPackageDocumentBytes = 16777216; // 16 MiB

struct PackageLimits {
    std::uint64_t maxEntries = kMaxPackageEntries;
    std::uint64_t maxEntryBytes = kMaxPackageEntryBytes;
    std::uint64_t maxTotalBytes = kMaxPackageBytes;
    std::uint64_t maxDocumentBytes = kMaxPackageDocumentBytes;
    // An asset declared larger is left out with the Warning "asset-too-large"
    // and never unpacked, as a damaged one is.
    std::uint64_t maxAssetBytes = kMaxPackageEntryBytes;
};

// In a package an asset's name is the SHA-256 of its bytes in lowercase
// hexadecimal (without "assets/"), and it is stored, not deflated.
using Asset = zip::Entry;

struct Package {
    std::string documentName = "instance.json"; // the document's entry in a zip
    json::Value document;
    std::vector<Asset> assets;             // in the order added or read
    std::vector<zip::Entry> otherEntries;  // neither document nor valid asset; written back unchanged

    // Adds the bytes under the name of their SHA-256 unless an asset of that
    // name is already there (then the bytes are dropped); either way returns
    // "asset:" and the name, the text the document stores.
    std::string addAsset(std::vector<std::uint8_t> bytes);
    // The bytes of the first asset with exactly this name, or null.
    const std::vector<std::uint8_t>* findAsset(std::string_view name) const;
};

// At least 4 bytes starting with a zip local file header (50 4B 03 04) or the
// end record of an empty archive (50 4B 05 06).
bool isZip(const std::uint8_t* bytes, std::size_t length);

// Reads either form. Nothing when the bytes hold no readable document (after
// an Error): "document-too-large" when the document's text, or the size its
// zip entry declares, passes `maxDocumentBytes` (checked before anything is
// inflated), "out-of-memory" when memory runs out. A damaged asset is left
// out with a Warning.
std::optional<Package> readPackage(const std::vector<std::uint8_t>& bytes, std::string_view documentName,
                                   Diagnostics& diagnostics, const PackageLimits& limits);

// What a read of a zip package unpacks. The central directory is always
// checked whole against the limits; entries that are not taken are never
// inflated or hashed.
enum class PackageParts : std::uint8_t {
    Whole,       // everything, as readPackage
    Document,    // the document alone: enough to list or name a preset
    Referenced,  // the document, the other entries and the assets whose "asset:" text a
                 // string of the document holds: what a sound uses and a write keeps
};
std::optional<Package> readPackage(const std::uint8_t* bytes, std::size_t size, std::string_view documentName,
                                   Diagnostics& diagnostics, const PackageLimits& limits, PackageParts parts);
// The same from any source: of a zip only the end record, the central
// directory and the entries taken are read. A plain document is read whole
// when it is within `maxDocumentBytes`; a larger one is refused from its
// first bytes ("document-too-large", or "package-unreadable" when they are
// neither blanks nor the start of an object). A source that fails while it
// is read gives the Error "package-unreadable" (or the zip reader's).
std::optional<Package> readPackage(ByteSource& source, std::string_view documentName, Diagnostics& diagnostics,
                                   const PackageLimits& limits, PackageParts parts);

// Plain JSON when the package has nothing but an object document; a zip of the
// document, the assets in ascending order of name and the other entries
// otherwise. Nothing after an Error.
std::optional<std::vector<std::uint8_t>> writePackage(const Package& package, Diagnostics& diagnostics);

} // namespace lumo::doc
