#pragma once
// Builds zip archives field by field for the reader's tests, including the
// malformed, hostile and foreign shapes our own writer never produces.
#include "documents/crc32.h"
#include "documents/deflate.h"
#include "documents/zip_archive.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::test {

struct RawEntry {
    std::string name;
    std::vector<std::uint8_t> stored; // the bytes as they sit in the archive
    std::uint16_t method = 0;
    std::uint16_t flags = 0x0800;
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::string localExtra;                    // extra field of the local header only
    std::optional<std::uint32_t> localOffset;  // central record's offset, when not the real one
    std::optional<std::string> localName;      // local header's own name, when not the central one
};

// A consistent entry of `plain` bytes, stored or deflated with our encoder.
inline RawEntry rawEntry(std::string name, const std::vector<std::uint8_t>& plain, bool deflate = false) {
    RawEntry e;
    e.name = std::move(name);
    e.stored = deflate ? lumo::zip::deflateFixed(plain.data(), plain.size()) : plain;
    e.method = deflate ? 8 : 0;
    e.crc = lumo::zip::crc32(plain.data(), plain.size());
    e.compressedSize = static_cast<std::uint32_t>(e.stored.size());
    e.uncompressedSize = static_cast<std::uint32_t>(plain.size());
    return e;
}

inline RawEntry rawEntry(std::string name, const std::string& plain, bool deflate = false) {
    return rawEntry(std::move(name), std::vector<std::uint8_t>(plain.begin(), plain.end()), deflate);
}

// An entry that declares `size` bytes and holds no data to give them: a
// deflated one carries three bytes that are no deflate stream, a stored one
// none at all (the bytes are the caller's to place). A reader that takes it
// warns, so a read that stays silent never unpacked it.
inline RawEntry declaredEntry(std::string name, std::uint32_t size, bool stored = false) {
    RawEntry e;
    e.name = std::move(name);
    e.method = stored ? 0 : 8;
    e.stored = stored ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF};
    e.compressedSize = stored ? size : 3;
    e.uncompressedSize = size;
    return e;
}

struct RawEnd {
    std::optional<std::uint16_t> thisDisk{};
    std::optional<std::uint16_t> cdDisk{};
    std::optional<std::uint16_t> entriesHere{};
    std::optional<std::uint16_t> entriesTotal{};
    std::optional<std::uint32_t> cdSize{};
    std::optional<std::uint32_t> cdOffset{};
    std::string comment{};
    std::optional<std::uint16_t> commentLength{};
};

inline std::vector<std::uint8_t> buildZip(const std::vector<RawEntry>& entries, const RawEnd& end = {}) {
    using lumo::zip::appendU16;
    using lumo::zip::appendU32;
    std::vector<std::uint8_t> out;
    std::vector<std::uint32_t> offsets;
    for (const RawEntry& e : entries) {
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        const std::string& localName = e.localName ? *e.localName : e.name;
        appendU32(out, 0x04034B50);
        appendU16(out, 20);
        appendU16(out, e.flags);
        appendU16(out, e.method);
        appendU16(out, 0);
        appendU16(out, 0x0021);
        appendU32(out, e.crc);
        appendU32(out, e.compressedSize);
        appendU32(out, e.uncompressedSize);
        appendU16(out, static_cast<std::uint16_t>(localName.size()));
        appendU16(out, static_cast<std::uint16_t>(e.localExtra.size()));
        out.insert(out.end(), localName.begin(), localName.end());
        out.insert(out.end(), e.localExtra.begin(), e.localExtra.end());
        out.insert(out.end(), e.stored.begin(), e.stored.end());
    }
    const auto cdStart = static_cast<std::uint32_t>(out.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RawEntry& e = entries[i];
        appendU32(out, 0x02014B50);
        appendU16(out, 20);
        appendU16(out, 20);
        appendU16(out, e.flags);
        appendU16(out, e.method);
        appendU16(out, 0);
        appendU16(out, 0x0021);
        appendU32(out, e.crc);
        appendU32(out, e.compressedSize);
        appendU32(out, e.uncompressedSize);
        appendU16(out, static_cast<std::uint16_t>(e.name.size()));
        appendU16(out, 0);
        appendU16(out, 0);
        appendU16(out, 0);
        appendU16(out, 0);
        appendU32(out, 0);
        appendU32(out, e.localOffset ? *e.localOffset : offsets[i]);
        out.insert(out.end(), e.name.begin(), e.name.end());
    }
    const auto cdSize = static_cast<std::uint32_t>(out.size() - cdStart);
    const auto count = static_cast<std::uint16_t>(entries.size());
    appendU32(out, 0x06054B50);
    appendU16(out, end.thisDisk.value_or(0));
    appendU16(out, end.cdDisk.value_or(0));
    appendU16(out, end.entriesHere.value_or(count));
    appendU16(out, end.entriesTotal.value_or(end.entriesHere.value_or(count)));
    appendU32(out, end.cdSize.value_or(cdSize));
    appendU32(out, end.cdOffset.value_or(cdStart));
    appendU16(out, end.commentLength.value_or(static_cast<std::uint16_t>(end.comment.size())));
    out.insert(out.end(), end.comment.begin(), end.comment.end());
    return out;
}

} // namespace orvanta::test
