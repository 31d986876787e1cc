#pragma once
// One chunk of the tape, its frames through the stages in order
// (processStages), written once over the SIMD level: each level's file
// (tape_kernels_<level>.cpp) compiles it for its own target and hands it to
// the tape as its chunk kernel. Internal linkage, as the other stage headers.
#include "engine/dsp/effects/tape_direct_stages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace lumo::dsp::tape_stages {
namespace {

// Mix: the ramp's value at each frame of the chunk.
LUMO_TAPE_STAGE void mixesOf(Tape& tape, float* mixes, int frames) {
    if (tape.mix.ramp.moving()) {
        for (int i = 0; i < frames; ++i) mixes[i] = tape.mix.next();
    } else {
        // At rest every next() is the mix it holds: the whole array at once.
        std::fill(mixes, mixes + kChunk, tape.mix.ramp.current);
    }
}

// A still tape (no wow, no flutter) reads every frame the same distance
// behind its write: with D the base delay, the position w - D is exact in
// double precision, its floor is w + floor(-D) and its fraction
// -D - floor(-D) whatever the write index w. The four taps of frames
// i .. i + 3 are then the four runs of four samples from the oldest tap of
// frame i on. Used where D lies within 6 .. n - 8 samples (n the line).
struct StillReads {
    bool inRange;
    std::int32_t offset; // from a frame's write to its oldest tap
    Lanes<4> fraction;

    StillReads(const Tape& tape, bool still)
        : inRange(still && tape.baseDelay > 6.0f && tape.baseDelay < static_cast<float>(tape.lineLength - 8)) {
        const double whole = std::floor(-static_cast<double>(tape.baseDelay));
        offset = inRange ? static_cast<std::int32_t>(whole) - 1 : 0;
        fraction = Lanes<4>(static_cast<float>(-static_cast<double>(tape.baseDelay) - whole));
    }
};

// Read, straight: where no frame of the chunk reads what an earlier frame of
// it writes (the newest tap of its last frame older than its first write)
// and its reads do not wrap, `reads` point into the line, the four-frame
// padding included, and the fractions are the still fraction. Returns
// whether they do; the reads then come before the chunk's writes.
LUMO_TAPE_STAGE bool readStraight(const Tape& tape, const StillReads& still, float* const (&lines)[2],
                                  const float* (&reads)[2][4], float* fractions, int frames, int rounded) {
    if (!still.inRange || -still.offset < frames + 3) return false;
    const std::int32_t n = tape.lineLength;
    std::int32_t k = tape.writeIndex + still.offset;
    if (k < 0) k += n;
    if (k + rounded + 3 > n) return false;
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < 4; ++t) reads[c][t] = lines[c] + k + t;
    for (int j = 0; j < rounded; j += 4) still.fraction.store(fractions + j);
    return true;
}

// The wobble's move of each frame's delay, the wobble moved on by the chunk.
// Without wow and flutter each move is a zero (of either sign: the depths
// times finite values), and the delay is exactly the base; a direct chunk
// reads no delays, and at Wide its loop (directStages) moves the wobble.
template <bool Wide>
LUMO_TAPE_STAGE void wobbleDelays(Tape& tape, bool still, bool direct, float* delays, int frames) {
    if (!still) {
        tape.wobble.steps(delays, frames);
        return;
    }
    if (!(Wide && direct)) tape.wobble.advance(frames);
    if (!direct) std::fill(delays, delays + frames, 0.0f);
}

// Read, gathered: the four taps and the fraction of each frame's read from
// the line, the frame's pre-emphasised input written to the line after its
// read. Four frames at a time where their reads all lie behind the four
// writes (delays above 6 samples and below the line less 8, no wrap of the
// writes or of any read's taps): the reads may then go first.
struct TapGather {
    Tape& tape;
    const std::int32_t n;
    float* const (&lines)[2];
    const float* delays;
    const float (&emphasised)[2][kChunk];
    float (&taps)[2][4][kChunk];
    float* fractions;
    const StillReads& still;
    const __m128 nearest, farthest, base;

    TapGather(Tape& t, float* const (&l)[2], const float* d, const float (&e)[2][kChunk], float (&y)[2][4][kChunk],
              float* f, const StillReads& s)
        : tape(t), n(t.lineLength), lines(l), delays(d), emphasised(e), taps(y), fractions(f), still(s),
          nearest(_mm_set1_ps(6.0f)), farthest(_mm_set1_ps(static_cast<float>(n - 8))),
          base(_mm_set1_ps(t.baseDelay)) {}

    LUMO_TAPE_STAGE void all(int frames) {
        int i = 0;
        for (; i + 4 <= frames; i += 4)
            if (!stillFour(i)) four(i);
        for (; i < frames; ++i) one(i);
    }

    // Frame i alone, any delay.
    LUMO_TAPE_STAGE void one(int i) {
        const float delay = delays[i] + tape.baseDelay;
        const double position = static_cast<double>(tape.writeIndex) - static_cast<double>(delay);
        const double fl = std::floor(position);
        fractions[i] = static_cast<float>(position - fl);
        std::int32_t k = static_cast<std::int32_t>(fl) - 1; // the oldest of the four samples
        if (k < 0) k += n;
        if (static_cast<std::uint32_t>(k) >= static_cast<std::uint32_t>(n)) {
            k %= n;
            if (k < 0) k += n;
        }
        const std::int32_t k1 = k + 1 == n ? 0 : k + 1;
        const std::int32_t k2 = k1 + 1 == n ? 0 : k1 + 1;
        const std::int32_t k3 = k2 + 1 == n ? 0 : k2 + 1;
        for (int c = 0; c < 2; ++c) {
            float* line = lines[c];
            taps[c][0][i] = line[k];
            taps[c][1][i] = line[k1];
            taps[c][2][i] = line[k2];
            taps[c][3][i] = line[k3];
            line[tape.writeIndex] = emphasised[c][i];
        }
        tape.writeIndex = tape.writeIndex + 1 == n ? 0 : tape.writeIndex + 1;
    }

    // Frames i .. i + 3 of a still tape, as four runs of the line; false
    // (nothing done) where the writes or the taps would wrap.
    LUMO_TAPE_STAGE bool stillFour(int i) {
        if (!still.inRange || tape.writeIndex + 4 > n) return false;
        std::int32_t k = tape.writeIndex + still.offset;
        if (k < 0) k += n;
        if (k > n - 7) return false;
        still.fraction.store(fractions + i);
        for (int c = 0; c < 2; ++c) {
            float* line = lines[c];
            for (int t = 0; t < 4; ++t) Lanes<4>::load(line + k + t).store(taps[c][t] + i);
            Lanes<4>::load(emphasised[c] + i).store(line + tape.writeIndex);
        }
        tape.writeIndex = tape.writeIndex + 4 == n ? 0 : tape.writeIndex + 4;
        return true;
    }

    // The floor of two positions as two ints in the low lanes, and their
    // fractions: one's operations, two lanes of doubles at a time.
    static LUMO_TAPE_STAGE __m128i floorOf(__m128d position, __m128d& fraction) {
        const __m128i truncated = _mm_cvttpd_epi32(position);
        const __m128d t = _mm_cvtepi32_pd(truncated);
        const __m128d above = _mm_cmpgt_pd(t, position);
        const __m128d fl = _mm_sub_pd(t, _mm_and_pd(above, _mm_set1_pd(1.0)));
        fraction = _mm_sub_pd(position, fl);
        // Minus one where t was above.
        return _mm_add_epi32(truncated, _mm_shuffle_epi32(_mm_castpd_si128(above), 0x08));
    }

    // Frames i .. i + 3 with their reads first where they may go first, else
    // one by one.
    LUMO_TAPE_STAGE void four(int i) {
        const __m128 delay = _mm_add_ps(_mm_loadu_ps(delays + i), base);
        const bool inRange =
            _mm_movemask_ps(_mm_and_ps(_mm_cmpgt_ps(delay, nearest), _mm_cmplt_ps(delay, farthest))) == 0xF;
        if (!inRange || tape.writeIndex + 4 > n) {
            for (int j = i; j < i + 4; ++j) one(j);
            return;
        }
        const __m128i w = _mm_add_epi32(_mm_set1_epi32(tape.writeIndex), _mm_setr_epi32(0, 1, 2, 3));
        __m128d fractionLow, fractionHigh;
        const __m128i wholeLow = floorOf(_mm_sub_pd(_mm_cvtepi32_pd(w), _mm_cvtps_pd(delay)), fractionLow);
        const __m128i wholeHigh = floorOf(
            _mm_sub_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(w, 0xEE)), _mm_cvtps_pd(_mm_movehl_ps(delay, delay))),
            fractionHigh);
        __m128i k = _mm_sub_epi32(_mm_unpacklo_epi64(wholeLow, wholeHigh), _mm_set1_epi32(1));
        k = _mm_add_epi32(k, _mm_and_si128(_mm_cmplt_epi32(k, _mm_setzero_si128()), _mm_set1_epi32(n)));
        alignas(16) std::int32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), k);
        if (std::max(std::max(at[0], at[1]), std::max(at[2], at[3])) > n - 4) {
            for (int j = i; j < i + 4; ++j) one(j);
            return;
        }
        _mm_store_ps(fractions + i, _mm_movelh_ps(_mm_cvtpd_ps(fractionLow), _mm_cvtpd_ps(fractionHigh)));
        for (int c = 0; c < 2; ++c) {
            float* line = lines[c];
            __m128 r0 = _mm_loadu_ps(line + at[0]);
            __m128 r1 = _mm_loadu_ps(line + at[1]);
            __m128 r2 = _mm_loadu_ps(line + at[2]);
            __m128 r3 = _mm_loadu_ps(line + at[3]);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_store_ps(taps[c][0] + i, r0);
            _mm_store_ps(taps[c][1] + i, r1);
            _mm_store_ps(taps[c][2] + i, r2);
            _mm_store_ps(taps[c][3] + i, r3);
            _mm_storeu_ps(line + tape.writeIndex, _mm_loadu_ps(emphasised[c] + i));
        }
        tape.writeIndex = tape.writeIndex + 4 == n ? 0 : tape.writeIndex + 4;
    }
};

// The gathered lanes past the chunk's end read zeros: the saturation goes
// four frames at a time.
LUMO_TAPE_STAGE void padTaps(float (&taps)[2][4][kChunk], float* fractions, int frames, int rounded) {
    for (int i = frames; i < rounded; ++i) {
        fractions[i] = 0.0f;
        for (auto& channel : taps)
            for (auto& tap : channel) tap[i] = 0.0f;
    }
}

// Pre-emphasis and read, gathered (a chunk that does not read its line
// straight): the lifted input into the line after each frame's read of its
// four taps at its delay, the taps past the chunk's end zeros.
LUMO_TAPE_STAGE void gatherReads(Tape& tape, float* const (&lines)[2], const float* delays, const float* left,
                                const float* right, float (&emphasised)[2][kChunk], float (&taps)[2][4][kChunk],
                                float* fractions, const StillReads& stillReads, int frames, int rounded) {
    preEmphasise(tape, PreEmphasisLanes(tape), left, right, emphasised[0], emphasised[1], 0, frames);
    TapGather(tape, lines, delays, emphasised, taps, fractions, stillReads).all(frames);
    padTaps(taps, fractions, frames, rounded);
}

// Saturate: tanh(read drive + bias) makeUp of each frame's cubic read from
// `reads`, `rounded` frames, four at a time (eight at Wide).
template <bool Wide>
LUMO_TAPE_STAGE void saturate(const Tape& tape, const float* const (&reads)[2][4], const float* fractions,
                              float (&saturated)[2][kChunk], int rounded) {
    for (int c = 0; c < 2; ++c) saturateChannel<Wide ? 8 : 4>(tape, reads[c], fractions, saturated[c], 0, rounded);
}

// Read, straight: the chunk's writes, after its reads.
LUMO_TAPE_STAGE void writeLines(Tape& tape, float* const (&lines)[2], const float (&emphasised)[2][kChunk],
                                int frames) {
    const std::int32_t n = tape.lineLength;
    for (int c = 0; c < 2; ++c) {
        const int first = std::min(frames, n - tape.writeIndex);
        std::copy(emphasised[c], emphasised[c] + first, lines[c] + tape.writeIndex);
        std::copy(emphasised[c] + first, emphasised[c] + frames, lines[c]);
    }
    tape.writeIndex = tape.writeIndex + frames >= n ? tape.writeIndex + frames - n : tape.writeIndex + frames;
}

// Tone, then mix: the low-pass below a tone of 0.5, the shelf above it,
// neither at 0.5 (eight frames at a time at Wide).
template <bool Wide>
LUMO_TAPE_STAGE void toneThenMix(Tape& tape, const float* deEmphasised, const float* mixes, float* left,
                                 float* right, int frames) {
    if (tape.tone < 0.5f) {
        toneAndMix<-1>(tape, deEmphasised, mixes, left, right, 0, frames);
    } else if (tape.tone > 0.5f) {
        toneAndMix<1>(tape, deEmphasised, mixes, left, right, 0, frames);
    } else {
        int mixed = 0;
        if constexpr (Wide) mixed = mixLanes<8>(deEmphasised, mixes, left, right, 0, frames);
        toneAndMix<0>(tape, deEmphasised, mixes, left, right, mixed, frames);
    }
}

// One chunk (at most kChunk frames) in place, its frames through the stages
// in this order:
//   pre-emphasis  the lift of the highs, into the line;
//   read          the cubic read from the line at the wobbling delay;
//   saturate      tanh of the read times the drive, plus the bias, made up;
//   DC block and de-emphasis, one register a frame apart;
//   tone and mix  the low-pass or shelf, then the dry sound towards it.
// Each stage is a loop over the chunk that the compiler keeps tight; every
// frame sees the operations of the one-frame chain in the same order, so
// the same floats at every width. A still tape whose reads lie behind the
// chunk's writes (direct) reads straight from the line and runs its
// pre-emphasis beside the blocker, its writes after.
// Level: the SIMD level the chunk is compiled for. Above SSE2 (Wide), a
// stage takes eight frames at a time where it can, and a direct chunk runs
// its loop compiled for AVX2, or at AVX-512 for AVX-512.
// WithEq (Wide only): the chunk's input goes through the equaliser first.
template <SimdLevel Level, bool WithEq = false>
LUMO_TAPE_STAGE void processStages(Tape& tape, float* left, float* right, int frames,
                                   [[maybe_unused]] Eq3* eq = nullptr) {
    constexpr bool Wide = Level != SimdLevel::Sse2;
    float* const lines[2] = {tape.lineLeft.data(), tape.lineRight.data()};
    const int rounded = (frames + 3) & ~3;
    const bool still = tape.wobble.wowDepth == 0.0f && tape.wobble.flutterDepth == 0.0f;
    float mixes[kChunk];
    mixesOf(tape, mixes, frames);

    alignas(32) float fractions[kChunk];
    alignas(32) float taps[2][4][kChunk];
    // Where the saturation reads the taps: the gathered ones, or runs of the line.
    const float* reads[2][4] = {{taps[0][0], taps[0][1], taps[0][2], taps[0][3]},
                                {taps[1][0], taps[1][1], taps[1][2], taps[1][3]}};
    const StillReads stillReads(tape, still);
    const bool direct = readStraight(tape, stillReads, lines, reads, fractions, frames, rounded);
    // Only a direct chunk takes the equaliser's steps in its own loop.
    if constexpr (WithEq) {
        if (!direct) eq->process(left, right, frames);
    }

    float delays[kChunk];
    wobbleDelays<Wide>(tape, still, direct, delays, frames);
    float emphasised[2][kChunk];
    if (!direct) gatherReads(tape, lines, delays, left, right, emphasised, taps, fractions, stillReads, frames, rounded);

    alignas(32) float saturated[2][kChunk];
    // A direct chunk at Wide saturates in directStages.
    if (!(Wide && direct)) saturate<Wide>(tape, reads, fractions, saturated, rounded);

    alignas(16) float deEmphasised[2 * kChunk];
    BlockAndDeEmphasisLanes blocker;
    int blocked = 1;
    if (!direct) {
        blocker = BlockAndDeEmphasisLanes(tape, pairOf(saturated[0][0], saturated[1][0]));
    } else if constexpr (Level == SimdLevel::Avx512) {
        blocked = directStagesAvx512<WithEq>(tape, eq, reads, fractions, left, right, emphasised[0], emphasised[1],
                                             saturated[0], saturated[1], deEmphasised, blocker, frames, rounded);
    } else if constexpr (Wide) {
        blocked = directStagesWide<WithEq>(tape, eq, reads, fractions, left, right, emphasised[0], emphasised[1],
                                           saturated[0], saturated[1], deEmphasised, blocker, frames, rounded);
    } else {
        blocked = directStagesNarrow(tape, left, right, emphasised, saturated, deEmphasised, blocker, frames);
    }
    if (direct) writeLines(tape, lines, emphasised, frames);
    blockAndDeEmphasise(tape, blocker, saturated[0], saturated[1], deEmphasised, blocked, frames);
    toneThenMix<Wide>(tape, deEmphasised, mixes, left, right, frames);
}

} // namespace
} // namespace lumo::dsp::tape_stages
