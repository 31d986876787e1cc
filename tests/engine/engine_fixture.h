#pragma once
// Shared helpers for the engine tests: a prepared engine on the heap and a few
// ways to drive it.
#include "engine/dsp/synth_engine.h"

#include <memory>
#include <vector>

namespace orvanta::test {

inline std::unique_ptr<lumo::dsp::SynthEngine> makeEngine(double rate = 48000.0, std::uint32_t block = 512) {
    auto engine = std::make_unique<lumo::dsp::SynthEngine>();
    engine->prepare(rate, block);
    return engine;
}

// Renders frames samples in spans of at most 64 and returns them (left, right).
struct Rendered {
    std::vector<float> left;
    std::vector<float> right;
};

inline Rendered renderFrames(lumo::dsp::SynthEngine& engine, std::size_t frames, std::int32_t span = 64) {
    Rendered out;
    out.left.assign(frames, 0.0f);
    out.right.assign(frames, 0.0f);
    for (std::size_t done = 0; done < frames;) {
        const auto n = static_cast<std::int32_t>(std::min<std::size_t>(static_cast<std::size_t>(span), frames - done));
        float* outs[2] = {out.left.data() + done, out.right.data() + done};
        engine.render(outs, 2, n);
        done += static_cast<std::size_t>(n);
    }
    return out;
}

} // namespace orvanta::test
