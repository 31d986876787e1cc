#pragma once
// LaneVector<T, W>: W values of T side by side, the type the engine's kernels
// are written over once and run at every width. Three element types, each
// with its name:
//   Lanes<W>       = LaneVector<float, W>: W = 1 (a plain float), 4 (__m128),
//                    8 (__m256), 16 (__m512);
//   DoubleLanes<W> = LaneVector<double, W>: W = 1, 2 (__m128d), 4 (__m256d),
//                    8 (__m512d), for kernels that compute in double precision
//                    and round to float once;
//   IntLanes<W>    = LaneVector<std::int32_t, W>: W = 1, 4, 8, 16 (vectors of
//                    32-bit integers in the registers of the float widths),
//                    for table positions;
//   Int64Lanes<W>  = LaneVector<std::int64_t, W>: W = 1, 2, 4, 8 (64-bit
//                    integers in the registers of the double widths), for
//                    fixed-point read positions.
//
// The operations are the compiler's own vector operators, not intrinsics, so
// they carry no instruction set of their own: a kernel over the lanes becomes
// SSE2 code where it is inlined into an ordinary function, AVX2 code inside
// a function compiled for AVX2 (target("avx2") or a file's target pragma),
// AVX-512 code inside one compiled for AVX-512. Everything here is always
// inlined, so no copy built for a wider target can stand in for a narrower
// one. Each lane does the IEEE operation written, in the order written (the
// engine builds with -ffp-contract=off: no fused multiply-add), so every
// width gives the bits of the one-value form, LaneVector<T, 1>.
//
// Every element type: a broadcast, load and store (a T's alignment is
// enough), + and -, lessThan(a, b) (a Mask: all ones in a lane where it
// holds) and select(m, a, b) (a where m is set).
// Floating lanes: * and /, min and max, bits() and fromBits() (the IEEE
// patterns as unsigned integers of the element's size). min(a, b) and
// max(a, b) are the SSE minimum and maximum, a < b ? a : b and a > b ? a : b:
// b where either is NaN, and of two zeros. On 16-byte vectors, and with GCC on
// 32-byte ones, they are the one instruction: GCC checks a builtin's target
// where it is expanded, inside the wide function; elsewhere the comparison
// and a blend.
// Float lanes: sameBitsMask and oddLanes. Double lanes: any(m).
// Integer lanes: & | ^, << and >> (arithmetic) and shiftRightLogical by a
// count from 0 to the element's bits - 1, equal(a, b); + - and << wrap
// around as the instructions do. Conversions between float and integer
// lanes and between float and double lanes, and the patterns of 64-bit
// integer lanes seen as floats, are the free functions at the end.
#if !defined(__GNUC__) || !defined(__x86_64__)
#error "the lanes are built with GCC or clang for x86-64"
#endif

#include <immintrin.h>

#include <bit>
#include <cstdint>
#include <type_traits>

#define LUMO_LANES_INLINE inline __attribute__((always_inline))

// Wide vectors passed by value outside their target change the calling
// convention; every function here is always inlined, so no call is made.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace lumo::dsp {

namespace lanes_detail {

// The unsigned integer of T's size.
template <class T>
using UnsignedOf = std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>;

// The registers of each size: the plain value at one lane; above it the
// intrinsics' own types for floats and doubles, so that the lanes pass to and
// from intrinsics as they are, and the compiler's vectors of 32-bit integers.
template <int Bytes>
struct Registers;
// clang-format off
template <> struct Registers<4> { using Float = float; using Ints = std::int32_t; };
template <> struct Registers<8> { using Double = double; using Int64s = std::int64_t; };
template <> struct Registers<16> { using Float = __m128; using Double = __m128d; typedef std::int32_t Ints __attribute__((vector_size(16))); typedef std::int64_t Int64s __attribute__((vector_size(16))); };
template <> struct Registers<32> { using Float = __m256; using Double = __m256d; typedef std::int32_t Ints __attribute__((vector_size(32))); typedef std::int64_t Int64s __attribute__((vector_size(32))); };
template <> struct Registers<64> { using Float = __m512; using Double = __m512d; typedef std::int32_t Ints __attribute__((vector_size(64))); typedef std::int64_t Int64s __attribute__((vector_size(64))); };
// clang-format on

// The register of W lanes of T, also under the name of the element type:
// Float, Double, Ints or Int64s.
template <class T, int W>
struct VectorName;
template <int W>
struct VectorName<float, W> {
    using Vector = typename Registers<4 * W>::Float;
    using Float = Vector;
};
template <int W>
struct VectorName<double, W> {
    using Vector = typename Registers<8 * W>::Double;
    using Double = Vector;
};
template <int W>
struct VectorName<std::int32_t, W> {
    using Vector = typename Registers<4 * W>::Ints;
    using Ints = Vector;
};
template <int W>
struct VectorName<std::int64_t, W> {
    using Vector = typename Registers<8 * W>::Int64s;
    using Int64s = Vector;
};

// The vector types of W lanes of T: the lanes' patterns as unsigned
// integers, and a view of the lanes that needs only T's alignment.
template <class T, int W>
struct Vectors {
    static constexpr int kBytes = static_cast<int>(sizeof(T)) * W;
    static_assert(kBytes == 16 || kBytes == 32 || kBytes == 64);
    typedef UnsignedOf<T> Bits __attribute__((vector_size(kBytes)));
    typedef T Unaligned __attribute__((vector_size(kBytes), aligned(sizeof(T)), may_alias));
};

template <class T>
inline constexpr bool kFloating = std::is_same_v<T, float> || std::is_same_v<T, double>;

// GCC checks a builtin's target where it is expanded, inside the wide
// function that inlines it; clang where it is written.
#if defined(__clang__)
inline constexpr bool kGccBuiltins = false;
#else
inline constexpr bool kGccBuiltins = true;
#endif
template <class T>
inline constexpr bool kInteger = std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>;

} // namespace lanes_detail

// Functions return the wrappers, never a bare wide vector: the compiler
// warns of the calling convention for those even where they are inlined.
template <class T, int W>
struct LaneVector : lanes_detail::VectorName<T, W> {
    static_assert(lanes_detail::kFloating<T> || lanes_detail::kInteger<T>);
    using Vector = typename lanes_detail::VectorName<T, W>::Vector;
    using BitsVector = typename lanes_detail::Vectors<T, W>::Bits;
    using MaskVector = decltype(Vector{} < Vector{});
    using Unaligned = typename lanes_detail::Vectors<T, W>::Unaligned;
    using Unsigned = lanes_detail::UnsignedOf<T>;
    static constexpr bool kFloating = lanes_detail::kFloating<T>;
    static constexpr bool kInteger = lanes_detail::kInteger<T>;
    static constexpr int kBytes = static_cast<int>(sizeof(T)) * W;
    static constexpr bool kGccBuiltins = lanes_detail::kGccBuiltins;

    // The lanes' IEEE patterns.
    struct Bits {
        BitsVector v;
        LUMO_LANES_INLINE Bits(const BitsVector& x) : v(x) {}
        // x in every lane, as LaneVector(T).
        LUMO_LANES_INLINE Bits(Unsigned x) : v(BitsVector{} | x) {}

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

    Vector v;

    LaneVector() = default;
    LUMO_LANES_INLINE LaneVector(const Vector& x) : v(x) {}
    // x in every lane: its pattern ORed into a zero vector, which compiles
    // to one broadcast in whatever function this is inlined into and keeps
    // every pattern (-0, NaN payloads). A list of W copies would be split
    // into W inserts here, where no wide target is enabled yet.
    LUMO_LANES_INLINE LaneVector(T x) : v((Vector)(BitsVector{} | std::bit_cast<Unsigned>(x))) {}

    LUMO_LANES_INLINE static LaneVector load(const T* p) {
        return LaneVector(Vector(*reinterpret_cast<const Unaligned*>(p)));
    }
    LUMO_LANES_INLINE void store(T* p) const { *reinterpret_cast<Unaligned*>(p) = v; }

    // The sum and difference of integer lanes are taken on their unsigned
    // patterns: they wrap around, as the instructions do.
    LUMO_LANES_INLINE friend LaneVector operator+(const LaneVector& a, const LaneVector& b) {
        if constexpr (kInteger) return fromPatterns((BitsVector)a.v + (BitsVector)b.v);
        else return LaneVector(a.v + b.v);
    }
    LUMO_LANES_INLINE friend LaneVector operator-(const LaneVector& a, const LaneVector& b) {
        if constexpr (kInteger) return fromPatterns((BitsVector)a.v - (BitsVector)b.v);
        else return LaneVector(a.v - b.v);
    }
    LUMO_LANES_INLINE friend Mask lessThan(const LaneVector& a, const LaneVector& b) { return Mask{a.v < b.v}; }
    LUMO_LANES_INLINE friend LaneVector select(const Mask& m, const LaneVector& a, const LaneVector& b) {
        return LaneVector(m.v ? a.v : b.v);
    }

    // Floating lanes.
    LUMO_LANES_INLINE static LaneVector fromBits(const Bits& b)
        requires kFloating
    {
        return fromPatterns(b.v);
    }
    LUMO_LANES_INLINE friend LaneVector operator*(const LaneVector& a, const LaneVector& b)
        requires kFloating
    {
        return LaneVector(a.v * b.v);
    }
    LUMO_LANES_INLINE friend LaneVector operator/(const LaneVector& a, const LaneVector& b)
        requires kFloating
    {
        return LaneVector(a.v / b.v);
    }
    // min and max from one body: the SSE instruction (_mm_min_ps ...) on
    // 16-byte vectors; with GCC the builtin on 32-byte ones; elsewhere the
    // comparison `op` and a blend. Each is its own body, not a call to a
    // shared helper, which would change how the wide kernels inline.
#define LUMO_LANES_MIN_MAX(name, op)                                                                      \
    LUMO_LANES_INLINE friend LaneVector name(const LaneVector& a, const LaneVector& b)                   \
        requires kFloating                                                                               \
    {                                                                                                    \
        constexpr bool kFloat = std::is_same_v<T, float>;                                                \
        if constexpr (kBytes == 16 && kFloat) return LaneVector(_mm_##name##_ps(a.v, b.v));              \
        else if constexpr (kBytes == 16) return LaneVector(_mm_##name##_pd(a.v, b.v));                   \
        else if constexpr (kGccBuiltins && kBytes == 32 && kFloat) {                                     \
            return LaneVector(__builtin_ia32_##name##ps256(a.v, b.v));                                   \
        } else if constexpr (kGccBuiltins && kBytes == 32) {                                             \
            return LaneVector(__builtin_ia32_##name##pd256(a.v, b.v));                                   \
        } else return LaneVector(a.v op b.v ? a.v : b.v);                                                \
    }
    LUMO_LANES_MIN_MAX(min, <)
    LUMO_LANES_MIN_MAX(max, >)
#undef LUMO_LANES_MIN_MAX
    LUMO_LANES_INLINE friend Bits bits(const LaneVector& a)
        requires kFloating
    {
        return Bits((BitsVector)a.v);
    }

    // Float lanes.
    // The lanes where a and b hold the same IEEE pattern (-0 differs from
    // +0, a NaN matches only its own payload), one bit a lane, lane 0
    // lowest: pcmpeqd and movmskps at four lanes; with GCC vpcmpeqd and
    // vmovmskps at eight and vpcmpeqd into a mask register at sixteen
    // (builtins checked where they are expanded, as for min and max);
    // elsewhere lane by lane.
    LUMO_LANES_INLINE friend std::uint32_t sameBitsMask(const LaneVector& a, const LaneVector& b)
        requires std::is_same_v<T, float>
    {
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
    LUMO_LANES_INLINE friend LaneVector oddLanes(const LaneVector& a, const LaneVector& b)
        requires std::is_same_v<T, float>
    {
        if constexpr (W == 4) {
            return LaneVector(__builtin_shufflevector(a.v, b.v, 1, 3, 5, 7));
        } else if constexpr (W == 8) {
            typedef double Pairs __attribute__((vector_size(32)));
            const Pairs halves = (Pairs)__builtin_shufflevector(a.v, b.v, 1, 3, 9, 11, 5, 7, 13, 15);
            return LaneVector((Vector)__builtin_shufflevector(halves, halves, 0, 2, 1, 3));
        } else {
            return LaneVector(__builtin_shufflevector(a.v, b.v, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31));
        }
    }

    // Double lanes.
    // Whether m is set in some lane: the one instruction at two and four
    // lanes (at four checked where it is expanded, as min); no kernel asks
    // at eight.
    LUMO_LANES_INLINE friend bool any(const Mask& m)
        requires std::is_same_v<T, double>
    {
        static_assert(W <= 4);
        if constexpr (W == 2) return _mm_movemask_pd((__m128d)m.v) != 0;
#if defined(__GNUC__) && !defined(__clang__)
        else return __builtin_ia32_movmskpd256((__m256d)m.v) != 0;
#else
        else return (m.v[0] | m.v[1] | m.v[2] | m.v[3]) != 0;
#endif
    }

    // Integer lanes.
    LUMO_LANES_INLINE friend LaneVector operator&(const LaneVector& a, const LaneVector& b)
        requires kInteger
    {
        return LaneVector(a.v & b.v);
    }
    LUMO_LANES_INLINE friend LaneVector operator|(const LaneVector& a, const LaneVector& b)
        requires kInteger
    {
        return LaneVector(a.v | b.v);
    }
    LUMO_LANES_INLINE friend LaneVector operator^(const LaneVector& a, const LaneVector& b)
        requires kInteger
    {
        return LaneVector(a.v ^ b.v);
    }
    LUMO_LANES_INLINE friend LaneVector operator<<(const LaneVector& a, int n)
        requires kInteger
    {
        return fromPatterns((BitsVector)a.v << n);
    }
    // The sign copied into the vacated bits.
    LUMO_LANES_INLINE friend LaneVector operator>>(const LaneVector& a, int n)
        requires kInteger
    {
        return LaneVector(a.v >> n);
    }
    // Zeros into the vacated bits.
    LUMO_LANES_INLINE friend LaneVector shiftRightLogical(const LaneVector& a, int n)
        requires kInteger
    {
        return fromPatterns((BitsVector)a.v >> n);
    }
    LUMO_LANES_INLINE friend Mask equal(const LaneVector& a, const LaneVector& b)
        requires kInteger
    {
        return Mask{a.v == b.v};
    }

private:
    LUMO_LANES_INLINE static LaneVector fromPatterns(const BitsVector& b) { return LaneVector((Vector)b); }
};

// One value: a plain T, a plain bool as the mask, a plain unsigned integer as
// the patterns. The operations are the same as above, on one lane.
template <class T>
struct LaneVector<T, 1> : lanes_detail::VectorName<T, 1> {
    static_assert(lanes_detail::kFloating<T> || lanes_detail::kInteger<T>);
    using Vector = T;
    using Bits = lanes_detail::UnsignedOf<T>;
    using Mask = bool;
    static constexpr bool kFloating = lanes_detail::kFloating<T>;
    static constexpr bool kInteger = lanes_detail::kInteger<T>;

    T v;

    LaneVector() = default;
    LUMO_LANES_INLINE LaneVector(T x) : v(x) {}

    LUMO_LANES_INLINE static LaneVector load(const T* p) { return LaneVector(*p); }
    LUMO_LANES_INLINE void store(T* p) const { *p = v; }

    LUMO_LANES_INLINE friend LaneVector operator+(LaneVector a, LaneVector b) {
        if constexpr (kInteger) return fromPatterns(static_cast<Bits>(a.v) + static_cast<Bits>(b.v));
        else return LaneVector(a.v + b.v);
    }
    LUMO_LANES_INLINE friend LaneVector operator-(LaneVector a, LaneVector b) {
        if constexpr (kInteger) return fromPatterns(static_cast<Bits>(a.v) - static_cast<Bits>(b.v));
        else return LaneVector(a.v - b.v);
    }
    LUMO_LANES_INLINE friend Mask lessThan(LaneVector a, LaneVector b) { return a.v < b.v; }
    LUMO_LANES_INLINE friend LaneVector select(Mask m, LaneVector a, LaneVector b) { return m ? a : b; }

    // Floating lanes.
    LUMO_LANES_INLINE static LaneVector fromBits(Bits b)
        requires kFloating
    {
        return LaneVector(std::bit_cast<T>(b));
    }
    LUMO_LANES_INLINE friend LaneVector operator*(LaneVector a, LaneVector b)
        requires kFloating
    {
        return LaneVector(a.v * b.v);
    }
    LUMO_LANES_INLINE friend LaneVector operator/(LaneVector a, LaneVector b)
        requires kFloating
    {
        return LaneVector(a.v / b.v);
    }
    LUMO_LANES_INLINE friend LaneVector min(LaneVector a, LaneVector b)
        requires kFloating
    {
        return LaneVector(a.v < b.v ? a.v : b.v);
    }
    LUMO_LANES_INLINE friend LaneVector max(LaneVector a, LaneVector b)
        requires kFloating
    {
        return LaneVector(a.v > b.v ? a.v : b.v);
    }
    LUMO_LANES_INLINE friend Bits bits(LaneVector a)
        requires kFloating
    {
        return std::bit_cast<Bits>(a.v);
    }

    // Float lanes.
    LUMO_LANES_INLINE friend std::uint32_t sameBitsMask(LaneVector a, LaneVector b)
        requires std::is_same_v<T, float>
    {
        return bits(a) == bits(b) ? 1u : 0u;
    }
    // The odd one of the two floats a b.
    LUMO_LANES_INLINE friend LaneVector oddLanes(LaneVector, LaneVector b)
        requires std::is_same_v<T, float>
    {
        return b;
    }

    // Integer lanes.
    LUMO_LANES_INLINE friend LaneVector operator&(LaneVector a, LaneVector b)
        requires kInteger
    {
        return LaneVector(a.v & b.v);
    }
    LUMO_LANES_INLINE friend LaneVector operator|(LaneVector a, LaneVector b)
        requires kInteger
    {
        return LaneVector(a.v | b.v);
    }
    LUMO_LANES_INLINE friend LaneVector operator^(LaneVector a, LaneVector b)
        requires kInteger
    {
        return LaneVector(a.v ^ b.v);
    }
    LUMO_LANES_INLINE friend LaneVector operator<<(LaneVector a, int n)
        requires kInteger
    {
        return fromPatterns(static_cast<Bits>(a.v) << n);
    }
    LUMO_LANES_INLINE friend LaneVector operator>>(LaneVector a, int n)
        requires kInteger
    {
        return LaneVector(a.v >> n);
    }
    LUMO_LANES_INLINE friend LaneVector shiftRightLogical(LaneVector a, int n)
        requires kInteger
    {
        return fromPatterns(static_cast<Bits>(a.v) >> n);
    }
    LUMO_LANES_INLINE friend Mask equal(LaneVector a, LaneVector b)
        requires kInteger
    {
        return a.v == b.v;
    }

private:
    LUMO_LANES_INLINE static LaneVector fromPatterns(Bits b) { return LaneVector(std::bit_cast<T>(b)); }
};

template <int W>
using Lanes = LaneVector<float, W>;
template <int W>
using DoubleLanes = LaneVector<double, W>;
template <int W>
using IntLanes = LaneVector<std::int32_t, W>;
template <int W>
using Int64Lanes = LaneVector<std::int64_t, W>;

// A bare vector variable seen as Lanes<W>, for the thin per-width wrappers
// whose callers keep a kernel's states in bare vectors: Lanes<W> is that
// vector alone, and the compiler's vector types may alias.
template <int W>
LUMO_LANES_INLINE Lanes<W>& asLanes(typename Lanes<W>::Float& v) {
    static_assert(sizeof(Lanes<W>) == sizeof(v) && alignof(Lanes<W>) == alignof(typename Lanes<W>::Float));
    return reinterpret_cast<Lanes<W>&>(v);
}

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

namespace lanes_detail {

// Floats to 32-bit integers as cvttps2dq (Truncate) or cvtps2dq does, at
// every width: the language leaves a float outside the integers' range
// undefined, so the compiler may fold a constant one to any value; the
// instructions give 0x80000000 for it and for NaN. Wider ones with GCC are
// checked where they are expanded, as min; elsewhere lane by lane.
template <bool Truncate, int W>
LUMO_LANES_INLINE IntLanes<W> floatsToInts(const Lanes<W>& x) {
    using I = IntLanes<W>;
    if constexpr (W == 1) {
        return I(Truncate ? _mm_cvttss_si32(_mm_set_ss(x.v)) : _mm_cvtss_si32(_mm_set_ss(x.v)));
    } else if constexpr (W == 4) {
        return I((typename I::Ints)(Truncate ? _mm_cvttps_epi32(x.v) : _mm_cvtps_epi32(x.v)));
    }
#if defined(__GNUC__) && !defined(__clang__)
    else if constexpr (W == 8) {
        return I(Truncate ? __builtin_ia32_cvttps2dq256(x.v) : __builtin_ia32_cvtps2dq256(x.v));
    } else if constexpr (Truncate) {
        return I(__builtin_ia32_cvttps2dq512_mask(x.v, __v16si{}, 0xFFFF, _MM_FROUND_CUR_DIRECTION));
    } else {
        return I(__builtin_ia32_cvtps2dq512_mask(x.v, __v16si{}, 0xFFFF, _MM_FROUND_CUR_DIRECTION));
    }
#else
    else {
        typename I::Ints r;
        for (int i = 0; i < W; ++i) r[i] = floatsToInts<Truncate, 1>(Lanes<1>(x.v[i])).v;
        return I(r);
    }
#endif
}

} // namespace lanes_detail

// Each float rounded toward zero to a 32-bit integer; NaN, infinities and
// values outside [-2^31, 2^31) give 0x80000000 (-2^31).
template <int W>
LUMO_LANES_INLINE IntLanes<W> truncateToInts(const Lanes<W>& x) {
    return lanes_detail::floatsToInts<true, W>(x);
}

// Each float rounded to a 32-bit integer in the current rounding mode (to
// nearest, ties to even, unless a host changed it); NaN, infinities and
// values outside the range give 0x80000000, as truncateToInts.
template <int W>
LUMO_LANES_INLINE IntLanes<W> roundToInts(const Lanes<W>& x) {
    return lanes_detail::floatsToInts<false, W>(x);
}

// Each integer to the float nearest it in the current rounding mode (exact up
// to 2^24): cvtdq2ps at every width.
template <int W>
LUMO_LANES_INLINE Lanes<W> toFloats(const IntLanes<W>& x) {
    if constexpr (W == 1) return Lanes<1>(static_cast<float>(x.v));
    else return Lanes<W>(__builtin_convertvector(x.v, typename Lanes<W>::Float));
}

// The patterns of W 64-bit integer lanes seen as the 2 W floats of the same
// register, lane k of x in floats 2 k (low half) and 2 k + 1 (high half):
// no instruction.
template <int W>
LUMO_LANES_INLINE Lanes<2 * W> floatsOf(const Int64Lanes<W>& x)
    requires(W >= 2)
{
    return Lanes<2 * W>((typename Lanes<2 * W>::Float)x.v);
}

} // namespace lumo::dsp

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
