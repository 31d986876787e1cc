// Cost of the effect chain per 64-frame sub-block at 48 kHz: the default
// patch's chain, every unit active, and the stutter alone with and without its
// ramp.
#include "engine/dsp/effects/effect_chain.h"
#include "engine/param_table.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using lumo::instrument::ParamRow;
using namespace lumo::dsp;

// One value per parameter in row order, so a ParamRow can index the result directly.
std::vector<float> defaults() {
    std::vector<float> w(lumo::instrument::kParamCount);
    for (int i = 0; i < lumo::instrument::kParamCount; ++i)
        w[static_cast<std::size_t>(i)] = lumo::instrument::paramDefs[static_cast<std::size_t>(i)].defaultValue;
    return w;
}

// A negative onlySlot runs the whole chain; any other value runs that one slot. The parameters
// come by value, so each benchmark can change its own set.
void run(benchmark::State& state, std::vector<float> w, int onlySlot) {
    auto chain = std::make_unique<EffectChain>();
    chain->prepare(48000.0);
    float l[64], r[64];
    double beat = 0.0;
    std::uint32_t seed = 1;
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            // The chain works in place, so the buffers need fresh noise before each pass, and
            // making it is part of the measured time. The top 24 bits of the seed divided by 2^23
            // give 0 to just under 2, and taking off 1 centres that on zero.
            seed = seed * 1664525u + 1013904223u;
            l[i] = r[i] = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
        }
        const EffectTransport t{120.0, beat};
        if (onlySlot < 0) processEffectChain(*chain, w.data(), t, l, r, 64);
        else processEffectSlot(*chain, static_cast<std::uint32_t>(onlySlot), w.data(), t, l, r, 64);
        // At 120 BPM and 48 kHz a beat lasts 24000 samples, so the position moves on by 64 / 24000
        // and four beats take 1500 passes.
        beat += 64.0 / 24000.0;
        benchmark::DoNotOptimize(l);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}

void AllUnitsActive(benchmark::State& state) {
    auto w = defaults();
    // These units come in by clearing their bypass row. The lines after the loop raise mixes,
    // drives, gains and amounts; volshaper gets both.
    for (int row : {ParamRow::autofilter_bypass, ParamRow::volshaper_bypass, ParamRow::tape_bypass, ParamRow::phaser_bypass,
                    ParamRow::flanger_bypass, ParamRow::disperser_bypass, ParamRow::stutter_bypass})
        w[static_cast<std::size_t>(row)] = 0.0f;
    w[ParamRow::mbsat_mix] = 1.0f;
    w[ParamRow::mbsat_low_drive] = w[ParamRow::mbsat_mid_drive] = w[ParamRow::mbsat_high_drive] = 0.5f;
    w[ParamRow::eq_low_gain] = 3.0f;
    w[ParamRow::volshaper_mix] = 1.0f;
    w[ParamRow::reverb_shimmer_amount] = 0.5f;
    w[ParamRow::reverb_gate] = 0.5f;
    run(state, w, -1);
}

// The effects stage of the default sound.
void DefaultChain(benchmark::State& state) { run(state, defaults(), -1); }

void StutterWithRamp(benchmark::State& state) {
    auto w = defaults();
    w[ParamRow::stutter_bypass] = 0.0f;
    // Benchmark arguments are integers, so the ramp is given in percent: 50 becomes 0.5.
    w[ParamRow::stutter_ramp] = static_cast<float>(state.range(0)) / 100.0f;
    w[ParamRow::stutter_offset] = 0.0f; // a window over the whole bar
    w[ParamRow::stutter_length] = 1.0f;
    run(state, w, 11);
}

} // namespace

BENCHMARK(DefaultChain);
BENCHMARK(AllUnitsActive);
// Without the ramp and with it at one half; the difference between the two is what the ramp costs.
BENCHMARK(StutterWithRamp)->Arg(0)->Arg(50);
