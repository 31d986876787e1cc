// Fuzzes the zip reader. Every returned name must be safe and unique; writing
// the entries again and reading that archive must give the same entries, with
// stored CRCs that match the bytes; and a read through a source that copies
// what it is asked for, as a file does, gives what the read from memory gives.
//
// The limits are small: declared sizes meet any limit through the same checks,
// while inputs of a few KB whose deflate streams unpack to megabytes (up to
// 1,032 to 1) made every run write, deflate and checksum those megabytes again.
#include "fuzz_support.h"
#include "documents/crc32.h"
#include "documents/zip_archive.h"
#include "tests/support/byte_sources.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using orvanta::fuzz::check;
using orvanta::fuzz::sameEntries;

constexpr lumo::zip::ArchiveLimits kLimits{10000, 65536, 262144};

bool sameDiagnostics(const lumo::doc::Diagnostics& a, const lumo::doc::Diagnostics& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].code != b[i].code || a[i].path != b[i].path || a[i].message != b[i].message) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lumo::doc::Diagnostics diagnostics;
    const auto entries = lumo::zip::readArchive(data, size, diagnostics, kLimits);
    {
        lumo::doc::MemorySource memory(data, size);
        orvanta::test::CountingSource copying(memory);
        lumo::doc::Diagnostics fromSource;
        const auto again = lumo::zip::readArchive(copying, fromSource, kLimits);
        check(again.has_value() == entries.has_value() && (!again || sameEntries(*again, *entries)),
              "a source gives other entries than memory");
        check(sameDiagnostics(fromSource, diagnostics), "a source gives other diagnostics than memory");
    }
    if (!entries) {
        check(!diagnostics.empty() && diagnostics.back().severity == lumo::doc::Severity::Error, "failure without an Error");
        return 0;
    }
    std::set<std::string> names;
    for (const auto& e : diagnostics) check(e.severity == lumo::doc::Severity::Warning, "an Error with a result");
    for (const lumo::zip::Entry& e : *entries) {
        check(lumo::zip::isSafeEntryName(e.name), "unsafe name returned");
        check(e.name.back() != '/', "folder returned");
        check(names.insert(e.name).second, "duplicate name returned");
    }

    diagnostics.clear();
    const auto rewritten = lumo::zip::writeArchive(*entries, diagnostics);
    check(rewritten.has_value() && diagnostics.empty(), "entries we read cannot be written");

    // Our writer's layout: local header, name, data, in entry order.
    std::size_t pos = 0;
    for (const lumo::zip::Entry& e : *entries) {
        const std::uint8_t* h = rewritten->data() + pos;
        check(lumo::zip::readU32(h) == 0x04034B50, "local header expected");
        check(lumo::zip::readU32(h + 14) == lumo::zip::crc32(e.bytes.data(), e.bytes.size()), "stored CRC differs");
        pos += 30 + e.name.size() + lumo::zip::readU32(h + 18);
    }

    const auto again = lumo::zip::readArchive(rewritten->data(), rewritten->size(), diagnostics, kLimits);
    check(again.has_value() && diagnostics.empty(), "our own archive is not read cleanly");
    check(sameEntries(*entries, *again), "entries change in a round trip");
    return 0;
}
