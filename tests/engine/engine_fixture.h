#pragma once
// Shared helpers for the engine tests: a prepared engine on the heap and a few
// ways to drive it.
#include "engine/dsp/effects/effect_chain.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/dsp/voice/voice.h"
#include "tests/support/synth_engine_access.h"

#include <memory>
#include <vector>

namespace orvanta::test {

// The factory gives the engine its script runtime (none: one that runs nothing).
inline std::unique_ptr<lumo::dsp::SynthEngine> makeEngine(double rate = 48000.0, std::uint32_t block = 512,
                                                          lumo::dsp::ScriptRuntimeFactory runtime = nullptr) {
    auto engine = std::make_unique<lumo::dsp::SynthEngine>(runtime);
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

// Effects bypassed, filters off, distortion and texture bypassed: the voices'
// oscillators reach the output with only the amp stage and master gain.
inline void dryVoices(lumo::dsp::SynthEngine& engine) {
    using lumo::instrument::ParamRow;
    for (int row : {ParamRow::autofilter_bypass, ParamRow::chorus_bypass, ParamRow::mbsat_bypass,
                    ParamRow::delay_bypass, ParamRow::reverb_bypass, ParamRow::eq_bypass, ParamRow::volshaper_bypass,
                    ParamRow::tape_bypass, ParamRow::phaser_bypass, ParamRow::flanger_bypass,
                    ParamRow::disperser_bypass, ParamRow::stutter_bypass, ParamRow::dist_bypass,
                    ParamRow::texture_bypass})
        engine.setParameter(static_cast<std::uint32_t>(row), 1.0f);
    engine.setParameter(ParamRow::filt_type, 0.0f);
    engine.setParameter(ParamRow::filt2_type, 0.0f);
    engine.setParameter(ParamRow::osc_warmth, 0.0f);
}

// Voices that are sounding (not free, not released) and play the key.
inline int soundingVoices(const lumo::dsp::SynthEngine& engine, std::uint32_t key) {
    int n = 0;
    for (const auto& v : engine.voicePool()) n += (!v.isFree() && !v.isReleased() && v.key == key) ? 1 : 0;
    return n;
}

} // namespace orvanta::test
