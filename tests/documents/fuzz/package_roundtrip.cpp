// Fuzzes the preset package: whatever a package reader accepts, the writer
// writes, the reader reads back to the same document, assets and other
// entries, and a second write gives the same bytes.
#include "fuzz_support.h"
#include "documents/json_writer.h"
#include "documents/package.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using orvanta::fuzz::check;
using orvanta::fuzz::sameEntries;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    lumo::doc::Diagnostics diagnostics;
    const auto package = lumo::doc::readPackage(bytes, "instance.json", diagnostics, lumo::doc::PackageLimits{});
    if (!package) return 0;

    diagnostics.clear();
    const auto written = lumo::doc::writePackage(*package, diagnostics);
    check(written.has_value() && diagnostics.empty(), "a package that was read cannot be written");

    const auto again = lumo::doc::readPackage(*written, "instance.json", diagnostics, lumo::doc::PackageLimits{});
    check(again.has_value() && diagnostics.empty(), "a written package is not read cleanly");
    check(lumo::json::dump(again->document) == lumo::json::dump(package->document), "the document changed");
    check(sameEntries(again->assets, package->assets), "the assets changed");
    check(sameEntries(again->otherEntries, package->otherEntries), "the other entries changed");

    const auto rewritten = lumo::doc::writePackage(*again, diagnostics);
    check(rewritten.has_value() && *rewritten == *written, "a second write gives other bytes");
    return 0;
}
