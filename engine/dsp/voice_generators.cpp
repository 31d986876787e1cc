// The voice's generators besides the wavetable and SuperSaw oscillators:
// Karplus-Strong strings, modal banks and granular engines (oscillator modes 2,
// 3 and 4), the sub oscillator, the noise with its pick attack, and the texture
// grain cloud. The oscillator-mode work fills these bodies and adds the state
// they need to Voice (strings, modal banks, grain engines with their wavetable
// renderings, the texture's grain engine and ring); until then the modes and
// stages are silent and their state stands still.
//
// What each seam is called for (see voice.cpp):
//  - prepareGenerators: from prepare, after the rate is set (strings sized for
//    28 Hz, modal banks, 64 idle grains per engine, grain sources of 16384
//    samples marked dirty, the texture ring of 0.4 s and its grain engine);
//  - resetGenerators: from reset (grains idle, spawn phases 0, sources dirty,
//    texture ring zeroed);
//  - resetAllGenerators: from resetAll (strings and modal banks cleared);
//  - startGenerators: from noteOn (texture ring zeroed, grains idle, sources
//    dirty); the voice has already drawn grainRandom, textureRandom,
//    exciteRandom and noiseRandom;
//  - renderGeneratorMode: modes 2..4 of renderOscillator, adding the mono
//    (string, modal) or stereo (granular) result with gainL and gainR into
//    outLeft/outRight; noteStart tells a string or modal bank to excite;
//  - renderSub, renderNoise, renderTexture: from render (voice.cpp).
#include "engine/dsp/voice.h"

namespace lumo::dsp {

void Voice::prepareGenerators() {}

void Voice::resetGenerators() {
    for (bool& dirty : grainSourceDirty) dirty = true;
}

void Voice::resetAllGenerators() {}

void Voice::startGenerators() {
    for (bool& dirty : grainSourceDirty) dirty = true;
}

void Voice::renderGeneratorMode(int, int, const Wavetable*, std::int32_t, const ParamSlot*, float, float, float) {}

void Voice::renderSub(std::int32_t, const ParamSlot*, float) {}

void Voice::renderNoise(std::int32_t, const ParamSlot*) {}

void Voice::renderTexture(std::int32_t, const ParamSlot*) {}

} // namespace lumo::dsp
