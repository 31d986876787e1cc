#pragma once
// The chorus's reads over the lane type (lanes.h), written once for every
// width: readLanes<W> reads a ring (see Chorus::lineLeft) at W delays behind
// W successive positions, each lane as the one-value read (W = 1) does, so
// every width gives the same bits (the moves of lanes come from
// lane_groups.h).
//
// Like everything in lanes.h these are always inlined and carry no
// instruction set of their own: they become SSE2, AVX2 or AVX-512 code in
// whichever function they are inlined into.
#include "engine/dsp/common/interpolate.h"
#include "engine/dsp/common/lane_groups.h"
#include "engine/dsp/common/lanes.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace lumo::dsp::chorus_lanes {

template <int W>
LUMO_LANES_INLINE float firstLane(const Lanes<W>& x) {
    if constexpr (W == 1)
        return x.v;
    else
        return x.v[0];
}

template <int W>
LUMO_LANES_INLINE std::int32_t firstInt(const IntLanes<W>& n) {
    if constexpr (W == 1)
        return n.v;
    else
        return n.v[0];
}

// Four reads, each with its own whole part: each read's four taps one load
// from its oldest tap on, transposed into the four places of the read.
LUMO_LANES_INLINE Lanes<4> readGathered(const float* ring, const std::int32_t* written, const IntLanes<4>& whole,
                                        const Lanes<4>& t) {
    Lanes<4> r[4];
    for (int k = 0; k < 4; ++k) r[k] = Lanes<4>::load(ring + (written[k] - whole.v[k] - 2));
    transposeFours(r); // now r[0] holds every lane's oldest tap, r[3] its newest
    return cubicInterpolate(r[3], r[2], r[1], r[0], t);
}

// W successive Catmull-Rom reads of a ring: lane k at delay d[k] (2 .. n - 2)
// behind written[k], the index just written; t = 0 is the sample trunc(d)
// behind it, t = 1 the one before. The positions are successive (the later
// ones may have wrapped; the ring's copies hold the same taps), so delays
// with one whole part read taps that lie side by side, counted from
// written[0]: four W-lane loads. Where some lanes' whole part is one more
// (one less) than the first lane's, as where a sweep crosses a sample, their
// taps lie one place earlier (later): the next older (newer) tap's load,
// blended in. Otherwise the two halves apart, down to four reads gathered.
// Each lane's taps and fraction are the one-value read's, and so its bits.
// The loads reach at most one sample before the first read's oldest tap and
// W + 1 past its newest: the ring's start must lie once more after it.
template <int W>
LUMO_LANES_INLINE Lanes<W> readLanes(const float* ring, const std::int32_t* written, const Lanes<W>& d) {
    using L = Lanes<W>;
    // The delays are clamped to the line: inside the integers.
    const IntLanes<W> wholes = truncateInRange<W>(d);
    const L whole = toFloats<W>(wholes);
    const L t = d - whole;
    // The first lane's whole part as an integer straight from the integers:
    // the loads wait on it.
    const float* from = ring + (written[0] - firstInt(wholes) - 2);
    if constexpr (W == 1) {
        return cubicInterpolate(L::load(from + 3), L::load(from + 2), L::load(from + 1), L::load(from), t);
    } else {
        constexpr std::uint32_t all = (1u << W) - 1u;
        const L first(firstLane(whole));
        const std::uint32_t same = sameBitsMask(whole, first);
        if (same == all)
            return cubicInterpolate(L::load(from + 3), L::load(from + 2), L::load(from + 1), L::load(from), t);
        if ((same | sameBitsMask(whole, first + 1.0f)) == all) {
            const auto older = lessThan(first, whole);
            const L y0 = L::load(from), y1 = L::load(from + 1), y2 = L::load(from + 2);
            return cubicInterpolate(select(older, y2, L::load(from + 3)), select(older, y1, y2), select(older, y0, y1),
                                    select(older, L::load(from - 1), y0), t);
        }
        if ((same | sameBitsMask(whole, first - 1.0f)) == all) {
            const auto newer = lessThan(whole, first);
            const L y1 = L::load(from + 1), y2 = L::load(from + 2), y3 = L::load(from + 3);
            return cubicInterpolate(select(newer, L::load(from + 4), y3), select(newer, y3, y2), select(newer, y2, y1),
                                    select(newer, y1, L::load(from)), t);
        }
        if constexpr (W == 4) {
            return readGathered(ring, written, wholes, t);
        } else {
            return joinLanes(readLanes<W / 2>(ring, written, lowHalf(d)),
                             readLanes<W / 2>(ring, written + W / 2, highHalf(d)));
        }
    }
}

} // namespace lumo::dsp::chorus_lanes

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
