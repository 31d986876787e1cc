#pragma once
// The chorus's reads over the lane type (lanes.h), written once for every
// width: readLanes<W> reads a ring (see Chorus::lineLeft) at W delays behind
// W successive positions, each lane as the one-value read (W = 1) does, so
// every width gives the same bits. With them the few moves of lanes the
// chorus needs: halves and joins, and a 4 x 4 transposition within each
// group of four lanes.
//
// Like everything in lanes.h these are always inlined and carry no
// instruction set of their own: they become SSE2, AVX2 or AVX-512 code in
// whichever function they are inlined into.
#include "engine/dsp/common/interpolate.h"
#include "engine/dsp/common/lanes.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace lumo::dsp::chorus_lanes {

// W 32-bit integers side by side: the lanes' whole parts. A stand-in for
// integer lanes of lanes.h: truncateToInt and toFloatLanes are the only
// operations on it.
template <int W>
struct IntLanes {
    typedef std::int32_t Vector __attribute__((vector_size(4 * W)));
    Vector v;
};
template <>
struct IntLanes<1> {
    std::int32_t v;
};

// Each lane truncated toward zero to an integer (the lanes lie within the
// integers' range), and each integer exactly as a float: the one conversion
// instruction at every width (at eight and sixteen lanes with GCC builtins,
// checked where they are expanded, as lanes.h's min and max).
template <int W>
LUMO_LANES_INLINE IntLanes<W> truncateToInt(const Lanes<W>& d) {
    if constexpr (W == 1) {
        return {static_cast<std::int32_t>(d.v)};
    } else {
        using V = typename IntLanes<W>::Vector;
        if constexpr (W == 4) return {(V)_mm_cvttps_epi32(d.v)};
#if defined(__GNUC__) && !defined(__clang__)
        else if constexpr (W == 8) return {(V)__builtin_ia32_cvttps2dq256((__v8sf)d.v)};
        else return {(V)__builtin_ia32_cvttps2dq512_mask((__v16sf)d.v, __v16si{}, 0xFFFF, _MM_FROUND_CUR_DIRECTION)};
#else
        else return {__builtin_convertvector(d.v, V)};
#endif
    }
}

template <int W>
LUMO_LANES_INLINE Lanes<W> toFloatLanes(const IntLanes<W>& n) {
    if constexpr (W == 1) {
        return Lanes<1>(static_cast<float>(n.v));
    } else {
        using F = typename Lanes<W>::Float;
        if constexpr (W == 4) return Lanes<4>(_mm_cvtepi32_ps((__m128i)n.v));
#if defined(__GNUC__) && !defined(__clang__)
        else if constexpr (W == 8) return Lanes<8>((F)__builtin_ia32_cvtdq2ps256((__v8si)n.v));
        else return Lanes<16>((F)__builtin_ia32_cvtdq2ps512_mask((__v16si)n.v, __v16sf{}, 0xFFFF,
                                                                   _MM_FROUND_CUR_DIRECTION));
#else
        else return Lanes<W>(__builtin_convertvector(n.v, F));
#endif
    }
}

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

namespace detail {

template <int W, std::size_t... I>
LUMO_LANES_INLINE Lanes<2 * W> joined(const Lanes<W>& low, const Lanes<W>& high, std::index_sequence<I...>) {
    return Lanes<2 * W>((typename Lanes<2 * W>::Float)__builtin_shufflevector(low.v, high.v, static_cast<int>(I)...));
}

template <int From, int W, std::size_t... I>
LUMO_LANES_INLINE Lanes<W / 2> half(const Lanes<W>& x, std::index_sequence<I...>) {
    return Lanes<W / 2>((typename Lanes<W / 2>::Float)__builtin_shufflevector(x.v, x.v, From + static_cast<int>(I)...));
}

// The lane of a b (a's W lanes, then b's) that lane i of each in-quarter
// interleave takes: within the quarter from lane q on,
//   Low:       a[q], b[q], a[q + 1], b[q + 1]
//   High:      a[q + 2], b[q + 2], a[q + 3], b[q + 3]
//   LowPairs:  a[q], a[q + 1], b[q], b[q + 1]
//   HighPairs: a[q + 2], a[q + 3], b[q + 2], b[q + 3]
enum class Interleave { Low, High, LowPairs, HighPairs };

constexpr int interleaveLane(Interleave kind, int i, int w) {
    const int q = i / 4 * 4, j = i % 4;
    switch (kind) {
    case Interleave::Low: return (j % 2 != 0 ? w : 0) + q + j / 2;
    case Interleave::High: return (j % 2 != 0 ? w : 0) + q + 2 + j / 2;
    case Interleave::LowPairs: return (j < 2 ? 0 : w) + q + j % 2;
    case Interleave::HighPairs: return (j < 2 ? 0 : w) + q + 2 + j % 2;
    }
    return 0;
}

template <Interleave Kind, int W, std::size_t... I>
LUMO_LANES_INLINE Lanes<W> interleave(const Lanes<W>& a, const Lanes<W>& b, std::index_sequence<I...>) {
    return Lanes<W>((typename Lanes<W>::Float)__builtin_shufflevector(
        a.v, b.v, interleaveLane(Kind, static_cast<int>(I), W)...));
}

template <Interleave Kind, int W>
LUMO_LANES_INLINE Lanes<W> interleave(const Lanes<W>& a, const Lanes<W>& b) {
    return interleave<Kind>(a, b, std::make_index_sequence<W>{});
}

} // namespace detail

// low in the first W lanes, high in the next W.
template <int W>
LUMO_LANES_INLINE Lanes<2 * W> join(const Lanes<W>& low, const Lanes<W>& high) {
    return detail::joined(low, high, std::make_index_sequence<2 * W>{});
}

template <int W>
LUMO_LANES_INLINE Lanes<W / 2> lowHalf(const Lanes<W>& x) {
    return detail::half<0>(x, std::make_index_sequence<W / 2>{});
}

template <int W>
LUMO_LANES_INLINE Lanes<W / 2> highHalf(const Lanes<W>& x) {
    return detail::half<W / 2>(x, std::make_index_sequence<W / 2>{});
}

// Within each group of four lanes, rows and columns exchanged: lane q + j
// of r[k] after is lane q + k of r[j] before (q a multiple of 4). Unpacks
// and shuffles within 128-bit lanes at every width.
template <int W>
LUMO_LANES_INLINE void transposeQuarters(Lanes<W> (&r)[4]) {
    using detail::Interleave;
    using detail::interleave;
    const Lanes<W> t0 = interleave<Interleave::Low>(r[0], r[1]), t1 = interleave<Interleave::Low>(r[2], r[3]);
    const Lanes<W> t2 = interleave<Interleave::High>(r[0], r[1]), t3 = interleave<Interleave::High>(r[2], r[3]);
    r[0] = interleave<Interleave::LowPairs>(t0, t1);
    r[1] = interleave<Interleave::HighPairs>(t0, t1);
    r[2] = interleave<Interleave::LowPairs>(t2, t3);
    r[3] = interleave<Interleave::HighPairs>(t2, t3);
}

// Four reads, each with its own whole part: each read's four taps one load
// from its oldest tap on, transposed into the four places of the read.
LUMO_LANES_INLINE Lanes<4> readGathered(const float* ring, const std::int32_t* written, const IntLanes<4>& whole,
                                        const Lanes<4>& t) {
    Lanes<4> r[4];
    for (int k = 0; k < 4; ++k) r[k] = Lanes<4>::load(ring + (written[k] - whole.v[k] - 2));
    transposeQuarters<4>(r); // now r[0] holds every lane's oldest tap, r[3] its newest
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
    const IntLanes<W> wholes = truncateToInt<W>(d);
    const L whole = toFloatLanes<W>(wholes);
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
            return join(readLanes<W / 2>(ring, written, lowHalf(d)),
                        readLanes<W / 2>(ring, written + W / 2, highHalf(d)));
        }
    }
}

} // namespace lumo::dsp::chorus_lanes

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
