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
// Every element type: a broadcast (the constructor from one T), load and
// store (a T's alignment is enough), + and -, the comparisons < <= > >=
// (lessThan is <) into a Mask (all ones in a lane where it holds), and
// select(m, a, b) (a where m is set). Masks: & | and ! (the lanes where it
// does not hold), maskBits(m) (one bit a lane, lane 0 lowest), all(m) and
// any(m).
// Floating lanes: * and /, min and max, bits() and fromBits() (the IEEE
// patterns as unsigned integers of the element's size), selectBySign(s, a, b)
// (a where s's sign bit is set), and gather(table, i) of patterns by index.
// min(a, b) and max(a, b) are the SSE minimum and maximum, a < b ? a : b and
// a > b ? a : b: b where either is NaN, and of two zeros.
// Float lanes: sameBitsMask and oddLanes.
// Integer lanes: & | ^, << and >> (arithmetic) and shiftRightLogical by a
// count from 0 to the element's bits - 1, equal(a, b); + - and << wrap
// around as the instructions do. Conversions between float and integer
// lanes and between float and double lanes, and the patterns of 64-bit
// integer lanes seen as floats, are the free functions at the end.
//
// One source for every compiler: the operations are the compiler's vector
// operators, or an SSE/SSE2 instruction applied to each 16 bytes of a wider
// vector, which any x86-64 function may use. An instruction of a wider set
// cannot be written here: these functions are inlined into functions of every
// target, and both compilers check an intrinsic against the function it is
// written in. Which wider instructions the compiler makes of them is checked
// by the speed comparisons, not assumed. Raw intrinsics of one width are left
// only where a single width is the design; the list is at the end of this
// file.
#if !defined(__GNUC__) || !defined(__x86_64__)
#error "the lanes are built with GCC or clang for x86-64"
#endif

#include <immintrin.h>

#include <bit>
#include <cstdint>
#include <type_traits>
#include <utility>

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

// Bytes bytes as a vector of 64-bit words.
template <int Bytes>
struct WordsOf {
    typedef long long Vector __attribute__((vector_size(Bytes)));
};
template <int Bytes>
using Words = typename WordsOf<Bytes>::Vector;
// Functions hand vectors over in this wrapper, never bare: the compiler warns
// of the calling convention for a bare wide vector even where it is inlined.
template <int Bytes>
struct WordsBox {
    Words<Bytes> v;
};

// Half H (0 low, 1 high) of a vector of 64-bit words.
template <int H, int Bytes, std::size_t... I>
LUMO_LANES_INLINE WordsBox<Bytes / 2> halfOfWords(const Words<Bytes>& w, std::index_sequence<I...>) {
    return {__builtin_shufflevector(w, w, (H * static_cast<int>(sizeof...(I)) + static_cast<int>(I))...)};
}
template <int H, int Bytes>
LUMO_LANES_INLINE WordsBox<Bytes / 2> halfOf(const Words<Bytes>& w) {
    return halfOfWords<H, Bytes>(w, std::make_index_sequence<Bytes / 16>{});
}
// Two vectors of 64-bit words side by side, low then high.
template <int Bytes, std::size_t... I>
LUMO_LANES_INLINE WordsBox<2 * Bytes> joinedWords(const Words<Bytes>& low, const Words<Bytes>& high,
                                                  std::index_sequence<I...>) {
    return {__builtin_shufflevector(low, high, static_cast<int>(I)...)};
}
template <int Bytes>
LUMO_LANES_INLINE WordsBox<2 * Bytes> joinedWords(const Words<Bytes>& low, const Words<Bytes>& high) {
    return joinedWords<Bytes>(low, high, std::make_index_sequence<Bytes / 4>{});
}

template <class T>
inline constexpr bool kInteger = std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>;

// The sign bits of a mask's lanes (Bytes of them, elements of Element bytes),
// one bit a lane, lane 0 lowest: movmskps or movmskpd on each 16 bytes, the
// pieces' bits side by side.
template <int Element, class V>
LUMO_LANES_INLINE std::uint32_t signBits(const V& m) {
    constexpr int kBytes = sizeof(V);
    if constexpr (kBytes == 16) {
        if constexpr (Element == 4) return static_cast<std::uint32_t>(_mm_movemask_ps((__m128)m));
        else return static_cast<std::uint32_t>(_mm_movemask_pd((__m128d)m));
    } else {
        const Words<kBytes> w = (Words<kBytes>)m;
        const Words<kBytes / 2> low = halfOf<0, kBytes>(w).v;
        const Words<kBytes / 2> high = halfOf<1, kBytes>(w).v;
        constexpr int kHalfLanes = kBytes / 2 / Element;
        return signBits<Element>(low) | (signBits<Element>(high) << kHalfLanes);
    }
}

// Whether every lane of a mask is set (And) or some lane is (Or): the halves
// combined down to 16 bytes, then one movmskps.
template <bool And, class V>
LUMO_LANES_INLINE bool reduceMask(const V& m) {
    constexpr int kBytes = sizeof(V);
    if constexpr (kBytes == 16) {
        const int set = _mm_movemask_ps((__m128)m);
        return And ? set == 0xF : set != 0;
    } else {
        const Words<kBytes> w = (Words<kBytes>)m;
        const Words<kBytes / 2> low = halfOf<0, kBytes>(w).v;
        const Words<kBytes / 2> high = halfOf<1, kBytes>(w).v;
        return reduceMask<And>(And ? low & high : low | high);
    }
}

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

        LUMO_LANES_INLINE friend Mask operator&(const Mask& a, const Mask& b) { return Mask{a.v & b.v}; }
        LUMO_LANES_INLINE friend Mask operator|(const Mask& a, const Mask& b) { return Mask{a.v | b.v}; }
        LUMO_LANES_INLINE friend Mask operator!(const Mask& a) { return Mask{~a.v}; }
        // One bit a lane, lane 0 lowest.
        LUMO_LANES_INLINE friend std::uint32_t maskBits(const Mask& m) {
            return lanes_detail::signBits<static_cast<int>(sizeof(T))>(m.v);
        }
        LUMO_LANES_INLINE friend bool all(const Mask& m) { return lanes_detail::reduceMask<true>(m.v); }
        LUMO_LANES_INLINE friend bool any(const Mask& m) { return lanes_detail::reduceMask<false>(m.v); }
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
    LUMO_LANES_INLINE friend Mask operator<(const LaneVector& a, const LaneVector& b) { return Mask{a.v < b.v}; }
    LUMO_LANES_INLINE friend Mask operator<=(const LaneVector& a, const LaneVector& b) { return Mask{a.v <= b.v}; }
    LUMO_LANES_INLINE friend Mask operator>(const LaneVector& a, const LaneVector& b) { return Mask{a.v > b.v}; }
    LUMO_LANES_INLINE friend Mask operator>=(const LaneVector& a, const LaneVector& b) { return Mask{a.v >= b.v}; }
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
    // min and max: the SSE instruction (_mm_min_ps ...) on 16-byte vectors,
    // elsewhere the comparison and a blend, of which the compiler makes the
    // one instruction of the target (vminps ...).
    LUMO_LANES_INLINE friend LaneVector min(const LaneVector& a, const LaneVector& b)
        requires kFloating
    {
        if constexpr (kBytes == 16 && std::is_same_v<T, float>) return LaneVector(_mm_min_ps(a.v, b.v));
        else if constexpr (kBytes == 16) return LaneVector(_mm_min_pd(a.v, b.v));
        else return LaneVector(a.v < b.v ? a.v : b.v);
    }
    LUMO_LANES_INLINE friend LaneVector max(const LaneVector& a, const LaneVector& b)
        requires kFloating
    {
        if constexpr (kBytes == 16 && std::is_same_v<T, float>) return LaneVector(_mm_max_ps(a.v, b.v));
        else if constexpr (kBytes == 16) return LaneVector(_mm_max_pd(a.v, b.v));
        else return LaneVector(a.v > b.v ? a.v : b.v);
    }
    LUMO_LANES_INLINE friend Bits bits(const LaneVector& a)
        requires kFloating
    {
        return Bits((BitsVector)a.v);
    }
    // |a|: the sign bit cleared.
    LUMO_LANES_INLINE friend LaneVector abs(const LaneVector& a)
        requires kFloating
    {
        return fromBits(bits(a) & Bits(~(Unsigned(1) << (8 * sizeof(T) - 1))));
    }
    // a where the sign bit of s is set, b elsewhere (blendvps from AVX on).
    LUMO_LANES_INLINE friend LaneVector selectBySign(const LaneVector& s, const LaneVector& a, const LaneVector& b)
        requires kFloating
    {
        return LaneVector((decltype(Vector{} < Vector{}))bits(s).v < 0 ? a.v : b.v);
    }
    // The patterns table[i] of each lane's index i (below the table's size),
    // lane by lane.
    LUMO_LANES_INLINE static Bits gather(const Unsigned* table, const Bits& index)
        requires kFloating
    {
        BitsVector r;
        for (int l = 0; l < W; ++l) r[l] = table[index.v[l]];
        return Bits(r);
    }

    // Float lanes.
    // The lanes where a and b hold the same IEEE pattern (-0 differs from
    // +0, a NaN matches only its own payload), one bit a lane, lane 0 lowest.
    LUMO_LANES_INLINE friend std::uint32_t sameBitsMask(const LaneVector& a, const LaneVector& b)
        requires std::is_same_v<T, float>
    {
        return maskBits(Mask{(MaskVector)(bits(a).v == bits(b).v)});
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
    // The product's low bits (it wraps around).
    LUMO_LANES_INLINE friend LaneVector operator*(const LaneVector& a, const LaneVector& b)
        requires kInteger
    {
        return fromPatterns((BitsVector)a.v * (BitsVector)b.v);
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
    using Unsigned = Bits;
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
    LUMO_LANES_INLINE friend Mask operator<(LaneVector a, LaneVector b) { return a.v < b.v; }
    LUMO_LANES_INLINE friend Mask operator<=(LaneVector a, LaneVector b) { return a.v <= b.v; }
    LUMO_LANES_INLINE friend Mask operator>(LaneVector a, LaneVector b) { return a.v > b.v; }
    LUMO_LANES_INLINE friend Mask operator>=(LaneVector a, LaneVector b) { return a.v >= b.v; }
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
    LUMO_LANES_INLINE friend LaneVector abs(LaneVector a)
        requires kFloating
    {
        return fromBits(bits(a) & ~(Bits(1) << (8 * sizeof(T) - 1)));
    }
    LUMO_LANES_INLINE friend LaneVector selectBySign(LaneVector s, LaneVector a, LaneVector b)
        requires kFloating
    {
        return (bits(s) >> (8 * sizeof(T) - 1)) != 0 ? a : b;
    }
    LUMO_LANES_INLINE static Bits gather(const Bits* table, Bits index)
        requires kFloating
    {
        return table[index];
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
    LUMO_LANES_INLINE friend LaneVector operator*(LaneVector a, LaneVector b)
        requires kInteger
    {
        return fromPatterns(static_cast<Bits>(a.v) * static_cast<Bits>(b.v));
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

// The one-value mask (a plain bool, which the friends cannot be found for).
LUMO_LANES_INLINE bool any(bool m) { return m; }
LUMO_LANES_INLINE bool all(bool m) { return m; }
LUMO_LANES_INLINE std::uint32_t maskBits(bool m) { return m ? 1u : 0u; }

namespace lanes_detail {
// The W lanes of x as doubles, one conversion of the whole register.
template <class V, std::size_t... I>
LUMO_LANES_INLINE DoubleLanes<sizeof...(I)> doublesOf(const V& x, std::index_sequence<I...>) {
    return DoubleLanes<sizeof...(I)>(typename DoubleLanes<sizeof...(I)>::Double{static_cast<double>(x[I])...});
}
} // namespace lanes_detail

// W float lanes as doubles, DW to a vector: part[k] holds lanes k DW ..
// k DW + DW - 1. Four floats go into one four-double vector or two
// two-double ones, eight into one eight-double vector.

template <int DW, int W>
struct DoublesOf {
    static_assert(W % DW == 0);
    static constexpr int kParts = W / DW;
    DoubleLanes<DW> part[kParts];
};

// Each float exactly as a double. Four floats into two two-double vectors:
// cvtps2pd of each half; else one conversion of the whole register, written
// lane by lane (the compiler's generic conversion would split it into halves,
// the list of lanes becomes the one vcvtps2pd).
template <int DW, int W>
LUMO_LANES_INLINE DoublesOf<DW, W> toDoubles(const Lanes<W>& x) {
    if constexpr (W == 1) {
        return {{DoubleLanes<1>(static_cast<double>(x.v))}};
    } else if constexpr (W == 4 && DW == 2) {
        return {{DoubleLanes<2>(_mm_cvtps_pd(x.v)), DoubleLanes<2>(_mm_cvtps_pd(_mm_movehl_ps(x.v, x.v)))}};
    } else {
        static_assert(W == DW && (W == 4 || W == 8));
        return {{lanes_detail::doublesOf(x.v, std::make_index_sequence<W>{})}};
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
// instructions give 0x80000000 for it and for NaN. Wider vectors take the
// instruction on each 16 bytes.
template <bool Truncate, int W>
LUMO_LANES_INLINE IntLanes<W> floatsToInts(const Lanes<W>& x) {
    using I = IntLanes<W>;
    if constexpr (W == 1) {
        return I(Truncate ? _mm_cvttss_si32(_mm_set_ss(x.v)) : _mm_cvtss_si32(_mm_set_ss(x.v)));
    } else if constexpr (W == 4) {
        return I((typename I::Ints)(Truncate ? _mm_cvttps_epi32(x.v) : _mm_cvtps_epi32(x.v)));
    } else {
        using Half = Lanes<W / 2>;
        const Words<4 * W> w = (Words<4 * W>)x.v;
        const Half lowIn((typename Half::Float)halfOf<0, 4 * W>(w).v);
        const Half highIn((typename Half::Float)halfOf<1, 4 * W>(w).v);
        const Words<2 * W> low = (Words<2 * W>)floatsToInts<Truncate, W / 2>(lowIn).v;
        const Words<2 * W> high = (Words<2 * W>)floatsToInts<Truncate, W / 2>(highIn).v;
        return I((typename I::Ints)joinedWords<2 * W>(low, high).v);
    }
}

} // namespace lanes_detail

// Each float rounded toward zero to a 32-bit integer; NaN, infinities and
// values outside [-2^31, 2^31) give 0x80000000 (-2^31).
template <int W>
LUMO_LANES_INLINE IntLanes<W> truncateToInts(const Lanes<W>& x) {
    return lanes_detail::floatsToInts<true, W>(x);
}

// truncateToInts of floats the caller knows to lie inside (-2^31, 2^31) (not
// NaN): the language's conversion, which is exact there and the one
// instruction at every width (cvttps2dq).
template <int W>
LUMO_LANES_INLINE IntLanes<W> truncateInRange(const Lanes<W>& x) {
    if constexpr (W == 1) return IntLanes<1>(static_cast<std::int32_t>(x.v));
    else return IntLanes<W>(__builtin_convertvector(x.v, typename IntLanes<W>::Ints));
}

// Each float rounded to a 32-bit integer in the current rounding mode (to
// nearest, ties to even, unless a host changed it); NaN, infinities and
// values outside the range give 0x80000000, as truncateToInts.
template <int W>
LUMO_LANES_INLINE IntLanes<W> roundToInts(const Lanes<W>& x) {
    return lanes_detail::floatsToInts<false, W>(x);
}

// std::trunc on each lane, for every float (infinities and NaN included):
// the conversion to an integer and back, with x's sign, below 2^23 in
// magnitude (every float from there on is whole, and so are infinities; NaN
// stays NaN).
template <int W>
LUMO_LANES_INLINE Lanes<W> truncateLanes(const Lanes<W>& x);

// Each integer to the float nearest it in the current rounding mode (exact up
// to 2^24): cvtdq2ps at every width.
template <int W>
LUMO_LANES_INLINE Lanes<W> toFloats(const IntLanes<W>& x) {
    if constexpr (W == 1) return Lanes<1>(static_cast<float>(x.v));
    else return Lanes<W>(__builtin_convertvector(x.v, typename Lanes<W>::Float));
}

// Each integer exactly as a double (cvtdq2pd).
template <int W>
LUMO_LANES_INLINE DoubleLanes<W> intsToDoubles(const IntLanes<W>& x) {
    if constexpr (W == 1) return DoubleLanes<1>(static_cast<double>(x.v));
    else return lanes_detail::doublesOf(x.v, std::make_index_sequence<W>{});
}

// Each double rounded toward zero to a 32-bit integer, for doubles known to
// lie inside the integers' range (cvttpd2dq).
template <int W>
LUMO_LANES_INLINE IntLanes<W> truncateDoubles(const DoubleLanes<W>& x) {
    if constexpr (W == 1) return IntLanes<1>(static_cast<std::int32_t>(x.v));
    else return IntLanes<W>(__builtin_convertvector(x.v, typename IntLanes<W>::Ints));
}

// A mask of integer lanes as the mask of as many double lanes (each lane's
// bits widened, vpmovsxdq).
template <int W>
LUMO_LANES_INLINE typename DoubleLanes<W>::Mask toDoubleMask(const typename IntLanes<W>::Mask& m) {
    if constexpr (W == 1) return m;
    else return {__builtin_convertvector(m.v, typename DoubleLanes<W>::MaskVector)};
}

// The patterns of float lanes as 32-bit integers, and back: no instruction.
template <int W>
LUMO_LANES_INLINE IntLanes<W> patternsOf(const Lanes<W>& x) {
    if constexpr (W == 1) return IntLanes<1>(std::bit_cast<std::int32_t>(x.v));
    else return IntLanes<W>((typename IntLanes<W>::Ints)x.v);
}
template <int W>
LUMO_LANES_INLINE Lanes<W> floatsWithPatterns(const IntLanes<W>& x) {
    if constexpr (W == 1) return Lanes<1>(std::bit_cast<float>(x.v));
    else return Lanes<W>((typename Lanes<W>::Float)x.v);
}

// A mask of integer lanes as the mask of as many float lanes (the same bits).
template <int W>
LUMO_LANES_INLINE typename Lanes<W>::Mask toFloatMask(const typename IntLanes<W>::Mask& m) {
    if constexpr (W == 1) return m;
    else return {(typename Lanes<W>::MaskVector)m.v};
}

template <int W>
LUMO_LANES_INLINE Lanes<W> truncateLanes(const Lanes<W>& x) {
    if constexpr (W == 1) {
        return Lanes<1>(__builtin_truncf(x.v));
    } else {
        using Bits = typename Lanes<W>::Bits;
        const Bits sign(0x80000000u);
        const Lanes<W> cut = Lanes<W>::fromBits(bits(toFloats<W>(truncateToInts<W>(x))) | (bits(x) & sign));
        return select(abs(x) < Lanes<W>(8388608.0f), cut, x);
    }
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

// Where the engine still writes intrinsics, and why: each is a single width
// by design, or no arithmetic on lanes at all. Everything else is written over
// the lanes above (and lane_groups.h), one source for every width and every
// compiler.
//   engine/dsp/common/lanes.h: this file; SSE and SSE2 instructions on 16
//     bytes at a time, which every x86-64 function may use.
//   engine/dsp/voice/unison_reads.h (readFramesWindow16): the window reads of
//     sixteen lanes pick their taps from four loaded vectors by two-register
//     permutes into a mask register, which only AVX-512 has; narrower widths
//     read through the gather of readFramesOf.
//   engine/dsp/common/denormal_guard.h: the MXCSR register's flush-to-zero
//     flags, read and set; no lanes.
//   engine/dsp/common/byte_moves.cpp: the Windows build's memcpy and memmove,
//     sixteen bytes a move; no floats.
//   engine/dsp/voice/grain_engine.cpp (playEight): vzeroupper after the
//     eight-lane loop, for the SSE code after it.
//   The tape's kernels (tape_chunk_stages.h, tape_stage_lanes.h,
//     tape_flutter_lanes.h), chosen per level in tape_kernels.h: four at
//     every level by design. A frame's four interpolation taps are read as
//     one vector and transposed four by four, its read position is worked
//     out two doubles at a time, the left and right channels of the
//     recursive stages share one register as a pair (one-instruction loads
//     and stores of two floats), and the flutter terms are transposed four
//     by four into step order.
// The bare vector types (__m128 ...) remain only in the thin per-width
// wrappers that tests call (sse2.h, avx2.h, sine_run.h, exp_run.h,
// tanh_single.h), each a call of the lanes' form.

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
