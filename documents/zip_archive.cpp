/*
 * Reads and writes zip archives whose sizes and offsets fit 32 bits. Reading starts at the back:
 * the end record locates the central directory, Archive::open checks its records against the
 * limits, and unpack then fetches the chosen entries one by one. A fault in the directory refuses
 * the whole archive with an Error, while a fault in one entry drops that entry with a warning. The
 * Archive keeps a pointer to its source, so the source must outlive it. Writing builds the local
 * part and the central directory side by side in memory and joins them at the end.
 */
#include "documents/zip_archive.h"

#include "documents/crc32.h"
#include "documents/deflate.h"
#include "documents/inflate.h"

#include <algorithm>
#include <unordered_set>

namespace lumo::zip {
namespace {

// Zip fields are little-endian, so the bytes 50 4B 03 04 read as the number 0x04034B50.
constexpr std::uint32_t kLocalSignature = 0x04034B50;   // 50 4B 03 04
constexpr std::uint32_t kCentralSignature = 0x02014B50; // 50 4B 01 02
constexpr std::uint32_t kEndSignature = 0x06054B50;     // 50 4B 05 06
// The three record sizes count the fixed fields alone; names, extra fields and comments come on
// top.
constexpr std::uint64_t kLocalHeaderSize = 30;
constexpr std::uint64_t kCentralHeaderSize = 46;
constexpr std::uint64_t kEndRecordSize = 22;
constexpr std::uint64_t kMaxComment = 65535;
constexpr std::uint16_t kVersion = 20;     // 2.0: deflate
constexpr std::uint16_t kFlagUtf8 = 0x0800; // bit 11: the name is UTF-8
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflate = 8;
// A constant time and date keep the clock out of the output, so writing the same entries again
// gives the same header fields.
constexpr std::uint16_t kFixedTime = 0;
constexpr std::uint16_t kFixedDate = 0x0021; // 1 January 1980
// Zip64 puts these in the 16- and 32-bit fields; neither side supports it.
constexpr std::uint32_t kZip64Marker32 = 0xFFFFFFFF;
constexpr std::uint16_t kZip64Marker16 = 0xFFFF;
// One below the 16-bit Zip64 marker, which would otherwise stand in the end record's entry counts.
constexpr std::uint64_t kMaxWriteEntries = 65534;
// A deflated entry's output starts with at most this much room and grows with
// what the stream really gives, within its declared size.
constexpr std::uint64_t kMaxInitialReserve = 1u << 20;

// The entry's name as diagnostics show it: a byte below 32 (a NUL would end
// the line wherever it is printed) or 127 is written as \x and two hex digits.
std::string entryPath(std::string_view name) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string path = "/";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 128 up pass unchanged, so a UTF-8 name stays readable in the message.
        if (byte >= 0x20 && byte != 0x7F) {
            path.push_back(c);
            continue;
        }
        // A newline, byte 10, becomes \x0a: its high four bits give the 0 and its low four the a.
        path += "\\x";
        path.push_back(kHex[byte >> 4]);
        path.push_back(kHex[byte & 15]);
    }
    return path;
}

// Only picks the wording of a warning; isSafeEntryName decides whether the entry is refused.
// Without the cast, bytes from 128 up would be negative where char is signed and would count as
// control characters.
bool hasControlByte(std::string_view name) {
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20) return true;
    return false;
}

} // namespace

// The one rule for names that reader and writer share: a relative path with forward slashes that
// never steps up a folder. The upper length is what the 16-bit name length field can hold, and
// writeArchive relies on it when it narrows the length.
bool isSafeEntryName(std::string_view name) {
    if (name.empty() || name.size() > 65535) return false;
    if (name.front() == '/') return false;
    if (name.find('\\') != std::string_view::npos) return false;
    // Refuses a drive prefix such as "C:"; the first byte is not looked at, so "1:x" is refused
    // too.
    if (name.size() >= 2 && name[1] == ':') return false;
    for (unsigned char c : name)
        if (c < 0x20) return false;
    std::size_t start = 0;
    // Compares whole segments: "a/../b" is refused at its second segment, while "a/..b" passes
    // because "..b" is just a name. Empty segments pass, so a trailing slash does no harm here.
    for (;;) {
        const std::size_t slash = name.find('/', start);
        const std::string_view segment = name.substr(start, slash == std::string_view::npos ? name.npos : slash - start);
        if (segment == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

namespace {

// Where the end record places the central directory.
struct Directory {
    std::uint64_t offset = 0;
    std::uint64_t end = 0; // one past its last byte
    std::uint16_t entries = 0;
};

// A deflated entry's data is read up to this much: a literal costs at most 15
// bits, so no encoder's stream for `size` bytes is longer, block headers
// included. Bytes a stream carries past its final block are never needed.
std::uint64_t deflatedReadLimit(std::uint64_t size) { return 2 * size + 4096; }

// The end record sits at the end, followed only by its comment. `tail` holds
// the last `tailSize` bytes of an archive of `size` bytes.
std::optional<std::uint64_t> findEndRecord(const std::uint8_t* tail, std::uint64_t tailSize, std::uint64_t size) {
    // The caller must pass a tail of at least 22 bytes, or the subtraction below would wrap;
    // readEndRecord checks the archive's size first.
    const std::uint64_t tailStart = size - tailSize;
    // Searches backwards from the last place a record fits. The signature may also occur by
    // chance, so the comment length must lead exactly to the archive's end: in 100 bytes with a
    // 5-byte comment the record is at 73, as 73 + 22 + 5 = 100. The loop stops from inside because
    // p is unsigned and cannot go below 0.
    for (std::uint64_t p = tailSize - kEndRecordSize;; --p) {
        if (readU32(tail + p) == kEndSignature && tailStart + p + kEndRecordSize + readU16(tail + p + 20) == size)
            return tailStart + p;
        if (p == 0) return std::nullopt;
    }
}

std::optional<Directory> readEndRecord(doc::ByteSource& source, doc::Diagnostics& diagnostics,
                                       const ArchiveLimits& limits) {
    const std::uint64_t size = source.size();
    if (size < kEndRecordSize) {
        doc::addError(diagnostics, "zip-unreadable", "", "Too short to be a zip archive");
        return std::nullopt;
    }
    // The longest comment is 65535 bytes, so the record starts in this tail.
    const std::uint64_t tailSize = std::min(size, kEndRecordSize + kMaxComment);
    std::vector<std::uint8_t> buffer;
    // The result may point into buffer or into memory of the source, so buffer must stay alive and
    // untouched while tail is in use.
    const std::uint8_t* tail = source.read(size - tailSize, static_cast<std::size_t>(tailSize), buffer);
    if (tail == nullptr) {
        doc::addError(diagnostics, "zip-unreadable", "", "The archive cannot be read");
        return std::nullopt;
    }
    const std::optional<std::uint64_t> end = findEndRecord(tail, tailSize, size);
    if (!end) {
        doc::addError(diagnostics, "zip-unreadable", "", "No end-of-archive record");
        return std::nullopt;
    }
    // Turns the position in the archive back into one in the tail. For 100000 bytes the tail
    // starts at 34443, so a record at 99978 lies at tail + 65535.
    const std::uint8_t* e = tail + (*end - (size - tailSize));
    const std::uint16_t entriesHere = readU16(e + 8);
    const std::uint16_t entriesTotal = readU16(e + 10);
    const std::uint32_t cdSize = readU32(e + 12);
    const std::uint32_t cdOffset = readU32(e + 16);
    // Both disk numbers must be 0 and the count for this disk must equal the total, which holds
    // for an archive in one piece.
    if (readU16(e + 4) != 0 || readU16(e + 6) != 0 || entriesHere != entriesTotal) {
        doc::addError(diagnostics, "zip-unsupported", "", "Archives split over several files are not supported");
        return std::nullopt;
    }
    // A marker means that the real value stands in a Zip64 record, so these fields must not be
    // used as numbers in the checks below.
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
    // The directory has to end at or before the end record. Offset 4294967280 with size 32 gives
    // 4294967312 here; in 32 bits it would wrap to 16 and pass.
    if (cdEnd > *end) {
        doc::addError(diagnostics, "zip-unreadable", "", "Central directory out of bounds");
        return std::nullopt;
    }
    // The directory is read in one piece, so this bounds that read. The entry limit alone does
    // not, since a record can carry a name, an extra field and a comment of up to 65535 bytes
    // each.
    if (cdSize > kMaxDirectoryBytes) {
        doc::addError(diagnostics, "zip-too-large", "",
                      "The central directory holds more than " + std::to_string(kMaxDirectoryBytes) +
                          " bytes, more than an archive of presets needs");
        return std::nullopt;
    }
    return Directory{cdOffset, cdEnd, entriesTotal};
}

// Whether the record is an entry the reader unpacks: not a folder, chosen,
// safely named, the first of its name, not encrypted, stored or deflated.
// Records passed over for a reason the caller should hear of get a warning.
bool wanted(std::string_view name, std::uint64_t size, std::uint16_t flags, std::uint16_t method,
            const EntryChoice& choose, std::unordered_set<std::string>& seen, doc::Diagnostics& diagnostics) {
    if (!name.empty() && name.back() == '/') return false; // a folder
    // An empty choose takes everything. It runs before the name is checked, so it can be handed
    // names that are refused below, and an entry it declines causes no warning.
    if (choose && !choose(EntryInfo{name, size})) return false;
    if (!isSafeEntryName(name)) {
        doc::addWarning(diagnostics, "zip-unsafe-name", entryPath(name),
                        hasControlByte(name) ? "The entry name holds a control character; skipped"
                                             : "The entry name leaves the archive; skipped");
        return false;
    }
    // The name is claimed before the checks below and before unpacking. If the first entry of a
    // name is encrypted or damaged, a later one of the same name is still skipped rather than
    // taken in its place.
    if (!seen.insert(std::string(name)).second) {
        doc::addWarning(diagnostics, "zip-duplicate-name", entryPath(name), "A second entry of the same name; skipped");
        return false;
    }
    if (flags & kFlagEncrypted) {
        doc::addWarning(diagnostics, "zip-encrypted", entryPath(name), "Encrypted entries are not supported; skipped");
        return false;
    }
    if (method != kMethodStored && method != kMethodDeflate) {
        doc::addWarning(diagnostics, "zip-method", entryPath(name), "Entries are stored or deflated; skipped");
        return false;
    }
    return true;
}

} // namespace

// Reads the end record and the directory but no entry data. The result is all or nothing: one bad
// record refuses the archive, even if the caller would never have chosen that entry.
std::optional<Archive> Archive::open(doc::ByteSource& source, doc::Diagnostics& diagnostics,
                                     const ArchiveLimits& limits, const EntryCap& cap) {
    const std::optional<Directory> directory = readEndRecord(source, diagnostics, limits);
    if (!directory) return std::nullopt;
    Archive archive;
    archive.source_ = &source;
    const std::uint8_t* bytes =
        source.read(directory->offset, static_cast<std::size_t>(directory->end - directory->offset), archive.directory_);
    if (bytes == nullptr) {
        doc::addError(diagnostics, "zip-unreadable", "", "The archive cannot be read");
        return std::nullopt;
    }

    // Every record, each declared size checked against the limits, so that
    // nothing is inflated from an archive that is refused as a whole.
    const std::uint64_t length = directory->end - directory->offset;
    // The count is below 65535 and within maxEntries by now, so a false one cannot ask for much
    // memory.
    archive.records_.reserve(directory->entries);
    std::uint64_t declaredBytes = 0;
    // The end record's count drives the loop, and pos moves by each record's own length; bytes
    // left over after the last record are ignored.
    for (std::uint64_t pos = 0, i = 0; i < directory->entries; ++i) {
        // The bound comes first so that the signature and the fixed fields below are read only
        // from inside the directory.
        if (pos + kCentralHeaderSize > length || readU32(bytes + pos) != kCentralSignature) {
            doc::addError(diagnostics, "zip-unreadable", "", "Damaged central directory");
            return std::nullopt;
        }
        const std::uint8_t* c = bytes + pos;
        Record record;
        record.flags = readU16(c + 8);
        record.method = readU16(c + 10);
        record.crc = readU32(c + 16);
        record.compressedSize = readU32(c + 20);
        record.uncompressedSize = readU32(c + 24);
        const std::uint16_t nameLength = readU16(c + 28);
        record.localOffset = readU32(c + 42);
        // The name's length comes from the record itself, so it is checked before the name is
        // formed from the bytes behind the fixed fields.
        if (pos + kCentralHeaderSize + nameLength > length) {
            doc::addError(diagnostics, "zip-unreadable", "", "Damaged central directory");
            return std::nullopt;
        }
        record.name = std::string_view(reinterpret_cast<const char*>(c + kCentralHeaderSize), nameLength);
        // Extra field and comment are stepped over unread. If they carry pos past the directory,
        // the next round's first check refuses the archive. A record named "instance.json" with
        // neither takes 46 + 13 = 59 bytes.
        pos += kCentralHeaderSize + nameLength + readU16(c + 30) + readU16(c + 32);
        if (record.compressedSize == kZip64Marker32 || record.uncompressedSize == kZip64Marker32 ||
            record.localOffset == kZip64Marker32) {
            doc::addError(diagnostics, "zip-unsupported", entryPath(record.name), "Zip64 entries are not supported");
            return std::nullopt;
        }
        // Counts each record, folders and duplicates included. Fewer than 65535 sizes below 2^32
        // stay under 2^48, so the sum cannot wrap.
        declaredBytes += record.uncompressedSize;
        if (record.uncompressedSize > limits.maxEntryBytes || declaredBytes > limits.maxTotalBytes) {
            doc::addError(diagnostics, "zip-too-large", entryPath(record.name),
                          "The archive unpacks to more than allowed");
            return std::nullopt;
        }
        // An empty cap name turns this check off. It applies to each record of that name, so a
        // duplicate that would be skipped later can still refuse the archive.
        if (!cap.name.empty() && record.name == cap.name && record.uncompressedSize > cap.maxBytes) {
            doc::addError(diagnostics, "document-too-large", entryPath(record.name),
                          "The document unpacks to more than " + std::to_string(cap.maxBytes) +
                              " bytes, more than a document may hold");
            return std::nullopt;
        }
        archive.records_.push_back(record);
    }
    return archive;
}

// Lists the directory as it stands: folders, duplicates and names that unpack would refuse are
// included. The names are views, so the list must not outlive the archive or its source.
std::vector<EntryInfo> Archive::entries() const {
    std::vector<EntryInfo> out;
    out.reserve(records_.size());
    for (const Record& record : records_) out.push_back({record.name, record.uncompressedSize});
    return out;
}

// The entry's contents, checked against its CRC-32; nothing, with a warning,
// when they cannot be had.
std::optional<Entry> Archive::unpackOne(const Record& record, std::vector<std::uint8_t>& buffer,
                                        doc::Diagnostics& diagnostics) const {
    const std::string_view name = record.name;
    const std::uint64_t size = source_->size();
    const auto unreadable = [&] {
        doc::addWarning(diagnostics, "zip-damaged-entry", entryPath(name), "The entry cannot be read; skipped");
        return std::nullopt;
    };
    // Only the central directory's fields count; the local header gives
    // the position of the data through its own name and extra lengths.
    const std::uint8_t* local = nullptr;
    // A header that does not fit leaves local null and is reported as damaged below; only a failed
    // read is reported as unreadable.
    if (std::uint64_t{record.localOffset} + kLocalHeaderSize <= size) {
        local = source_->read(record.localOffset, kLocalHeaderSize, buffer);
        if (local == nullptr) return unreadable();
    }
    if (local == nullptr || readU32(local) != kLocalSignature) {
        doc::addWarning(diagnostics, "zip-damaged-entry", entryPath(name), "The entry's header is damaged; skipped");
        return std::nullopt;
    }
    // Worked out before the next read, which may reuse the buffer that local points into. With the
    // header at 0, a 13-byte name and no extra field, the data starts at 43.
    const std::uint64_t dataStart =
        std::uint64_t{record.localOffset} + kLocalHeaderSize + readU16(local + 26) + readU16(local + 28);
    // Checked before the data is requested, so the read never reaches past the archive and its
    // length is bounded by the archive's size.
    if (dataStart + record.compressedSize > size) {
        doc::addWarning(diagnostics, "zip-damaged-entry", entryPath(name), "The entry runs past the archive; skipped");
        return std::nullopt;
    }

    Entry entry;
    // Remembers the form the entry came in: when it is written again, a stored entry stays stored
    // and a deflated one may be deflated.
    entry.mayCompress = record.method == kMethodDeflate;
    if (record.method == kMethodDeflate) {
        // An entry that declares 1000 bytes unpacked but 5000000 compressed has only 6096 of them
        // read.
        const std::uint64_t take =
            std::min<std::uint64_t>(record.compressedSize, deflatedReadLimit(record.uncompressedSize));
        const std::uint8_t* data = source_->read(dataStart, static_cast<std::size_t>(take), buffer);
        if (data == nullptr) return unreadable();
        // The declared size is still unproven here: an entry that claims 1 GiB gets room for 1 MiB
        // at first.
        entry.bytes.reserve(
            static_cast<std::size_t>(std::min<std::uint64_t>(record.uncompressedSize, kMaxInitialReserve)));
        std::string message;
        const bool ok = inflate(data, static_cast<std::size_t>(take), record.uncompressedSize, entry.bytes, message);
        // A stream may end cleanly yet give fewer bytes than declared; then there is no message
        // and "wrong size" is reported.
        if (!ok || entry.bytes.size() != record.uncompressedSize) {
            doc::addWarning(diagnostics, "zip-damaged-entry", entryPath(name),
                            "Cannot decompress: " + (message.empty() ? std::string("wrong size") : message) +
                                "; skipped");
            return std::nullopt;
        }
    } else {
        if (record.compressedSize != record.uncompressedSize) {
            doc::addWarning(diagnostics, "zip-damaged-entry", entryPath(name), "Stored sizes disagree; skipped");
            return std::nullopt;
        }
        const std::uint8_t* data = source_->read(dataStart, record.compressedSize, buffer);
        if (data == nullptr) return unreadable();
        // When the source filled buffer with exactly these bytes, they are handed over without a
        // copy, and the next read fills buffer anew. Otherwise they may belong to the source and
        // must be copied.
        if (data == buffer.data() && buffer.size() == record.compressedSize)
            entry.bytes = std::move(buffer);
        else
            entry.bytes.assign(data, data + record.compressedSize);
    }
    // Taken over the unpacked bytes for both methods, so it also catches changed bytes in stored
    // data, which no other check here would notice.
    if (crc32(entry.bytes.data(), entry.bytes.size()) != record.crc) {
        doc::addWarning(diagnostics, "zip-checksum", entryPath(name), "Checksum mismatch; skipped");
        return std::nullopt;
    }
    entry.name = std::string(name);
    return entry;
}

// Keeps the directory's order and leaves out what wanted or unpackOne rejects, so the result may
// be shorter than the directory, or empty, without an Error.
std::vector<Entry> Archive::unpack(const EntryChoice& choose, doc::Diagnostics& diagnostics) const {
    std::vector<Entry> result;
    std::unordered_set<std::string> seen;
    // Shared by all entries of the call, so room gained for one can serve the next.
    std::vector<std::uint8_t> buffer;
    for (const Record& record : records_) {
        if (!wanted(record.name, record.uncompressedSize, record.flags, record.method, choose, seen, diagnostics))
            continue;
        if (std::optional<Entry> entry = unpackOne(record, buffer, diagnostics)) result.push_back(std::move(*entry));
    }
    return result;
}

// Opens and unpacks in one call. The Archive ends with it, which is possible because the returned
// entries own their names and bytes.
std::optional<std::vector<Entry>> readArchive(doc::ByteSource& source, doc::Diagnostics& diagnostics,
                                              const ArchiveLimits& limits, const EntryCap& cap,
                                              const EntrySelection& select) {
    return doc::readOrRefuse(diagnostics, "", [&]() -> std::optional<std::vector<Entry>> {
        const std::optional<Archive> archive = Archive::open(source, diagnostics, limits, cap);
        if (!archive) return std::nullopt;
        EntryChoice choose;
        // Without a select, choose stays empty and wanted takes everything. The lambda holds
        // select by reference, which is enough because unpack finishes before this call returns.
        if (select) choose = [&](const EntryInfo& entry) { return select(entry.name); };
        return archive->unpack(choose, diagnostics);
    });
}

std::optional<std::vector<Entry>> readArchive(const std::uint8_t* bytes, std::size_t length,
                                              doc::Diagnostics& diagnostics, const ArchiveLimits& limits,
                                              const EntryCap& cap, const EntrySelection& select) {
    doc::MemorySource source(bytes, length);
    return readArchive(source, diagnostics, limits, cap, select);
}

// Writes the entries in the order given. The first one that cannot be written ends the call with
// an Error and no bytes, so a partial archive is never returned.
std::optional<std::vector<std::uint8_t>> writeArchive(const std::vector<Entry>& entries,
                                                      doc::Diagnostics& diagnostics) {
    if (entries.size() > kMaxWriteEntries) {
        doc::addError(diagnostics, "zip-too-large", "", "Too many entries for a zip without Zip64");
        return std::nullopt;
    }
    std::vector<std::uint8_t> local;
    std::vector<std::uint8_t> central;
    // Views of the names in entries, which does not change during the call, so no name is copied.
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
        // Deflate is kept only when it makes the data smaller: 100 bytes that deflate to 100 are
        // stored, and so is an empty entry.
        if (entry.mayCompress) {
            deflated = deflateFixed(entry.bytes.data(), entry.bytes.size());
            if (deflated.size() < entry.bytes.size()) method = kMethodDeflate;
        }
        const std::vector<std::uint8_t>& data = method == kMethodDeflate ? deflated : entry.bytes;

        // Every field must stay below the Zip64 marker; the sums are 64-bit.
        const std::uint64_t offset = local.size();
        const std::uint64_t entryEnd = offset + kLocalHeaderSize + entry.name.size() + data.size();
        // Since entryEnd includes the data, it bounds the compressed size as well; the unpacked
        // size needs its own test because deflating may bring a larger entry under the limit.
        if (entry.bytes.size() >= kZip64Marker32 || offset >= kZip64Marker32 || entryEnd >= kZip64Marker32) {
            doc::addError(diagnostics, "zip-too-large", entryPath(entry.name), "Too large for a zip without Zip64");
            return std::nullopt;
        }
        // Covers the original bytes, not the deflated ones, which is what unpackOne compares after
        // unpacking.
        const std::uint32_t crc = crc32(entry.bytes.data(), entry.bytes.size());
        const auto nameLength = static_cast<std::uint16_t>(entry.name.size());

        // The order and width of these appends are the format. They put the name length at byte 26
        // and the extra length at 28, where unpackOne looks for them.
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

        // Repeats the local header's values, since readers such as Archive::open rely on this
        // copy. The fields must add up to 46 bytes, with the name length at 28 and the local
        // offset at 42.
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
        // The size of local before this entry's header was added. It stays right in the finished
        // archive because local is copied to the very front.
        appendU32(central, static_cast<std::uint32_t>(offset));
        central.insert(central.end(), entry.name.begin(), entry.name.end());
    }
    // Keeps both the directory's offset and its size below the marker, so the two casts in the end
    // record lose nothing.
    if (std::uint64_t{local.size()} + central.size() >= kZip64Marker32) {
        doc::addError(diagnostics, "zip-too-large", "", "Too large for a zip without Zip64");
        return std::nullopt;
    }

    std::vector<std::uint8_t> out;
    out.reserve(local.size() + central.size() + kEndRecordSize);
    out.insert(out.end(), local.begin(), local.end());
    out.insert(out.end(), central.begin(), central.end());
    // Fits 16 bits because of the entry limit at the top.
    const auto count = static_cast<std::uint16_t>(entries.size());
    appendU32(out, kEndSignature);
    appendU16(out, 0); // this disk
    appendU16(out, 0); // disk of the central directory
    appendU16(out, count);
    appendU16(out, count);
    appendU32(out, static_cast<std::uint32_t>(central.size()));
    // The directory follows the local part directly, so that part's size is the directory's
    // offset. With no entries both are 0 and the archive is the 22-byte end record alone.
    appendU32(out, static_cast<std::uint32_t>(local.size()));
    appendU16(out, 0); // comment length
    return out;
}

} // namespace lumo::zip
