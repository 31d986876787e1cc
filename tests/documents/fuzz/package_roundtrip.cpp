// Fuzzes the preset package: whatever a package reader accepts, the writer
// writes, the reader reads back to the same document, assets and other
// entries, and a second write gives the same bytes.
#include "documents/json_writer.h"
#include "documents/package.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_package_roundtrip: %s\n", what);
        std::abort();
    }
}

bool sameEntries(const std::vector<lumo::zip::Entry>& a, const std::vector<lumo::zip::Entry>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].bytes != b[i].bytes) return false;
    return true;
}

} // namespace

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
