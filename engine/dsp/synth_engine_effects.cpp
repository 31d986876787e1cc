// The effect chain's place in the engine. The twelve effect units (auto-filter,
// chorus, multiband saturator, delay, reverb, EQ, volume shaper, tape, phaser,
// flanger, disperser, stutter), their per-slot dispatch and their order come
// from the effect-chain work, which replaces the bodies below:
//  - prepareEffects: prepare every unit for sampleRate, in slot order;
//  - resetEffects: clear every unit's running state;
//  - reseedEffects: the tape's drift generator (raw word, two states, drift 0,
//    a new segment) and the stutter's seed (last decided slice -1);
//  - runEffectChain: the slot order from fx_chain_order and the six insert
//    positions (working values rounded half away from zero), then
//    processEffectSlot for each of the twelve slots in that order;
//  - volumeShapeTable: the volume shaper's 256-entry gain shape;
//  - volumeShaperPhase: the editor's view of the volume shaper's cycle
//    position (its cyclePhase).
// Until then the chain passes the voices' mix through unchanged.
#include "engine/dsp/synth_engine.h"

namespace lumo::dsp {

void SynthEngine::prepareEffects() {}

void SynthEngine::resetEffects() {}

void SynthEngine::reseedEffects(const DerivedStreams&) {}

void SynthEngine::runEffectChain(float*, float*, std::int32_t) {}

float* SynthEngine::volumeShapeTable() { return pendingVolumeShape_; }

float SynthEngine::volumeShaperPhase() const { return 0.0f; }

} // namespace lumo::dsp
