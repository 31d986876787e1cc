#include "documents/zip_archive.h"

#include "documents/crc32.h"
#include "documents/deflate.h"
#include "documents/inflate.h"

#include <algorithm>
#include <unordered_set>

namespace lumo::zip {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034B50;   // 50 4B 03 04
constexpr std::uint32_t kCentralSignature = 0x02014B50; // 50 4B 01 02
constexpr std::uint32_t kEndSignature = 0x06054B50;     // 50 4B 05 06
constexpr std::uint64_t kLocalHeaderSize = 30;
constexpr std::uint64_t kCentralHeaderSize = 46;
constexpr std::uint64_t kEndRecordSize = 22;
constexpr std::uint64_t kMaxComment = 65535;
constexpr std::uint16_t kVersion = 20;     // 2.0: deflate
constexpr std::uint16_t kFlagUtf8 = 0x0800; // bit 11: the name is UTF-8
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflate = 8;
constexpr std::uint16_t kFixedTime = 0;
constexpr std::uint16_t kFixedDate = 0x0021; // 1 January 1980
// Zip64 puts these in the 16- and 32-bit fields; neither side supports it.
constexpr std::uint32_t kZip64Marker32 = 0xFFFFFFFF;
constexpr std::uint16_t kZip64Marker16 = 0xFFFF;
constexpr std::uint64_t kMaxWriteEntries = 65534;
// A deflated entry's output starts with at most this much room and grows with
// what the stream really gives, within its declared size.
constexpr std::uint64_t kMaxInitialReserve = 1u << 20;

std::string entryPath(std::string_view name) {
    std::string path = "/";
    path += name;
    return path;
}

} // namespace

bool isSafeEntryName(std::string_view name) {
    if (name.empty() || name.size() > 65535) return false;
    if (name.front() == '/') return false;
    if (name.find('\\') != std::string_view::npos) return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    for (unsigned char c : name)
        if (c < 0x20) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        const std::string_view segment = name.substr(start, slash == std::string_view::npos ? name.npos : slash - start);
        if (segment == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

namespace {

std::optional<std::vector<Entry>> readEntries(const std::uint8_t* bytes, std::size_t length,
                                              doc::Diagnostics& diagnostics, const ArchiveLimits& limits,
                                              const EntryCap& cap, const EntrySelection& select) {
    const std::uint64_t size = length;
    if (size < kEndRecordSize) {
        doc::addError(diagnostics, "zip-unreadable", "", "Too short to be a zip archive");
        return std::nullopt;
    }

    // The end record sits at the end, followed only by its comment.
    std::uint64_t end = 0;
    bool found = false;
    const std::uint64_t lowest = size > kEndRecordSize + kMaxComment ? size - kEndRecordSize - kMaxComment : 0;
    for (std::uint64_t p = size - kEndRecordSize;; --p) {
        if (readU32(bytes + p) == kEndSignature && p + kEndRecordSize + readU16(bytes + p + 20) == size) {
            end = p;
            found = true;
            break;
        }
        if (p == lowest) break;
    }
    if (!found) {
        doc::addError(diagnostics, "zip-unreadable", "", "No end-of-archive record");
        return std::nullopt;
    }

    const std::uint8_t* e = bytes + end;
    const std::uint16_t entriesHere = readU16(e + 8);
    const std::uint16_t entriesTotal = readU16(e + 10);
    const std::uint32_t cdSize = readU32(e + 12);
    const std::uint32_t cdOffset = readU32(e + 16);
    if (readU16(e + 4) != 0 || readU16(e + 6) != 0 || entriesHere != entriesTotal) {
        doc::addError(diagnostics, "zip-unsupported", "", "Archives split over several files are not supported");
        return std::nullopt;
    }
    if (entriesTotal == kZip64Marker16 || cdSize == kZip64Marker32 || cdOffset == kZip64Marker32) {
        doc::addError(diagnostics, "zip-unsupported", "", "Zip64 archives are not supported");
        return std::nullopt;
    }
    if (entriesTotal > limits.maxEntries) {
        doc::addError(diagnostics, "zip-too-large", "",
                      "More entries than allowed (" + std::to_string(limits.maxEntries) + ")");
        return std::nullopt;
    }
    // 64-bit sums throughout: two 32-bit fields that wrap could pass a bound.
    const std::uint64_t cdEnd = std::uint64_t{cdOffset} + cdSize;
    if (cdEnd > end) {
        doc::addError(diagnostics, "zip-unreadable", "", "Central directory out of bounds");
        return std::nullopt;
    }

    // A first pass over the central directory checks every declared size
    // against the limits, so that nothing is inflated from an archive that is
    // refused as a whole.
    std::uint64_t declaredBytes = 0;
    for (std::uint64_t pos = cdOffset, i = 0; i < entriesTotal; ++i) {
        if (pos + kCentralHeaderSize > cdEnd || readU32(bytes + pos) != kCentralSignature) {
            doc::addError(diagnostics, "zip-unreadable", "", "Damaged central directory");
            return std::nullopt;
        }
        const std::uint8_t* c = bytes + pos;
        const std::uint32_t compressedSize = readU32(c + 20);
        const std::uint32_t uncompressedSize = readU32(c + 24);
        const std::uint16_t nameLength = readU16(c + 28);
        if (pos + kCentralHeaderSize + nameLength > cdEnd) {
            doc::addError(diagnostics, "zip-unreadable", "", "Damaged central directory");
            return std::nullopt;
        }
        const std::string_view name(reinterpret_cast<const char*>(c + kCentralHeaderSize), nameLength);
        pos += kCentralHeaderSize + nameLength + readU16(c + 30) + readU16(c + 32);
        if (compressedSize == kZip64Marker32 || uncompressedSize == kZip64Marker32 ||
            readU32(c + 42) == kZip64Marker32) {
            doc::addError(diagnostics, "zip-unsupported", entryPath(name), "Zip64 entries are not supported");
            return std::nullopt;
        }
        declaredBytes += uncompressedSize;
        if (uncompressedSize > limits.maxEntryBytes || declaredBytes > limits.maxTotalBytes) {
            doc::addError(diagnostics, "zip-too-large", entryPath(name), "The archive unpacks to more than allowed");
            return std::nullopt;
        }
        if (!cap.name.empty() && name == cap.name && uncompressedSize > cap.maxBytes) {
            doc::addError(diagnostics, "document-too-large", entryPath(name),
                          "The document unpacks to more than " + std::to_string(cap.maxBytes) +
                              " bytes, more than a document may hold");
            return std::nullopt;
        }
    }

    std::vector<Entry> result;
    std::unordered_set<std::string> seen;
    std::uint64_t totalBytes = 0;
    std::uint64_t pos = cdOffset;
    for (std::uint32_t i = 0; i < entriesTotal; ++i) {
        if (pos + kCentralHeaderSize > cdEnd || readU32(bytes + pos) != kCentralSignature) {
            doc::addError(diagnostics, "zip-unreadable", "", "Damaged central directory");
            return std::nullopt;
        }
        const std::uint8_t* c = bytes + pos;
        const std::uint16_t flags = readU16(c + 8);
        const std::uint16_t method = readU16(c + 10);
        const std::uint32_t crc = readU32(c + 16);
        const std::uint32_t compressedSize = readU32(c + 20);
        const std::uint32_t uncompressedSize = readU32(c + 24);
        const std::uint16_t nameLength = readU16(c + 28);
        const std::uint16_t extraLength = readU16(c + 30);
        const std::uint16_t commentLength = readU16(c + 32);
        const std::uint32_t localOffset = readU32(c + 42);
        if (pos + kCentralHeaderSize + nameLength > cdEnd) {
            doc::addError(diagnostics, "zip-unreadable", "", "Damaged central directory");
            return std::nullopt;
        }
        std::string name(reinterpret_cast<const char*>(c + kCentralHeaderSize), nameLength);
        pos += kCentralHeaderSize + nameLength + extraLength + commentLength;

        if (compressedSize == kZip64Marker32 || uncompressedSize == kZip64Marker32 || localOffset == kZip64Marker32) {
            doc::addError(diagnostics, "zip-unsupported", entryPath(name), "Zip64 entries are not supported");
            return std::nullopt;
        }
        totalBytes += uncompressedSize;
        if (uncompressedSize > limits.maxEntryBytes || totalBytes > limits.maxTotalBytes) {
            doc::addError(diagnostics, "zip-too-large", entryPath(name), "The archive unpacks to more than allowed");
            return std::nullopt;
        }
        if (!name.empty() && name.back() == '/') continue; // a folder
        if (select && !select(name)) continue;
        if (!isSafeEntryName(name)) {
            doc::addWarning(diagnostics, "zip-unsafe-name", entryPath(name), "The entry name leaves the archive; skipped");
            continue;
        }
        if (!seen.insert(name).second) {
            doc::addWarning(diagnostics, "zip-duplicate-name", entryPath(name), "A second entry of the same name; skipped");
            continue;
        }
        if (flags & kFlagEncrypted) {
            doc::addWarning(diagnostics, "zip-encrypted", entryPath(name), "Encrypted entries are not supported; skipped");
            continue;
        }
        if (method != kMethodStored && method != kMethodDeflate) {
            doc::addWarning(diagnostics, "zip-method", entryPath(name), "Entries are stored or deflated; skipped");
            continue;
        }
        // Only the central directory's fields count; the local header gives
        // the position of the data through its own name and extra lengths.
        if (std::uint64_t{localOffset} + kLocalHeaderSize > size || readU32(bytes + localOffset) != kLocalSignature) {
            doc::addWarning(diagnostics, "zip-damaged-entry", entryPath(name), "The entry's header is damaged; skipped");
            continue;
        }
        const std::uint8_t* local = bytes + localOffset;
        const std::uint64_t dataStart = std::uint64_t{localOffset} + kLocalHeaderSize + readU16(local + 26) + readU16(local + 28);
        if (dataStart + compressedSize > size) {
            doc::addWarning(diagnostics, "zip-damaged-entry", entryPath(name), "The entry runs past the archive; skipped");
            continue;
        }
        const std::uint8_t* data = bytes + dataStart;

        Entry entry;
        entry.mayCompress = method == kMethodDeflate;
        if (method == kMethodDeflate) {
            entry.bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(uncompressedSize, kMaxInitialReserve)));
            std::string message;
            const bool ok = inflate(data, compressedSize, uncompressedSize, entry.bytes, message);
            if (!ok || entry.bytes.size() != uncompressedSize) {
                doc::addWarning(diagnostics, "zip-damaged-entry", entryPath(name),
                                "Cannot decompress: " + (message.empty() ? std::string("wrong size") : message) +
                                    "; skipped");
                continue;
            }
        } else {
            if (compressedSize != uncompressedSize) {
                doc::addWarning(diagnostics, "zip-damaged-entry", entryPath(name), "Stored sizes disagree; skipped");
                continue;
            }
            entry.bytes.assign(data, data + compressedSize);
        }
        if (crc32(entry.bytes.data(), entry.bytes.size()) != crc) {
            doc::addWarning(diagnostics, "zip-checksum", entryPath(name), "Checksum mismatch; skipped");
            continue;
        }
        entry.name = std::move(name);
        result.push_back(std::move(entry));
    }
    return result;
}

} // namespace

std::optional<std::vector<Entry>> readArchive(const std::uint8_t* bytes, std::size_t length,
                                              doc::Diagnostics& diagnostics, const ArchiveLimits& limits,
                                              const EntryCap& cap, const EntrySelection& select) {
    return doc::readOrRefuse(diagnostics, "",
                             [&] { return readEntries(bytes, length, diagnostics, limits, cap, select); });
}

std::optional<std::vector<std::uint8_t>> writeArchive(const std::vector<Entry>& entries,
                                                      doc::Diagnostics& diagnostics) {
    if (entries.size() > kMaxWriteEntries) {
        doc::addError(diagnostics, "zip-too-large", "", "Too many entries for a zip without Zip64");
        return std::nullopt;
    }
    std::vector<std::uint8_t> local;
    std::vector<std::uint8_t> central;
    std::unordered_set<std::string_view> names;
    for (const Entry& entry : entries) {
        if (!isSafeEntryName(entry.name)) {
            doc::addError(diagnostics, "zip-unsafe-name", entryPath(entry.name), "Unsafe entry name");
            return std::nullopt;
        }
        if (!names.insert(entry.name).second) {
            doc::addError(diagnostics, "zip-duplicate-name", entryPath(entry.name), "Two entries share a name");
            return std::nullopt;
        }
        std::uint16_t method = kMethodStored;
        std::vector<std::uint8_t> deflated;
        if (entry.mayCompress) {
            deflated = deflateFixed(entry.bytes.data(), entry.bytes.size());
            if (deflated.size() < entry.bytes.size()) method = kMethodDeflate;
        }
        const std::vector<std::uint8_t>& data = method == kMethodDeflate ? deflated : entry.bytes;

        // Every field must stay below the Zip64 marker; the sums are 64-bit.
        const std::uint64_t offset = local.size();
        const std::uint64_t entryEnd = offset + kLocalHeaderSize + entry.name.size() + data.size();
        if (entry.bytes.size() >= kZip64Marker32 || offset >= kZip64Marker32 || entryEnd >= kZip64Marker32) {
            doc::addError(diagnostics, "zip-too-large", entryPath(entry.name), "Too large for a zip without Zip64");
            return std::nullopt;
        }
        const std::uint32_t crc = crc32(entry.bytes.data(), entry.bytes.size());
        const auto nameLength = static_cast<std::uint16_t>(entry.name.size());

        appendU32(local, kLocalSignature);
        appendU16(local, kVersion);
        appendU16(local, kFlagUtf8);
        appendU16(local, method);
        appendU16(local, kFixedTime);
        appendU16(local, kFixedDate);
        appendU32(local, crc);
        appendU32(local, static_cast<std::uint32_t>(data.size()));
        appendU32(local, static_cast<std::uint32_t>(entry.bytes.size()));
        appendU16(local, nameLength);
        appendU16(local, 0); // extra field length
        local.insert(local.end(), entry.name.begin(), entry.name.end());
        local.insert(local.end(), data.begin(), data.end());

        appendU32(central, kCentralSignature);
        appendU16(central, kVersion); // made by
        appendU16(central, kVersion); // needed to extract
        appendU16(central, kFlagUtf8);
        appendU16(central, method);
        appendU16(central, kFixedTime);
        appendU16(central, kFixedDate);
        appendU32(central, crc);
        appendU32(central, static_cast<std::uint32_t>(data.size()));
        appendU32(central, static_cast<std::uint32_t>(entry.bytes.size()));
        appendU16(central, nameLength);
        appendU16(central, 0); // extra field length
        appendU16(central, 0); // comment length
        appendU16(central, 0); // disk number start
        appendU16(central, 0); // internal attributes
        appendU32(central, 0); // external attributes
        appendU32(central, static_cast<std::uint32_t>(offset));
        central.insert(central.end(), entry.name.begin(), entry.name.end());
    }
    if (std::uint64_t{local.size()} + central.size() >= kZip64Marker32) {
        doc::addError(diagnostics, "zip-too-large", "", "Too large for a zip without Zip64");
        return std::nullopt;
    }

    std::vector<std::uint8_t> out;
    out.reserve(local.size() + central.size() + kEndRecordSize);
    out.insert(out.end(), local.begin(), local.end());
    out.insert(out.end(), central.begin(), central.end());
    const auto count = static_cast<std::uint16_t>(entries.size());
    appendU32(out, kEndSignature);
    appendU16(out, 0); // this disk
    appendU16(out, 0); // disk of the central directory
    appendU16(out, count);
    appendU16(out, count);
    appendU32(out, static_cast<std::uint32_t>(central.size()));
    appendU32(out, static_cast<std::uint32_t>(local.size()));
    appendU16(out, 0); // comment length
    return out;
}

} // namespace lumo::zip
