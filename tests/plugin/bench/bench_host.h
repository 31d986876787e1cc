#pragma once
// The host the plug-in benchmarks hand to the CLAP entry: it offers no
// extension and ignores every request.
#include "plugin/clap/clap_abi.h"

namespace orvanta::bench {

inline const clap_host_t kHost = {
    {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION},
    nullptr,
    "bench",
    "bench",
    "",
    "1",
    [](const clap_host_t*, const char*) noexcept -> const void* { return nullptr; },
    [](const clap_host_t*) noexcept {},
    [](const clap_host_t*) noexcept {},
    [](const clap_host_t*) noexcept {},
};

} // namespace orvanta::bench
