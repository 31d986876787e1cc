/*
 * Mixes a cloud of short grains, cut from a ring of the voice's recent mono signal, back into the
 * voice. Each block is recorded first and the grains are read afterwards, so the ring holds the
 * incoming signal without this block's cloud. The settings are then turned into ring fractions for
 * the grain engine, which renders into scratch buffers. prepare must run before process, which
 * does nothing while the ring or scratch buffers are empty.
 */
#include "engine/dsp/voice/texture.h"

#include "engine/dsp/common/clamp_finite.h"
#include "engine/dsp/common/module_buffers.h"

#include <algorithm>
#include <cmath>

namespace lumo::dsp {

void Texture::prepare(double sampleRate, int maxBlock) {
    engine.prepare(sampleRate);
    const double rate = engine.rate;  // validated
    ringLength = static_cast<std::size_t>(std::floor(rate * 0.4));
    sizeModuleBuffer(textureRing, ringLength, buffersHeld);
    textureWrite = 0;
    const auto block = static_cast<std::size_t>(std::max(maxBlock, 0));
    outLeft.assign(block, 0.0f);
    outRight.assign(block, 0.0f);
}

// The random state is left alone, so the grains after a reset continue its sequence.
void Texture::reset() {
    std::fill(textureRing.begin(), textureRing.end(), 0.0f);
    textureWrite = 0;
    engine.clear();
}

void Texture::process(float* mainLeft, float* mainRight, int n, const TextureSettings& s) {
    const int L = static_cast<int>(textureRing.size());
    if (n <= 0 || L < 4 || n > static_cast<int>(outLeft.size())) return;

    // 1. Record the block, wrapping (in stretches up to the ring's end).
    const int w0 = static_cast<int>(textureWrite % static_cast<std::uint32_t>(L));
    int w = w0;
    float* ring = textureRing.data();
    for (int i0 = 0; i0 < n;) {
        // A block that reaches the ring's end is split: with L = 19200, w = 19000 and n = 512, 200
        // samples go in, then 312 from index 0.
        const int len = std::min(n - i0, L - w);
        float* to = ring + w;
        const float* l = mainLeft + i0;
        const float* r = mainRight + i0;
        for (int i = 0; i < len; ++i) to[i] = (l[i] + r[i]) * 0.5f;
        w += len;
        if (w == L) w = 0;
        i0 += len;
    }
    textureWrite = static_cast<std::uint32_t>(w);

    // 2. Grains only when on and audible.
    const float amount = clampFinite(s.amount, 0.0f, 1.0f);
    if (s.bypass > 0.5f || !(amount > 0.0f)) return;

    const double rate = engine.rate;
    const float size = clampFinite(s.size, 10.0f, 300.0f);
    const float density = clampFinite(s.density, 1.0f, 100.0f);
    const float scatter = clampFinite(s.scatter, 0.0f, 1.0f);

    // 3. Delay behind the write position: at least 5 ms, and leaving room for
    // the block plus the read's four-point neighbourhood.
    const int guard = n + 8;
    const int minDelay = static_cast<int>(0.005 * rate);
    const int maxDelay = std::max(minDelay, L - guard);
    const int delay = std::clamp(
        static_cast<int>(clampFinite(s.delay, 0.0f, 400.0f) * 0.001 * rate), minDelay, maxDelay);
    // At 48 kHz with n = 512 and an 80 ms delay: 19200 - 3840 - 520 = 14840.
    int span = L - delay - guard;
    if (span < 1) span = 0;
    // fmod leaves a value already within one length as it is: the usual case
    // costs no call.
    const double behind = w0 - delay - span * static_cast<double>(scatter) * 0.5;
    double centre = std::fabs(behind) < L ? behind : std::fmod(behind, L);
    if (centre < 0.0) centre += L;

    GrainSettings g;
    g.density = density;
    g.size = size;
    g.position = static_cast<float>(centre / L);
    g.spray = scatter;
    g.pitchJitter = 15.0f * scatter;
    g.reverse = 0.0f;
    g.sprayScale = static_cast<float>(static_cast<double>(span) / (2.0 * L));
    engine.render(outLeft.data(), outRight.data(), n, ring, ring, L, rate, kGrainSourcePitch, g,
                  textureRandom);

    for (int i = 0; i < n; ++i) {
        mainLeft[i] += amount * outLeft[i];
        mainRight[i] += amount * outRight[i];
    }
}

} // namespace lumo::dsp
