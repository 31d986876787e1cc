#pragma once
// A plug-in's state saved to bytes and loaded from them through its CLAP
// state extension, whole streams in one call each: for the tests and
// benchmarks that hand a state from one instance to another.
#include "plugin/clap/clap_abi.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace orvanta::test {

using StateBytes = std::vector<std::uint8_t>;

// The state the plug-in saves; false when it has no state extension or the
// save fails.
inline bool saveClapState(const clap_plugin_t* p, StateBytes& bytes) {
    const auto* state = static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
    bytes.clear();
    clap_ostream_t out{&bytes, [](const clap_ostream_t* s, const void* data, std::uint64_t size) -> std::int64_t {
                           auto* to = static_cast<StateBytes*>(s->ctx);
                           const auto* b = static_cast<const std::uint8_t*>(data);
                           to->insert(to->end(), b, b + size);
                           return static_cast<std::int64_t>(size);
                       }};
    return state != nullptr && state->save(p, &out);
}

// Whether the plug-in took the bytes as its state.
inline bool loadClapState(const clap_plugin_t* p, const StateBytes& bytes) {
    const auto* state = static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
    struct Reader {
        const StateBytes* bytes;
        std::size_t at = 0;
    } reader{&bytes};
    clap_istream_t in{&reader, [](const clap_istream_t* s, void* data, std::uint64_t size) -> std::int64_t {
                          auto* r = static_cast<Reader*>(s->ctx);
                          const std::size_t n = static_cast<std::size_t>(
                              std::min<std::uint64_t>(size, r->bytes->size() - r->at));
                          if (n > 0) std::memcpy(data, r->bytes->data() + r->at, n);
                          r->at += n;
                          return static_cast<std::int64_t>(n);
                      }};
    return state != nullptr && state->load(p, &in);
}

} // namespace orvanta::test
