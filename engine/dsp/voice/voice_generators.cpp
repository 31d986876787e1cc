// The voice's generators besides the wavetable and SuperSaw oscillators:
// Karplus-Strong strings, modal banks and granular engines (oscillator modes 2,
// 3 and 4), the sub oscillator, the noise with its pick attack, and the texture
// grain cloud. The units live in their own files; this file gives them the
// voice's rows, buffers and random states.
//
// Where each step is called from (see voice.cpp):
//  - prepareGenerators: from prepare, after the rate is set (strings sized for
//    28 Hz, with the engine's shared burst scratch when given, modal banks, 64
//    idle grains per engine, the texture ring of 0.4 s, its block buffers and
//    its grain engine); a voice whose generators are not the engine's makes
//    its own the first time;
//  - resetGenerators: from reset (grains idle, texture ring zeroed);
//  - resetAllGenerators: from resetAll (noise, sub, pick, strings and modal
//    banks back to their construction values);
//  - startGenerators: from noteOn, after the voice has drawn grainRandom,
//    exciteRandom, the texture's and the noise's random states (texture ring
//    zeroed, grains idle, noise filters cleared, pick burst started);
//  - renderGeneratorMode: modes 2..4 of renderOscillator; noteStart tells a
//    string or modal bank to excite;
//  - renderSub, renderNoise, renderTexture: from render (voice.cpp).
// Granular oscillators read the engine's wavetable renderings (grainSources),
// built off the audio thread when a table is installed, never per note.
// Everything but prepareGenerators runs on the audio thread and allocates
// nothing.
#include "engine/dsp/voice/voice.h"
#include "engine/dsp/voice/zero_fill.h"
#include "engine/dsp/voice/voice_source_settings.h"

#include <algorithm>
#include <memory>

namespace lumo::dsp {

void Voice::prepareGenerators() {
    for (KarplusStrong& s : strings) s.prepare(sampleRate, stringBurst);
    if (generatorsFromEngine) {
        ownGenerators_.reset();
    } else if (generators == nullptr) {
        ownGenerators_ = std::make_unique<VoiceGenerators>();
        generators = ownGenerators_.get();
    }
    attachGenerators(generators);
    texture.prepare(sampleRate, maxBlock);
}

void Voice::attachGenerators(VoiceGenerators* engineGenerators) {
    generators = engineGenerators;
    if (generators == nullptr) return;
    for (ModalBank& m : generators->modal) m.prepare(sampleRate);
    for (GrainEngine& g : generators->grains) {
        g.prepare(sampleRate);
        g.setSimdLevel(simd_);
    }
}

void Voice::resetGenerators() {
    if (generators != nullptr)
        for (GrainEngine& g : generators->grains) g.clear();
    texture.reset();
}

void Voice::resetAllGenerators() {
    noise = NoiseState{};
    pick = PickNoise{};
    subPhase = 0.0f;
    for (KarplusStrong& s : strings) s.reset();
    if (generators != nullptr)
        for (ModalBank& m : generators->modal) m.reset();
}

void Voice::startGenerators() {
    noise.low = noise.band = 0.0f;
    subPhase = 0.0f;
    texture.reset();
    pick.start(sampleRate);
    if (generators != nullptr)
        for (GrainEngine& g : generators->grains) g.clear();
}

void Voice::renderGeneratorMode(int o, int mode, std::int32_t n, const ParamSlot* values, float fOsc, float gainL,
                                float gainR) {
    const auto working = [values](int row) { return values[row].working; };
    float* y = oscLeft.data();
    if (mode != 2 && generators == nullptr) {
        // The engine holds no modal banks or grain engines: played as off.
        if (missedBuffers != nullptr) *missedBuffers |= kGeneratorBuffers;
        return;
    }
    if (mode == 2 || mode == 3) {
        if (mode == 2) {
            const KarplusStrongSettings s = readKarplusStrongSettings(o, working);
            if (strings[o].line.empty() && missedBuffers != nullptr) *missedBuffers |= kStringBuffers;
            if (noteStart) strings[o].excite(exciteRandom, fOsc, velocity, s);
            strings[o].render(y, n, s);
        } else {
            const ModalSettings s = readModalSettings(o, working);
            ModalBank& bank = generators->modal[o];
            if (noteStart) bank.excite(exciteRandom, fOsc, velocity, s);
            // An inactive bank leaves the buffer as it is.
            zeroFloats(y, n);
            bank.render(y, n, s);
        }
        // Mono: the same signal on both sides before the pan.
        for (std::int32_t i = 0; i < n; ++i) {
            outLeft[i] += gainL * y[i];
            outRight[i] += gainR * y[i];
        }
        return;
    }
    // Granular: osc 1 and osc 3 read the first wavetable's rendering, osc 2 the
    // second's.
    // A voice without the engine's renderings plays no wavetable grains.
    static const WavetableGrainSource none;
    const WavetableGrainSource& rendering = grainSources != nullptr ? grainSources[o == 1 ? 1 : 0] : none;
    const GrainSourceView src = chooseGrainSource(readGrainSourceChoice(o, working), samples[o], rendering);
    generators->grains[o].render(oscLeft.data(), oscRight.data(), n, src.left, src.right, src.length, src.rate, fOsc,
                     readGrainSettings(o, working), grainRandom, src.coefficients);
    addPanned(gainL, gainR, n, nullptr);
}

void Voice::renderSub(std::int32_t n, const ParamSlot* values, float f) {
    lumo::dsp::renderSub(subPhase, subPitch, outLeft, outRight, n,
                         readSubSettings([values](int row) { return values[row].working; }), f, sampleRate,
                         kernels_->addSubSines);
}

void Voice::renderNoise(std::int32_t n, const ParamSlot* values) {
    lumo::dsp::renderNoise(noise, pick, outLeft, outRight, oscLeft.data(), n,
                           readNoiseSettings([values](int row) { return values[row].working; }), sampleRate);
}

void Voice::renderTexture(std::int32_t n, const ParamSlot* values) {
    processTexture(n, readTextureSettings([values](int row) { return values[row].working; }));
}

void Voice::processTexture(std::int32_t n, const TextureSettings& settings) {
    if (texture.textureRing.empty() && !(settings.bypass > 0.5f) && settings.amount > 0.0f && missedBuffers != nullptr)
        *missedBuffers |= kTextureBuffers;
    texture.process(mainLeft.data(), mainRight.data(), n, settings);
}

} // namespace lumo::dsp
