// Fuzzes the reader of earlier versions' ".lmsz" bundles: the zip, the cap on
// its preset entry and the one parse of that entry. Whatever the bytes, the
// read returns (never throws or crashes) with an Error exactly when it gives
// nothing, and a bundle that reads imports audio entries only.
#include "presets/startup/startup_presets.h"

#include "documents/package.h"
#include "tests/documents/fuzz/fuzz_support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using orvanta::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumo::instrument;
    lumo::doc::Diagnostics diagnostics;
    const auto bundle = readLegacyBundle(data, size, diagnostics);
    bool hasError = false;
    for (const auto& d : diagnostics) hasError = hasError || d.severity == lumo::doc::Severity::Error;
    check(bundle.has_value() != hasError, "an Error exactly when nothing is read");
    if (!bundle) return 0;
    check(bundle->patch.version == 6, "version");
    for (const auto& [name, bytes] : bundle->imports) {
        const std::string_view n = name;
        check(n.starts_with("wavetables/") || n.starts_with("samples/"), "only audio is imported");
    }
    return 0;
}
