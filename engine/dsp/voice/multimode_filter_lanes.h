#pragma once
// The multimode filters side by side: their buffers transposed into lanes and
// back, and the state-variable chains of one or two pairs
// (multimode_filter_chain.cpp) that the side-by-side runs call.
// Audio thread; nothing allocates.
#include "engine/dsp/voice/multimode_filter_steps.h"

#include "engine/dsp/common/avx2.h"
#include "engine/dsp/common/lane_groups.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/sse2.h"

#include <algorithm>
#include <cstdint>

namespace lumo::dsp::multimode_detail {

// The side-by-side kernels transpose their buffers in chunks of
// laneChunk<NV> samples into lane-interleaved scratch (sample i of lane c at
// i L + c), so that a recurrence reads and writes one vector per four lanes
// and sample. Lanes whose buffer is `silence` (laneChunk<NV> zeros) read
// silence and are never written back. The scratch holds kLaneScratch floats
// at every width (64 samples of four lanes, 16 of sixteen), so that no
// kernel's frame reaches the 4 KB past which Windows builds probe the stack
// page by page on every call; the chunks change no arithmetic. The kernels
// stay out of line, so that those of the three widths never share a frame.
constexpr int kLaneScratch = 256;
template <int NV>
constexpr int laneChunk = kLaneScratch / (4 * NV);

// Samples start .. start + m of one pair of buffers (a voice's two sides)
// into lanes 0 and 1 of four, lanes 2 and 3 silent.
__attribute__((always_inline)) inline void gatherPair(const float* a, const float* b, int m, float* lanes) {
    using L = Lanes<4>;
    const int whole = m & ~3;
    const L zero(0.0f);
    for (int i = 0; i < whole; i += 4) {
        const L va = L::load(a + i);
        const L vb = L::load(b + i);
        const L lo = pickInFours<0, 4, 1, 5>(va, vb);  // a0 b0 a1 b1
        const L hi = pickInFours<2, 6, 3, 7>(va, vb);  // a2 b2 a3 b3
        pickInFours<0, 1, 4, 5>(lo, zero).store(lanes + (i + 0) * 4);
        pickInFours<2, 3, 6, 7>(lo, zero).store(lanes + (i + 1) * 4);
        pickInFours<0, 1, 4, 5>(hi, zero).store(lanes + (i + 2) * 4);
        pickInFours<2, 3, 6, 7>(hi, zero).store(lanes + (i + 3) * 4);
    }
    for (int i = whole; i < m; ++i) L(L::Float{a[i], b[i], 0.0f, 0.0f}).store(lanes + i * 4);
}

// Samples start .. start + m of the buffers of 4 NV lanes into `lanes`.
template <int NV>
__attribute__((always_inline)) inline void gatherLanes(float* const* buf, const float* silence, int start, int m,
                                                       float* lanes) {
    using L = Lanes<4>;
    constexpr int kLanes = 4 * NV;
    const int whole = m & ~3;
    if (NV == 1 && buf[0] != silence && buf[1] != silence && buf[2] == silence && buf[3] == silence) {
        gatherPair(buf[0] + start, buf[1] + start, m, lanes);
        return;
    }
    for (int v = 0; v < NV; ++v) {
        float* const* b = buf + 4 * v;
        const float* from[4];
        for (int c = 0; c < 4; ++c) from[c] = b[c] + (b[c] == silence ? 0 : start);
        // Four samples of four lanes at a time.
        for (int i = 0; i < whole; i += 4) {
            L rows[4] = {L::load(from[0] + i), L::load(from[1] + i), L::load(from[2] + i), L::load(from[3] + i)};
            transposeFours(rows);
            for (int r = 0; r < 4; ++r) rows[r].store(lanes + (i + r) * kLanes + 4 * v);
        }
        for (int i = whole; i < m; ++i)
            for (int c = 0; c < 4; ++c) lanes[i * kLanes + 4 * v + c] = from[c][i];
    }
}

// Lanes 0 and 1 of four back into one pair of buffers.
__attribute__((always_inline)) inline void scatterPair(float* a, float* b, int m, const float* lanes) {
    using L = Lanes<4>;
    const int whole = m & ~3;
    for (int i = 0; i < whole; i += 4) {
        const L r01 = pickInFours<0, 4, 1, 5>(L::load(lanes + (i + 0) * 4), L::load(lanes + (i + 1) * 4));
        const L r23 = pickInFours<0, 4, 1, 5>(L::load(lanes + (i + 2) * 4), L::load(lanes + (i + 3) * 4));
        pickInFours<0, 1, 4, 5>(r01, r23).store(a + i);  // a0 a1 a2 a3
        pickInFours<2, 3, 6, 7>(r01, r23).store(b + i);  // b0 b1 b2 b3
    }
    for (int i = whole; i < m; ++i) {
        a[i] = lanes[i * 4];
        b[i] = lanes[i * 4 + 1];
    }
}

// The first `used` lanes of `lanes` back into their buffers at start.
template <int NV>
__attribute__((always_inline)) inline void scatterLanes(float* const* buf, int used, int start, int m,
                                                        const float* lanes) {
    using L = Lanes<4>;
    constexpr int kLanes = 4 * NV;
    const int whole = m & ~3;
    if (NV == 1 && used == 2) {
        scatterPair(buf[0] + start, buf[1] + start, m, lanes);
        return;
    }
    for (int v = 0; v < NV; ++v) {
        float* const* b = buf + 4 * v;
        const int c0 = 4 * v;
        for (int i = 0; i < whole; i += 4) {
            L rows[4];
            for (int r = 0; r < 4; ++r) rows[r] = L::load(lanes + (i + r) * kLanes + c0);
            transposeFours(rows);
            for (int c = 0; c < 4; ++c)
                if (c0 + c < used) rows[c].store(b[c] + start + i);
        }
        for (int i = whole; i < m; ++i)
            for (int c = 0; c < 4; ++c)
                if (c0 + c < used) b[c][start + i] = lanes[i * kLanes + c0 + c];
    }
}

// Runs `perRow(row)` for every sample of n, row pointing at that sample's
// 4 NV lanes, with the buffers transposed in and out chunk by chunk.
template <int NV, class PerRow>
inline void forEachLaneRow(float* const* buf, const float* silence, int used, int n, PerRow&& perRow) {
    alignas(16) float lanes[laneChunk<NV> * 4 * NV];
    for (int start = 0; start < n; start += laneChunk<NV>) {
        const int m = std::min(laneChunk<NV>, n - start);
        gatherLanes<NV>(buf, silence, start, m, lanes);
        for (int i = 0; i < m; ++i) perRow(lanes + i * 4 * NV);
        scatterLanes<NV>(buf, used, start, m, lanes);
    }
}

// The state-variable chain of one pair of type `type` (filt[0], filt[1], a
// voice's two sides, linear, no drive) on its two buffers, and where
// beforeHp12 a high-pass pair (filt[2], filt[3]) after it in series, in one
// pass, at the first filter's level (multimode_filter_chain.cpp).
void runSvfChain(std::uint32_t type, bool beforeHp12, MultimodeFilter* const* filt, float* const* buffers,
                 const LaneBlock* blocks, int n);

using ChainRun = void (*)(MultimodeFilter* const* filt, float* const* buffers, const LaneBlock* blocks, int n);

} // namespace lumo::dsp::multimode_detail

namespace lumo::dsp {

// A filter's side-by-side forms at its SIMD level, chosen when it is given
// the level: the chains by type (Lp12 .. Notch), of a lone pair and of a pair
// followed by a high-pass pair (multimode_filter_chain.cpp), and whether
// groups of more than four sides step on eight-lane vectors (AVX2 and above,
// multimode_filter_pairs.cpp).
struct FilterKernels {
    multimode_detail::ChainRun alone[6];
    multimode_detail::ChainRun beforeHp12[6];
    bool eightLaneGroups;
};

} // namespace lumo::dsp
