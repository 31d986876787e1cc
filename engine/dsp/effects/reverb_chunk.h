#pragma once
// The reverb without shimmer over chunks of frames, in passes: the pre-delay,
// the four combs side by side, each allpass over the chunk, then the gate and
// the mix. No comb or allpass feeds back within a chunk except through its
// own line position, which is read before it is written, so every value is
// the per-sample loop's (Reverb::process with shimmer), bit for bit.
//
// The passes are one source (reverb_chunk_passes.h) compiled per width:
// four lanes (SSE2, reverb_chunk_sse2.cpp) and eight (AVX2,
// reverb_chunk_avx2.cpp), each frame's operations in the same order, so both
// give the same floats.
#include "engine/dsp/common/denormal.h"
#include "engine/dsp/effects/reverb.h"

#include <cstdint>

namespace lumo::dsp::reverb_chunk {

// The gate's followers one sample on, keyed to the dry input's level: the
// envelope, then the gain, which opens while the envelope is above 0.003 and
// closes below. [audio-thread]
inline void followGate(Reverb& r, float level) {
    r.envelope += (level - r.envelope) * (level > r.envelope ? r.attackCoefficient : r.releaseCoefficient);
    r.envelope = flushTiny(r.envelope);
    const float target = r.envelope > 0.003f ? 1.0f : 0.0f;
    r.gateGain += (target - r.gateGain) * (target > r.gateGain ? r.openCoefficient : r.closeCoefficient);
    r.gateGain = flushTiny(r.gateGain);
}

// The most frames one chunk takes.
inline constexpr int kChunk = 64;

// The combs' positions and states at the start of a chunk.
struct CombStart {
    std::int32_t indices[4];
    float damping[4];
    float lowCut[4];
};

CombStart saveCombs(const Reverb& r);

// Puts back what an unflushed run over m frames from s changed: the states,
// the positions, and the values read, newest first (a comb shorter than the
// chunk reads some positions twice; the first value read is the one kept).
void restoreCombs(Reverb& r, const CombStart& s, int m, const float (*read)[kChunk]);

// One chunk of m (1 .. kChunk) frames in place on both channels, at loop
// gain fb and shimmer send `send`, on four lanes. [audio-thread]
void runWithoutShimmerSse2(Reverb& r, float* left, float* right, int m, float fb, float send);
// The same on eight lanes; only for a processor with AVX2. [audio-thread]
void runWithoutShimmerAvx2(Reverb& r, float* left, float* right, int m, float fb, float send);

} // namespace lumo::dsp::reverb_chunk
