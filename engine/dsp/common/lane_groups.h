#pragma once
// Lane moves within groups of four floats, for kernels over Lanes<W> (W = 4,
// 8 or 16) that treat a register as W / 4 groups side by side, as the SSE
// unpack and shuffle instructions and their AVX forms do within each 128
// bits: 4 x 4 transposes of every group, one group taken out, halves
// joined and taken apart.
// They move bits only, so every width keeps Lanes<1>'s values. Always
// inlined, like lanes.h, whose companions they are.
#include "engine/dsp/common/lanes.h"

#include <cstddef>
#include <utility>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace lumo::dsp {

namespace lane_groups_detail {

template <int P0, int P1, int P2, int P3, int W, std::size_t... P>
LUMO_LANES_INLINE Lanes<W> pick(const Lanes<W>& a, const Lanes<W>& b, std::index_sequence<P...>) {
    constexpr int from[4] = {P0, P1, P2, P3};
    return Lanes<W>(__builtin_shufflevector(a.v, b.v, (from[P % 4] < 4 ? 0 : W - 4) + 4 * int(P / 4) + from[P % 4]...));
}

template <int W, std::size_t... I>
LUMO_LANES_INLINE Lanes<2 * W> joined(const Lanes<W>& low, const Lanes<W>& high, std::index_sequence<I...>) {
    return Lanes<2 * W>((typename Lanes<2 * W>::Float)__builtin_shufflevector(low.v, high.v, static_cast<int>(I)...));
}

template <int From, int W, std::size_t... I>
LUMO_LANES_INLINE Lanes<W / 2> half(const Lanes<W>& v, std::index_sequence<I...>) {
    return Lanes<W / 2>((typename Lanes<W / 2>::Float)__builtin_shufflevector(v.v, v.v, From + static_cast<int>(I)...));
}

template <int From, int W, std::size_t... I>
LUMO_LANES_INLINE Lanes<W> halves(const Lanes<W>& a, const Lanes<W>& b, std::index_sequence<I...>) {
    return Lanes<W>(__builtin_shufflevector(a.v, b.v, (I < W / 2 ? From : W - W / 2 + From) + static_cast<int>(I)...));
}

} // namespace lane_groups_detail

// Lane q of each group g of four takes lane Pq of a's group g (Pq < 4) or
// lane Pq - 4 of b's (Pq >= 4).
template <int P0, int P1, int P2, int P3, int W>
LUMO_LANES_INLINE Lanes<W> pickInFours(const Lanes<W>& a, const Lanes<W>& b) {
    return lane_groups_detail::pick<P0, P1, P2, P3>(a, b, std::make_index_sequence<W>{});
}

// Each group of four of four rows transposed as a 4 x 4 block: lane i of
// group g of out[k] is lane k of group g of in[i].
template <int W>
LUMO_LANES_INLINE void transposeFours(const Lanes<W> (&in)[4], Lanes<W> (&out)[4]) {
    const Lanes<W> t0 = pickInFours<0, 4, 1, 5>(in[0], in[1]);
    const Lanes<W> t1 = pickInFours<2, 6, 3, 7>(in[0], in[1]);
    const Lanes<W> t2 = pickInFours<0, 4, 1, 5>(in[2], in[3]);
    const Lanes<W> t3 = pickInFours<2, 6, 3, 7>(in[2], in[3]);
    out[0] = pickInFours<0, 1, 4, 5>(t0, t2);
    out[1] = pickInFours<2, 3, 6, 7>(t0, t2);
    out[2] = pickInFours<0, 1, 4, 5>(t1, t3);
    out[3] = pickInFours<2, 3, 6, 7>(t1, t3);
}

// The same in place.
template <int W>
LUMO_LANES_INLINE void transposeFours(Lanes<W> (&rows)[4]) {
    const Lanes<W> in[4] = {rows[0], rows[1], rows[2], rows[3]};
    transposeFours(in, rows);
}

// Group G of four lanes of v.
template <int G, int W>
LUMO_LANES_INLINE Lanes<4> fourOf(const Lanes<W>& v) {
    static_assert(G >= 0 && 4 * G < W);
    return Lanes<4>(__builtin_shufflevector(v.v, v.v, 4 * G, 4 * G + 1, 4 * G + 2, 4 * G + 3));
}

// Twice W lanes from two halves, low then high: from four lanes to eight
// one vinsertf128.
template <int W>
LUMO_LANES_INLINE Lanes<2 * W> joinLanes(const Lanes<W>& low, const Lanes<W>& high) {
    return lane_groups_detail::joined(low, high, std::make_index_sequence<2 * W>{});
}

// The low and the high half of v.
template <int W>
LUMO_LANES_INLINE Lanes<W / 2> lowHalf(const Lanes<W>& v) {
    return lane_groups_detail::half<0>(v, std::make_index_sequence<W / 2>{});
}
template <int W>
LUMO_LANES_INLINE Lanes<W / 2> highHalf(const Lanes<W>& v) {
    return lane_groups_detail::half<W / 2>(v, std::make_index_sequence<W / 2>{});
}

// Half H (0 low, 1 high) of a and then the same half of b, in one vector of
// W lanes: vperm2f128 at eight lanes.
template <int H, int W>
LUMO_LANES_INLINE Lanes<W> halvesJoined(const Lanes<W>& a, const Lanes<W>& b) {
    static_assert(H == 0 || H == 1);
    return lane_groups_detail::halves<H * W / 2>(a, b, std::make_index_sequence<W>{});
}

// Frames i .. i + 3 of left and right as pairs, frame k's left in lane 0 and
// its right in lane 1 of frame[k], for recursive filters that run both
// channels side by side. Lanes 2 and 3 hold other frames' samples, which such
// filters carry along unused: every lane computes on its own, so lanes 0 and
// 1 come out as with zeros beside them.
LUMO_LANES_INLINE void framePairs(const float* left, const float* right, Lanes<4> (&frame)[4]) {
    const Lanes<4> l = Lanes<4>::load(left);
    const Lanes<4> r = Lanes<4>::load(right);
    const Lanes<4> low = pickInFours<0, 4, 1, 5>(l, r);
    const Lanes<4> high = pickInFours<2, 6, 3, 7>(l, r);
    frame[0] = low;
    frame[1] = pickInFours<2, 3, 6, 7>(low, low);
    frame[2] = high;
    frame[3] = pickInFours<2, 3, 6, 7>(high, high);
}

// Lanes 0 and 1 of four frames' pairs back into left and right.
LUMO_LANES_INLINE void storeFramePairs(float* left, float* right, const Lanes<4> (&frame)[4]) {
    const Lanes<4> a = pickInFours<0, 1, 4, 5>(frame[0], frame[1]);
    const Lanes<4> b = pickInFours<0, 1, 4, 5>(frame[2], frame[3]);
    pickInFours<0, 2, 4, 6>(a, b).store(left);
    pickInFours<1, 3, 5, 7>(a, b).store(right);
}

} // namespace lumo::dsp

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
