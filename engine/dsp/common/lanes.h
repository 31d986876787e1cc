#pragma once
// Lanes<W>: W floats side by side, the type the engine's kernels are written
// over once and run at every width: Lanes<1> holds a plain float, Lanes<4> an
// __m128, Lanes<8> an __m256 and Lanes<16> an __m512.
//
// The operations are the compiler's own vector operators, not intrinsics, so
// they carry no instruction set of their own: a kernel over Lanes becomes
// SSE2 code where it is inlined into an ordinary function, AVX2 code inside
// a function compiled for AVX2 (target("avx2") or a file's target pragma),
// AVX-512 code inside one compiled for AVX-512. Everything here is always
// inlined, so no copy built for a wider target can stand in for a narrower
// one. Each lane does the IEEE single operation written, in the order
// written (the engine builds with -ffp-contract=off: no fused multiply-add),
// so every width gives the bits of Lanes<1>.
//
// min(a, b) and max(a, b) are the SSE minimum and maximum, a < b ? a : b and
// a > b ? a : b: b where either is NaN, and of two zeros. At four lanes, and
// with GCC at eight, they are the one instruction: GCC checks a builtin's
// target where it is expanded, inside the wide function; elsewhere the
// comparison and a blend. select(m, a, b) takes a where m is set. bits() and
// fromBits() see the floats' IEEE patterns as unsigned 32-bit integers.
#include <immintrin.h>

#include <bit>
#include <cstdint>

#if defined(__GNUC__)
#define LUMO_LANES_INLINE inline __attribute__((always_inline))
#else
#define LUMO_LANES_INLINE inline
#endif

// Wide vectors passed by value outside their target change the calling
// convention; every function here is always inlined, so no call is made.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace lumo::dsp {

namespace lanes_detail {

template <int W>
struct Vectors;
template <>
struct Vectors<4> {
    using Float = __m128;
    typedef std::uint32_t Bits __attribute__((vector_size(16)));
    // A view of floats that needs only a float's alignment.
    typedef float Unaligned __attribute__((vector_size(16), aligned(4), may_alias));
};
template <>
struct Vectors<8> {
    using Float = __m256;
    typedef std::uint32_t Bits __attribute__((vector_size(32)));
    // A view of floats that needs only a float's alignment.
    typedef float Unaligned __attribute__((vector_size(32), aligned(4), may_alias));
};
template <>
struct Vectors<16> {
    using Float = __m512;
    typedef std::uint32_t Bits __attribute__((vector_size(64)));
    // A view of floats that needs only a float's alignment.
    typedef float Unaligned __attribute__((vector_size(64), aligned(4), may_alias));
};

} // namespace lanes_detail

// Functions return the wrappers, never a bare wide vector: the compiler
// warns of the calling convention for those even where they are inlined.
template <int W>
struct Lanes {
    static_assert(W == 4 || W == 8 || W == 16);
    using Float = typename lanes_detail::Vectors<W>::Float;
    using BitsVector = typename lanes_detail::Vectors<W>::Bits;
    using MaskVector = decltype(Float{} < Float{});
    using Unaligned = typename lanes_detail::Vectors<W>::Unaligned;

    // The lanes' IEEE patterns.
    struct Bits {
        BitsVector v;
        LUMO_LANES_INLINE Bits(const BitsVector& x) : v(x) {}
        // x in every lane, as Lanes(float).
        LUMO_LANES_INLINE Bits(std::uint32_t x) : v(BitsVector{} | x) {}

        LUMO_LANES_INLINE friend Bits operator&(const Bits& a, const Bits& b) { return Bits(a.v & b.v); }
        LUMO_LANES_INLINE friend Bits operator^(const Bits& a, const Bits& b) { return Bits(a.v ^ b.v); }
        LUMO_LANES_INLINE friend Bits operator+(const Bits& a, const Bits& b) { return Bits(a.v + b.v); }
        LUMO_LANES_INLINE friend Bits operator<<(const Bits& a, int n) { return Bits(a.v << n); }
    };
    // All ones in a lane where a comparison holds, zeros elsewhere.
    struct Mask {
        MaskVector v;
    };

    Float v;

    Lanes() = default;
    LUMO_LANES_INLINE Lanes(const Float& x) : v(x) {}
    // x in every lane: its pattern ORed into a zero vector, which compiles
    // to one broadcast in whatever function this is inlined into and keeps
    // every pattern (-0, NaN payloads). A list of W copies would be split
    // into W inserts here, where no wide target is enabled yet.
    LUMO_LANES_INLINE Lanes(float x) : v((Float)(BitsVector{} | std::bit_cast<std::uint32_t>(x))) {}

    LUMO_LANES_INLINE static Lanes load(const float* p) { return Lanes(Float(*reinterpret_cast<const Unaligned*>(p))); }
    LUMO_LANES_INLINE void store(float* p) const { *reinterpret_cast<Unaligned*>(p) = v; }
    LUMO_LANES_INLINE static Lanes fromBits(const Bits& b) { return Lanes((Float)b.v); }

    LUMO_LANES_INLINE friend Lanes operator+(const Lanes& a, const Lanes& b) { return Lanes(a.v + b.v); }
    LUMO_LANES_INLINE friend Lanes operator-(const Lanes& a, const Lanes& b) { return Lanes(a.v - b.v); }
    LUMO_LANES_INLINE friend Lanes operator*(const Lanes& a, const Lanes& b) { return Lanes(a.v * b.v); }
    LUMO_LANES_INLINE friend Lanes operator/(const Lanes& a, const Lanes& b) { return Lanes(a.v / b.v); }
    LUMO_LANES_INLINE friend Lanes min(const Lanes& a, const Lanes& b) {
        if constexpr (W == 4) return Lanes(_mm_min_ps(a.v, b.v));
#if defined(__GNUC__) && !defined(__clang__)
        else if constexpr (W == 8) return Lanes(__builtin_ia32_minps256(a.v, b.v));
#endif
        else return Lanes(a.v < b.v ? a.v : b.v);
    }
    LUMO_LANES_INLINE friend Lanes max(const Lanes& a, const Lanes& b) {
        if constexpr (W == 4) return Lanes(_mm_max_ps(a.v, b.v));
#if defined(__GNUC__) && !defined(__clang__)
        else if constexpr (W == 8) return Lanes(__builtin_ia32_maxps256(a.v, b.v));
#endif
        else return Lanes(a.v > b.v ? a.v : b.v);
    }
    LUMO_LANES_INLINE friend Mask lessThan(const Lanes& a, const Lanes& b) { return Mask{a.v < b.v}; }
    LUMO_LANES_INLINE friend Lanes select(const Mask& m, const Lanes& a, const Lanes& b) { return Lanes(m.v ? a.v : b.v); }
    LUMO_LANES_INLINE friend Bits bits(const Lanes& a) { return Bits((BitsVector)a.v); }
    // The lanes where a and b hold the same IEEE pattern (-0 differs from
    // +0, a NaN matches only its own payload), one bit a lane, lane 0
    // lowest: pcmpeqd and movmskps at four lanes; with GCC vpcmpeqd and
    // vmovmskps at eight and vpcmpeqd into a mask register at sixteen
    // (builtins checked where they are expanded, as for min and max);
    // elsewhere lane by lane.
    LUMO_LANES_INLINE friend std::uint32_t sameBitsMask(const Lanes& a, const Lanes& b) {
#if defined(__GNUC__) && !defined(__clang__)
        if constexpr (W == 16) return __builtin_ia32_pcmpeqd512_mask((__v16si)a.v, (__v16si)b.v, 0xFFFF);
        if constexpr (W == 8) {
            return static_cast<std::uint32_t>(__builtin_ia32_movmskps256((__m256)(bits(a).v == bits(b).v)));
        }
#endif
        const MaskVector same = (MaskVector)(bits(a).v == bits(b).v);
        if constexpr (W == 4) {
            return static_cast<std::uint32_t>(_mm_movemask_ps((__m128)same));
        } else {
            std::uint32_t set = 0;
            for (int i = 0; i < W; ++i) set |= static_cast<std::uint32_t>(same[i] != 0) << i;
            return set;
        }
    }
    // The odd lanes of a and then of b (lanes 1, 3, ... of the 2W floats a
    // b), in order: shufps at four lanes, vshufps within the halves and
    // vpermpd across them at eight, vpermt2ps at sixteen.
    LUMO_LANES_INLINE friend Lanes oddLanes(const Lanes& a, const Lanes& b) {
        if constexpr (W == 4) {
            return Lanes(__builtin_shufflevector(a.v, b.v, 1, 3, 5, 7));
        } else if constexpr (W == 8) {
            typedef double Pairs __attribute__((vector_size(32)));
            const Pairs halves = (Pairs)__builtin_shufflevector(a.v, b.v, 1, 3, 9, 11, 5, 7, 13, 15);
            return Lanes((Float)__builtin_shufflevector(halves, halves, 0, 2, 1, 3));
        } else {
            return Lanes(__builtin_shufflevector(a.v, b.v, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31));
        }
    }
};

// A bare vector variable seen as Lanes<W>, for the thin per-width wrappers
// whose callers keep a kernel's states in bare vectors: Lanes<W> is that
// vector alone, and the compiler's vector types may alias.
template <int W>
LUMO_LANES_INLINE Lanes<W>& asLanes(typename Lanes<W>::Float& v) {
    static_assert(sizeof(Lanes<W>) == sizeof(v) && alignof(Lanes<W>) == alignof(typename Lanes<W>::Float));
    return reinterpret_cast<Lanes<W>&>(v);
}

template <>
struct Lanes<1> {
    using Float = float;
    using Bits = std::uint32_t;
    using Mask = bool;

    float v;

    Lanes() = default;
    LUMO_LANES_INLINE Lanes(float x) : v(x) {}

    LUMO_LANES_INLINE static Lanes load(const float* p) { return Lanes(*p); }
    LUMO_LANES_INLINE void store(float* p) const { *p = v; }
    LUMO_LANES_INLINE static Lanes fromBits(Bits b) { return Lanes(std::bit_cast<float>(b)); }

    LUMO_LANES_INLINE friend Lanes operator+(Lanes a, Lanes b) { return Lanes(a.v + b.v); }
    LUMO_LANES_INLINE friend Lanes operator-(Lanes a, Lanes b) { return Lanes(a.v - b.v); }
    LUMO_LANES_INLINE friend Lanes operator*(Lanes a, Lanes b) { return Lanes(a.v * b.v); }
    LUMO_LANES_INLINE friend Lanes operator/(Lanes a, Lanes b) { return Lanes(a.v / b.v); }
    LUMO_LANES_INLINE friend Lanes min(Lanes a, Lanes b) { return Lanes(a.v < b.v ? a.v : b.v); }
    LUMO_LANES_INLINE friend Lanes max(Lanes a, Lanes b) { return Lanes(a.v > b.v ? a.v : b.v); }
    LUMO_LANES_INLINE friend Mask lessThan(Lanes a, Lanes b) { return a.v < b.v; }
    LUMO_LANES_INLINE friend Lanes select(Mask m, Lanes a, Lanes b) { return m ? a : b; }
    LUMO_LANES_INLINE friend Bits bits(Lanes a) { return std::bit_cast<std::uint32_t>(a.v); }
    LUMO_LANES_INLINE friend std::uint32_t sameBitsMask(Lanes a, Lanes b) { return bits(a) == bits(b) ? 1u : 0u; }
    // The odd one of the two floats a b.
    LUMO_LANES_INLINE friend Lanes oddLanes(Lanes, Lanes b) { return b; }
};

// DoubleLanes<W>: W doubles side by side, for the kernels that compute in
// double precision and round to float once: DoubleLanes<1> holds a plain
// double, DoubleLanes<2> an __m128d, DoubleLanes<4> an __m256d and
// DoubleLanes<8> an __m512d. The rules of Lanes hold: the compiler's vector
// operators, everything always inlined, each lane the IEEE double operation
// written in the order written, so every width gives the bits of
// DoubleLanes<1>. min(a, b) is a < b ? a : b; select(m, a, b) takes a where
// m is set; any(m) tells whether m is set in some lane. bits() and
// fromBits() see the doubles' patterns as unsigned 64-bit integers.
namespace lanes_detail {

template <int W>
struct DoubleVectors;
template <>
struct DoubleVectors<2> {
    using Double = __m128d;
    typedef std::uint64_t Bits __attribute__((vector_size(16)));
};
template <>
struct DoubleVectors<4> {
    using Double = __m256d;
    typedef std::uint64_t Bits __attribute__((vector_size(32)));
};
template <>
struct DoubleVectors<8> {
    using Double = __m512d;
    typedef std::uint64_t Bits __attribute__((vector_size(64)));
};

} // namespace lanes_detail

template <int W>
struct DoubleLanes {
    static_assert(W == 2 || W == 4 || W == 8);
    using Double = typename lanes_detail::DoubleVectors<W>::Double;
    using BitsVector = typename lanes_detail::DoubleVectors<W>::Bits;
    using MaskVector = decltype(Double{} < Double{});

    // The lanes' IEEE patterns.
    struct Bits {
        BitsVector v;
        LUMO_LANES_INLINE Bits(const BitsVector& x) : v(x) {}
        // x in every lane.
        LUMO_LANES_INLINE Bits(std::uint64_t x) : v(BitsVector{} | x) {}

        LUMO_LANES_INLINE friend Bits operator&(const Bits& a, const Bits& b) { return Bits(a.v & b.v); }
        LUMO_LANES_INLINE friend Bits operator|(const Bits& a, const Bits& b) { return Bits(a.v | b.v); }
        LUMO_LANES_INLINE friend Bits operator^(const Bits& a, const Bits& b) { return Bits(a.v ^ b.v); }
        LUMO_LANES_INLINE friend Bits operator+(const Bits& a, const Bits& b) { return Bits(a.v + b.v); }
        LUMO_LANES_INLINE friend Bits operator<<(const Bits& a, int n) { return Bits(a.v << n); }
    };
    // All ones in a lane where a comparison holds, zeros elsewhere.
    struct Mask {
        MaskVector v;
    };

    Double v;

    DoubleLanes() = default;
    LUMO_LANES_INLINE DoubleLanes(const Double& x) : v(x) {}
    // x in every lane, its pattern kept (see Lanes(float)).
    LUMO_LANES_INLINE DoubleLanes(double x) : v((Double)(BitsVector{} | std::bit_cast<std::uint64_t>(x))) {}

    LUMO_LANES_INLINE static DoubleLanes fromBits(const Bits& b) { return DoubleLanes((Double)b.v); }

    LUMO_LANES_INLINE friend DoubleLanes operator+(const DoubleLanes& a, const DoubleLanes& b) {
        return DoubleLanes(a.v + b.v);
    }
    LUMO_LANES_INLINE friend DoubleLanes operator-(const DoubleLanes& a, const DoubleLanes& b) {
        return DoubleLanes(a.v - b.v);
    }
    LUMO_LANES_INLINE friend DoubleLanes operator*(const DoubleLanes& a, const DoubleLanes& b) {
        return DoubleLanes(a.v * b.v);
    }
    LUMO_LANES_INLINE friend DoubleLanes operator/(const DoubleLanes& a, const DoubleLanes& b) {
        return DoubleLanes(a.v / b.v);
    }
    LUMO_LANES_INLINE friend DoubleLanes min(const DoubleLanes& a, const DoubleLanes& b) {
        if constexpr (W == 2) return DoubleLanes(_mm_min_pd(a.v, b.v));
#if defined(__GNUC__) && !defined(__clang__)
        else if constexpr (W == 4) return DoubleLanes(__builtin_ia32_minpd256(a.v, b.v));
#endif
        else return DoubleLanes(a.v < b.v ? a.v : b.v);
    }
    LUMO_LANES_INLINE friend Mask lessThan(const DoubleLanes& a, const DoubleLanes& b) { return Mask{a.v < b.v}; }
    LUMO_LANES_INLINE friend DoubleLanes select(const Mask& m, const DoubleLanes& a, const DoubleLanes& b) {
        return DoubleLanes(m.v ? a.v : b.v);
    }
    // The one instruction at two and four lanes (at four checked where it is
    // expanded, as min); no kernel asks at eight.
    LUMO_LANES_INLINE friend bool any(const Mask& m) {
        static_assert(W <= 4);
        if constexpr (W == 2) return _mm_movemask_pd((__m128d)m.v) != 0;
#if defined(__GNUC__) && !defined(__clang__)
        else return __builtin_ia32_movmskpd256((__m256d)m.v) != 0;
#else
        else return (m.v[0] | m.v[1] | m.v[2] | m.v[3]) != 0;
#endif
    }
    LUMO_LANES_INLINE friend Bits bits(const DoubleLanes& a) { return Bits((BitsVector)a.v); }
};

template <>
struct DoubleLanes<1> {
    using Double = double;
    using Bits = std::uint64_t;
    using Mask = bool;

    double v;

    DoubleLanes() = default;
    LUMO_LANES_INLINE DoubleLanes(double x) : v(x) {}

    LUMO_LANES_INLINE static DoubleLanes fromBits(Bits b) { return DoubleLanes(std::bit_cast<double>(b)); }

    LUMO_LANES_INLINE friend DoubleLanes operator+(DoubleLanes a, DoubleLanes b) { return DoubleLanes(a.v + b.v); }
    LUMO_LANES_INLINE friend DoubleLanes operator-(DoubleLanes a, DoubleLanes b) { return DoubleLanes(a.v - b.v); }
    LUMO_LANES_INLINE friend DoubleLanes operator*(DoubleLanes a, DoubleLanes b) { return DoubleLanes(a.v * b.v); }
    LUMO_LANES_INLINE friend DoubleLanes operator/(DoubleLanes a, DoubleLanes b) { return DoubleLanes(a.v / b.v); }
    LUMO_LANES_INLINE friend DoubleLanes min(DoubleLanes a, DoubleLanes b) { return DoubleLanes(a.v < b.v ? a.v : b.v); }
    LUMO_LANES_INLINE friend Mask lessThan(DoubleLanes a, DoubleLanes b) { return a.v < b.v; }
    LUMO_LANES_INLINE friend DoubleLanes select(Mask m, DoubleLanes a, DoubleLanes b) { return m ? a : b; }
    LUMO_LANES_INLINE friend Bits bits(DoubleLanes a) { return std::bit_cast<std::uint64_t>(a.v); }
};

// any() of the one-value mask (a plain bool, which the friend cannot be found
// for).
LUMO_LANES_INLINE bool any(bool m) { return m; }

// W float lanes as doubles, DW to a vector: part[k] holds lanes k DW ..
// k DW + DW - 1. Four floats go into one four-double vector or two
// two-double ones, eight into one eight-double vector.
template <int DW, int W>
struct DoublesOf {
    static_assert(W % DW == 0);
    static constexpr int kParts = W / DW;
    DoubleLanes<DW> part[kParts];
};

// Each float exactly as a double. The instructions that convert whole
// registers: the compiler's generic conversion would split these into halves
// here, where no wide target is enabled yet (four-lane ones at the SSE2
// baseline, wider ones checked where they are expanded, as min).
template <int DW, int W>
LUMO_LANES_INLINE DoublesOf<DW, W> toDoubles(const Lanes<W>& x) {
    if constexpr (W == 1) {
        return {{DoubleLanes<1>(static_cast<double>(x.v))}};
    } else if constexpr (W == 4 && DW == 2) {
        return {{DoubleLanes<2>(_mm_cvtps_pd(x.v)), DoubleLanes<2>(_mm_cvtps_pd(_mm_movehl_ps(x.v, x.v)))}};
    } else {
        static_assert(W == DW && (W == 4 || W == 8));
#if defined(__GNUC__) && !defined(__clang__)
        if constexpr (W == 4)
            return {{DoubleLanes<4>(__builtin_ia32_cvtps2pd256(x.v))}};
        else
            return {{DoubleLanes<8>(__builtin_ia32_cvtps2pd512_mask(x.v, __m512d{}, 0xFF, _MM_FROUND_CUR_DIRECTION))}};
#else
        return {{DoubleLanes<W>(__builtin_convertvector(x.v, typename DoubleLanes<W>::Double))}};
#endif
    }
}

// Each double rounded to float.
template <int DW, int W>
LUMO_LANES_INLINE Lanes<W> toFloats(const DoublesOf<DW, W>& d) {
    if constexpr (W == 1) {
        return Lanes<1>(static_cast<float>(d.part[0].v));
    } else if constexpr (W == 4 && DW == 2) {
        return Lanes<4>(_mm_movelh_ps(_mm_cvtpd_ps(d.part[0].v), _mm_cvtpd_ps(d.part[1].v)));
    } else {
        static_assert(W == DW && (W == 4 || W == 8));
        return Lanes<W>(__builtin_convertvector(d.part[0].v, typename Lanes<W>::Float));
    }
}

} // namespace lumo::dsp

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
