#pragma once

// The SIMD layer of the pipelined kernel: a row of eight doubles (and the
// masks and floats that go with it) held in registers of KORVANE_KERNEL_WIDTH
// doubles, with the operations the kernel needs. Written over GCC's vector
// extensions (which clang compiles too); the few operations that the generic
// form compiles badly on an instruction set have that set's intrinsics here,
// and nowhere else. Every operation is exact IEEE arithmetic or a move of
// bits: no multiply and add are ever fused, so every width, SSE2 to AVX-512
// and NEON, gives the same bits.
//
// Compiled once per instruction set, so everything is in an unnamed namespace:
// the copies never stand in for one another at link time.

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#ifndef KORVANE_KERNEL_WIDTH
#error "KORVANE_KERNEL_WIDTH must be 2, 4 or 8"
#endif

// Where intrinsics do better than the generic form.
#if KORVANE_KERNEL_WIDTH == 2 && defined(__SSE2__)
#define KORVANE_SIMD_SSE2 1
#elif KORVANE_KERNEL_WIDTH == 4 && defined(__AVX2__)
#define KORVANE_SIMD_AVX2 1
#elif KORVANE_KERNEL_WIDTH == 8 && defined(__AVX512F__)
#define KORVANE_SIMD_AVX512 1
#elif KORVANE_KERNEL_WIDTH != 2
#error "a kernel wider than two doubles needs AVX2 (4) or AVX-512 (8)"
#endif

#define KORVANE_INLINE [[gnu::always_inline]] inline

namespace korvane::simd
{
namespace
{
constexpr int width = KORVANE_KERNEL_WIDTH;
constexpr int regs = 8 / width;

using V = double __attribute__ ((vector_size (8 * width)));
using M = long long __attribute__ ((vector_size (8 * width)));
using FV = float __attribute__ ((vector_size (4 * width)));
using FM = int __attribute__ ((vector_size (4 * width)));
using Pair = double __attribute__ ((vector_size (16)));

//==============================================================================
// One register.

/** m ? a : b, lane by lane; every mask lane is all ones or all zeros. */
KORVANE_INLINE V blend (M m, V a, V b) noexcept
{
#if KORVANE_SIMD_AVX2
    // The sign bit decides. GCC's generic form, and the intrinsic (which GCC
    // folds into it), compare the mask with zero first wherever the mask was
    // not worked out in sight, as one read from memory is.
    V r;
    asm ("vblendvpd %3, %1, %2, %0" : "=x"(r) : "x"(a), "x"(b), "x"(m));
    return r;
#else
    return m ? a : b;
#endif
}

/** The same for single precision. */
KORVANE_INLINE FV blend (FM m, FV a, FV b) noexcept
{
#if KORVANE_SIMD_AVX2
    FV r;
    asm ("vblendvps %3, %1, %2, %0" : "=x"(r) : "x"(a), "x"(b), "x"(m));
    return r;
#else
    return m ? a : b;
#endif
}

/** Single precision widened to double, exactly. */
KORVANE_INLINE V widen (FV f) noexcept
{
#if KORVANE_SIMD_AVX2
    // GCC splits the generic conversion of four floats into halves and inserts; this is one instruction.
    return reinterpret_cast<V> (_mm256_cvtps_pd (reinterpret_cast<__m128> (f)));
#else
    return __builtin_convertvector (f, V);
#endif
}

/** Bit i set when lane i of the mask is set. */
KORVANE_INLINE unsigned setLanes (M m) noexcept
{
#if KORVANE_SIMD_SSE2
    return static_cast<unsigned> (_mm_movemask_pd (reinterpret_cast<__m128d> (m)));
#elif KORVANE_SIMD_AVX2
    return static_cast<unsigned> (_mm256_movemask_pd (reinterpret_cast<__m256d> (m)));
#elif KORVANE_SIMD_AVX512
    const auto x = reinterpret_cast<__m512i> (m);
    return _mm512_test_epi64_mask (x, x);
#else
    unsigned bits = 0;
    for (int i = 0; i < width; ++i)
        bits |= (m[i] != 0 ? 1u : 0u) << i;
    return bits;
#endif
}

//==============================================================================
// A row: eight lanes, left channel in 0-3, right in 4-7.

struct Row
{
    V v[regs];
};

struct MaskRow
{
    M v[regs];
};

struct FloatRow
{
    FV v[regs];
};

struct FloatMaskRow
{
    FM v[regs];
};

//==============================================================================
// A band row: a setting of each band, which both channels share. With a row
// of two registers (AVX2), one for each channel, both hold the same values; a
// band row holds one of them and serves both. The compiler then knows the two
// channels' operands are one value: a mask is loaded into a register once for
// both, and the step's settings take half the memory (llvm-mca's models of
// Zen 3, Skylake and Haswell: 1 to 5 % fewer cycles in the busy steps). With
// one register (AVX-512) a band row is a row, holding both channels; so it is
// with four (SSE2, NEON), where GCC compiled the steps with the halves shared
// into 2 to 7 % more instructions, and SSE2's compressors ran 14 % slower.

#define KORVANE_BAND_ROWS (KORVANE_KERNEL_WIDTH == 4)

#if KORVANE_BAND_ROWS
constexpr int bandRegs = 1;

struct BandRow
{
    V v[bandRegs];
};

struct BandMaskRow
{
    M v[bandRegs];
};

struct FloatBandRow
{
    FV v[bandRegs];
};

struct FloatBandMaskRow
{
    FM v[bandRegs];
};
#else
constexpr int bandRegs = regs;

using BandRow = Row;
using BandMaskRow = MaskRow;
using FloatBandRow = FloatRow;
using FloatBandMaskRow = FloatMaskRow;
#endif

/** The band row's register that register k of a row pairs with. */
constexpr int bandRegOf (int k) noexcept
{
    return k % bandRegs;
}

#define KORVANE_ROW_OPERATOR(op)                                                              \
    KORVANE_INLINE Row operator op (const Row& a, const Row& b) noexcept                      \
    {                                                                                         \
        Row r;                                                                                \
        for (int k = 0; k < regs; ++k)                                                        \
            r.v[k] = a.v[k] op b.v[k];                                                        \
        return r;                                                                             \
    }                                                                                         \
    KORVANE_INLINE Row operator op (const Row& a, double b) noexcept                          \
    {                                                                                         \
        Row r;                                                                                \
        for (int k = 0; k < regs; ++k)                                                        \
            r.v[k] = a.v[k] op b;                                                             \
        return r;                                                                             \
    }                                                                                         \
    KORVANE_INLINE Row operator op (double a, const Row& b) noexcept                          \
    {                                                                                         \
        Row r;                                                                                \
        for (int k = 0; k < regs; ++k)                                                        \
            r.v[k] = a op b.v[k];                                                             \
        return r;                                                                             \
    }                                                                                         \
    KORVANE_INLINE FloatRow operator op (const FloatRow& a, const FloatRow& b) noexcept       \
    {                                                                                         \
        FloatRow r;                                                                           \
        for (int k = 0; k < regs; ++k)                                                        \
            r.v[k] = a.v[k] op b.v[k];                                                        \
        return r;                                                                             \
    }

KORVANE_ROW_OPERATOR (+)
KORVANE_ROW_OPERATOR (-)
KORVANE_ROW_OPERATOR (*)
KORVANE_ROW_OPERATOR (/)
#undef KORVANE_ROW_OPERATOR

#if KORVANE_BAND_ROWS
#define KORVANE_BAND_OPERATOR(RowType, BandType, op)                                          \
    KORVANE_INLINE RowType operator op (const RowType& a, const BandType& b) noexcept         \
    {                                                                                         \
        RowType r;                                                                            \
        for (int k = 0; k < regs; ++k)                                                        \
            r.v[k] = a.v[k] op b.v[bandRegOf (k)];                                            \
        return r;                                                                             \
    }                                                                                         \
    KORVANE_INLINE RowType operator op (const BandType& a, const RowType& b) noexcept         \
    {                                                                                         \
        RowType r;                                                                            \
        for (int k = 0; k < regs; ++k)                                                        \
            r.v[k] = a.v[bandRegOf (k)] op b.v[k];                                            \
        return r;                                                                             \
    }

KORVANE_BAND_OPERATOR (Row, BandRow, +)
KORVANE_BAND_OPERATOR (Row, BandRow, -)
KORVANE_BAND_OPERATOR (Row, BandRow, *)
KORVANE_BAND_OPERATOR (FloatRow, FloatBandRow, +)
KORVANE_BAND_OPERATOR (FloatRow, FloatBandRow, *)
#undef KORVANE_BAND_OPERATOR
#endif

#define KORVANE_MASK_OPERATOR(op)                                                             \
    KORVANE_INLINE MaskRow operator op (const MaskRow& a, const MaskRow& b) noexcept          \
    {                                                                                         \
        MaskRow r;                                                                            \
        for (int k = 0; k < regs; ++k)                                                        \
            r.v[k] = a.v[k] op b.v[k];                                                        \
        return r;                                                                             \
    }

KORVANE_MASK_OPERATOR (&)
KORVANE_MASK_OPERATOR (|)
#undef KORVANE_MASK_OPERATOR

KORVANE_INLINE MaskRow operator~ (const MaskRow& a) noexcept
{
    MaskRow r;
    for (int k = 0; k < regs; ++k)
        r.v[k] = ~a.v[k];
    return r;
}

#define KORVANE_ROW_COMPARISON(name, op)                                        \
    KORVANE_INLINE MaskRow name (const Row& a, double b) noexcept               \
    {                                                                           \
        MaskRow r;                                                              \
        for (int k = 0; k < regs; ++k)                                          \
            r.v[k] = a.v[k] op b;                                               \
        return r;                                                               \
    }

KORVANE_ROW_COMPARISON (equalTo, ==)
KORVANE_ROW_COMPARISON (atLeast, >=)
KORVANE_ROW_COMPARISON (atMost, <=)
KORVANE_ROW_COMPARISON (below, <)
#undef KORVANE_ROW_COMPARISON

/** m ? a : b, lane by lane, for rows of any kind; a band mask (fewer
    registers than the rows) serves both channels. */
template <typename RowType, typename Mask>
KORVANE_INLINE RowType selectLanes (const Mask& m, const RowType& a, const RowType& b) noexcept
{
    constexpr int maskRegs = sizeof (m.v) / sizeof (m.v[0]);
    RowType r;
    for (int k = 0; k < regs; ++k)
        r.v[k] = blend (m.v[k % maskRegs], a.v[k], b.v[k]);
    return r;
}

KORVANE_INLINE Row select (const MaskRow& m, const Row& a, const Row& b) noexcept { return selectLanes (m, a, b); }
KORVANE_INLINE FloatRow select (const FloatMaskRow& m, const FloatRow& a, const FloatRow& b) noexcept { return selectLanes (m, a, b); }

#if KORVANE_BAND_ROWS
KORVANE_INLINE Row select (const BandMaskRow& m, const Row& a, const Row& b) noexcept { return selectLanes (m, a, b); }
KORVANE_INLINE FloatRow select (const FloatBandMaskRow& m, const FloatRow& a, const FloatRow& b) noexcept { return selectLanes (m, a, b); }
#endif

/** x in every lane: a broadcast (V {} + x is an addition, which the compiler
    must keep for a value it cannot see, since it makes -0 into +0). */
KORVANE_INLINE Row splatRow (double x) noexcept
{
#if KORVANE_KERNEL_WIDTH == 2
    const V lanes = { x, x };
#elif KORVANE_KERNEL_WIDTH == 4
    const V lanes = { x, x, x, x };
#else
    const V lanes = { x, x, x, x, x, x, x, x };
#endif

    Row r;
    for (int k = 0; k < regs; ++k)
        r.v[k] = lanes;
    return r;
}

/** The magnitude of every lane, by clearing the sign bit as fabs does. */
KORVANE_INLINE Row magnitude (const Row& x) noexcept
{
    Row r;
    for (int k = 0; k < regs; ++k)
        r.v[k] = reinterpret_cast<V> (reinterpret_cast<M> (x.v[k]) & 0x7fffffffffffffffLL);
    return r;
}

/** `value` (not negative) with the sign bit of `signSource`, lane by lane, as copysign does. */
KORVANE_INLINE Row withSignOf (const Row& value, const Row& signSource) noexcept
{
    Row r;
    for (int k = 0; k < regs; ++k)
        r.v[k] = reinterpret_cast<V> (reinterpret_cast<M> (value.v[k])
                                      | (reinterpret_cast<M> (signSource.v[k]) & static_cast<long long> (0x8000000000000000ULL)));
    return r;
}

//==============================================================================
// Memory, conversions, lane tests.

/** A row of any kind from eight values in memory. */
template <typename RowType, typename Value>
KORVANE_INLINE RowType loadRow (const Value* p) noexcept
{
    static_assert (sizeof (RowType) == 8 * sizeof (Value));
    RowType r;
    std::memcpy (&r, p, sizeof (r));
    return r;
}

KORVANE_INLINE Row load (const double* p) noexcept { return loadRow<Row> (p); }
KORVANE_INLINE MaskRow loadMask (const int64_t* p) noexcept { return loadRow<MaskRow> (p); }
KORVANE_INLINE FloatRow loadFloats (const float* p) noexcept { return loadRow<FloatRow> (p); }
KORVANE_INLINE FloatMaskRow loadFloatMask (const int32_t* p) noexcept { return loadRow<FloatMaskRow> (p); }

/** A band row from the eight lanes of a row in memory whose channels hold the same values. */
template <typename BandType, typename Value>
KORVANE_INLINE BandType loadBandRow (const Value* p) noexcept
{
    BandType r;
    std::memcpy (&r, p, sizeof (r));
    return r;
}

KORVANE_INLINE BandRow loadBand (const double* p) noexcept { return loadBandRow<BandRow> (p); }
KORVANE_INLINE BandMaskRow loadBandMask (const int64_t* p) noexcept { return loadBandRow<BandMaskRow> (p); }
KORVANE_INLINE FloatBandRow loadFloatBand (const float* p) noexcept { return loadBandRow<FloatBandRow> (p); }
KORVANE_INLINE FloatBandMaskRow loadFloatBandMask (const int32_t* p) noexcept { return loadBandRow<FloatBandMaskRow> (p); }

/** A band row as a row: each channel's registers from it. */
#if KORVANE_BAND_ROWS
KORVANE_INLINE Row acrossChannels (const BandRow& b) noexcept
{
    Row r;
    for (int k = 0; k < regs; ++k)
        r.v[k] = b.v[bandRegOf (k)];
    return r;
}

KORVANE_INLINE MaskRow acrossChannels (const BandMaskRow& b) noexcept
{
    MaskRow r;
    for (int k = 0; k < regs; ++k)
        r.v[k] = b.v[bandRegOf (k)];
    return r;
}
#else
template <typename RowType>
KORVANE_INLINE const RowType& acrossChannels (const RowType& b) noexcept
{
    return b;
}
#endif

KORVANE_INLINE void store (double* p, const Row& r) noexcept { std::memcpy (p, &r, sizeof (r)); }
KORVANE_INLINE void storeFloats (float* p, const FloatRow& r) noexcept { std::memcpy (p, &r, sizeof (r)); }

/** Double lanes rounded to single precision, lane for lane. */
KORVANE_INLINE FloatRow toFloat (const Row& r) noexcept
{
    FloatRow f;
    for (int k = 0; k < regs; ++k)
        f.v[k] = __builtin_convertvector (r.v[k], FV);
    return f;
}

KORVANE_INLINE Row toDouble (const FloatRow& f) noexcept
{
    Row r;
    for (int k = 0; k < regs; ++k)
        r.v[k] = widen (f.v[k]);
    return r;
}

/** A float mask from a double one of the same lanes. */
KORVANE_INLINE FloatMaskRow narrow (const MaskRow& m) noexcept
{
    FloatMaskRow f;
    for (int k = 0; k < regs; ++k)
        f.v[k] = __builtin_convertvector (m.v[k], FM);
    return f;
}

#if KORVANE_BAND_ROWS
KORVANE_INLINE FloatBandMaskRow narrow (const BandMaskRow& m) noexcept
{
    FloatBandMaskRow f;
    for (int k = 0; k < bandRegs; ++k)
        f.v[k] = __builtin_convertvector (m.v[k], FM);
    return f;
}
#endif

/** Which lanes of a mask are set, as bits 0-7. */
KORVANE_INLINE unsigned laneBits (const MaskRow& m) noexcept
{
    unsigned bits = 0;
    for (int k = 0; k < regs; ++k)
        bits |= setLanes (m.v[k]) << (width * k);
    return bits;
}

/** True when every lane of the mask is set. */
KORVANE_INLINE bool allLanes (const MaskRow& m) noexcept
{
    M all = m.v[0];
    for (int k = 1; k < regs; ++k)
        all &= m.v[k];

    return setLanes (all) == (1u << width) - 1u;
}

KORVANE_INLINE bool anyLane (const MaskRow& m) noexcept
{
    M all = m.v[0];
    for (int k = 1; k < regs; ++k)
        all |= m.v[k];

    return setLanes (all) != 0;
}

//==============================================================================
// Moves between lanes.

/** Lane p + 1 takes lane p, lane 0 of each channel the new frame's value. */
KORVANE_INLINE Row shiftIn (const Row& r, double left, double right) noexcept
{
    Row out;
#if KORVANE_KERNEL_WIDTH == 2
    out.v[0] = __builtin_shufflevector (V { left, left }, r.v[0], 0, 2);
    out.v[1] = __builtin_shufflevector (r.v[0], r.v[1], 1, 2);
    out.v[2] = __builtin_shufflevector (V { right, right }, r.v[2], 0, 2);
    out.v[3] = __builtin_shufflevector (r.v[2], r.v[3], 1, 2);
#elif KORVANE_SIMD_AVX2
    // Lanes moved up by one (vpermpd), the new frame blended into lane 0.
    out.v[0] = reinterpret_cast<V> (_mm256_blend_pd (_mm256_permute4x64_pd (reinterpret_cast<__m256d> (r.v[0]), 0x90),
                                                     _mm256_set1_pd (left), 1));
    out.v[1] = reinterpret_cast<V> (_mm256_blend_pd (_mm256_permute4x64_pd (reinterpret_cast<__m256d> (r.v[1]), 0x90),
                                                     _mm256_set1_pd (right), 1));
#else
    const V fresh { left, 0.0, 0.0, 0.0, right, 0.0, 0.0, 0.0 };
    out.v[0] = __builtin_shufflevector (r.v[0], fresh, 8, 0, 1, 2, 12, 4, 5, 6);
#endif
    return out;
}

/** Lane 3 of each channel, (left, right). */
KORVANE_INLINE Pair lastLanes (const Row& r) noexcept
{
#if KORVANE_KERNEL_WIDTH == 2
    return __builtin_shufflevector (r.v[1], r.v[3], 1, 3);
#elif KORVANE_KERNEL_WIDTH == 4
    return Pair { r.v[0][3], r.v[1][3] };
#else
    return Pair { r.v[0][3], r.v[0][7] };
#endif
}

/** Left and right halves exchanged: lane e takes lane (e + 4) % 8. */
KORVANE_INLINE Row swapHalves (const Row& r) noexcept
{
    Row out;
#if KORVANE_KERNEL_WIDTH == 8
    out.v[0] = __builtin_shufflevector (r.v[0], r.v[0], 4, 5, 6, 7, 0, 1, 2, 3);
#else
    for (int k = 0; k < regs; ++k)
        out.v[k] = r.v[(k + regs / 2) % regs];
#endif
    return out;
}

KORVANE_INLINE MaskRow swapHalves (const MaskRow& m) noexcept
{
    Row r;
    std::memcpy (&r, &m, sizeof (r));
    r = swapHalves (r);
    MaskRow out;
    std::memcpy (&out, &r, sizeof (out));
    return out;
}

#if KORVANE_SIMD_AVX2
//==============================================================================
/** The lanes of at most two bands, both channels, gathered into one register
    and scattered back: slots 0 and 1 hold the left channel's lanes, 2 and 3
    the right's (with one band, both of a channel's slots hold it). A curve
    that only those bands take then works on one register where the row has
    two; every lane still goes through the same operations. */
struct LanePacking
{
    // vpermps indices, two per double; a band's lanes stand alike in both channels' registers.
    __m256i gather, scatterLeft, scatterRight;
};

/** How many bands have their lanes set in `lanes` (a band row's eight
    lanes, both channels alike). */
inline int bandsSet (const int64_t* lanes) noexcept
{
    int count = 0;
    for (int e = 0; e < 4; ++e)
        count += lanes[e] != 0 ? 1 : 0;
    return count;
}

/** Whether the bands whose lanes are set in `lanes` gather into one register:
    one band or two. */
inline bool packable (const int64_t* lanes) noexcept
{
    const int count = bandsSet (lanes);
    return count == 1 || count == 2;
}

/** The packing of the bands whose lanes are set in `lanes`; false unless
    they are packable. */
inline bool packingOf (const int64_t* lanes, LanePacking& packing) noexcept
{
    if (! packable (lanes))
        return false;

    const int count = bandsSet (lanes);

    int bands[2] {}, found = 0;
    for (int e = 0; e < 4; ++e)
        if (lanes[e] != 0)
            bands[found++] = e;

    alignas (32) int32_t gather[8], scatterLeft[8], scatterRight[8];

    for (int slot = 0; slot < 4; ++slot)
    {
        const int lane = bands[slot % 2 < count ? slot % 2 : 0];
        gather[2 * slot] = 2 * lane;
        gather[2 * slot + 1] = 2 * lane + 1;
    }

    for (int e = 0; e < 4; ++e)
    {
        const int slot = count == 2 && bands[1] == e ? 1 : 0; // lanes outside the bands take any slot
        scatterLeft[2 * e] = 2 * slot;
        scatterLeft[2 * e + 1] = 2 * slot + 1;
        scatterRight[2 * e] = 2 * (slot + 2);
        scatterRight[2 * e + 1] = 2 * (slot + 2) + 1;
    }

    const auto indices = [] (const int32_t* i) { return _mm256_load_si256 (reinterpret_cast<const __m256i*> (i)); };
    packing = { indices (gather), indices (scatterLeft), indices (scatterRight) };
    return true;
}

KORVANE_INLINE V permuteDoubles (V v, __m256i indices) noexcept
{
    return reinterpret_cast<V> (_mm256_permutevar8x32_ps (reinterpret_cast<__m256> (v), indices));
}

KORVANE_INLINE V gatherLanes (const Row& r, const LanePacking& packing) noexcept
{
    return reinterpret_cast<V> (_mm256_blend_pd (reinterpret_cast<__m256d> (permuteDoubles (r.v[0], packing.gather)),
                                                 reinterpret_cast<__m256d> (permuteDoubles (r.v[1], packing.gather)), 0b1100));
}

KORVANE_INLINE Row scatterLanes (V packed, const LanePacking& packing) noexcept
{
    return { { permuteDoubles (packed, packing.scatterLeft), permuteDoubles (packed, packing.scatterRight) } };
}
#endif
} // namespace
} // namespace korvane::simd
