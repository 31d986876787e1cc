#pragma once
// Offline renders for the simple-mode tests: a live engine fed by a parameter
// store, one held note, and two measures of what was heard.
#include "plugin/core/live_engine.h"
#include "tests/support/live_engine_access.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace simple_test {

struct Rig {
    static constexpr std::uint32_t kBlock = 256;
    lumo::instrument::ParamStore store;
    std::unique_ptr<lumo::instrument::LiveEngine> engine = std::make_unique<lumo::instrument::LiveEngine>(store);
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);

    Rig() {
        engine->prepare(48000.0, kBlock);
        block();
    }
    lumo::instrument::PatchEdits& edits() { return engine->edits(); }
    lumo::dsp::SynthEngine& synth() { return lumo::instrument::LiveEngineTestAccess::synth(*engine); }

    void block() { engine->processBlock(left.data(), right.data(), kBlock, [] {}); }

    // The left channel of `blocks` blocks with key 48 held from the start.
    std::vector<float> holdNote(int blocks) {
        std::vector<float> out;
        engine->playNote(48, 0.8f, true);
        for (int b = 0; b < blocks; ++b) {
            block();
            out.insert(out.end(), left.begin(), left.end());
        }
        return out;
    }
};

inline double rms(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, x.size());
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// Brightness: the energy of the first difference (a gentle high-pass) over the
// energy of the signal; 0 for silence. For a sine of frequency f at rate fs it
// is 4 sin^2(pi f / fs), so it rises with every partial's frequency.
inline double brightness(const std::vector<float>& x) {
    double num = 0.0, den = 0.0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        const double d = static_cast<double>(x[i]) - x[i - 1];
        num += d * d;
        den += static_cast<double>(x[i]) * x[i];
    }
    return den > 0.0 ? num / den : 0.0;
}

} // namespace simple_test
