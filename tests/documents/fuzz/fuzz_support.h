#pragma once
// Shared by the documents fuzz targets: a broken invariant aborts with its
// description (libFuzzer then saves the input), and zip entry lists compare
// by name and bytes.
#include "documents/zip_archive.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace orvanta::fuzz {

inline void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken invariant: %s\n", what);
        std::abort();
    }
}

inline bool sameEntries(const std::vector<lumo::zip::Entry>& a, const std::vector<lumo::zip::Entry>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].bytes != b[i].bytes) return false;
    return true;
}

} // namespace orvanta::fuzz
