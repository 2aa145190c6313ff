#pragma once

// The left and right value of one frame side by side in one SIMD register
// (SSE2 on x86-64, NEON on arm64): the frame-by-frame path's part of the SIMD
// layer, as VectorRow.h is the kernels'. Both channels go through the same
// operations in the same order, so working on the pair gives every lane
// exactly the IEEE result that the scalar code would give for that channel, at
// half the instructions. Written over the vector extensions; where SSE2's
// intrinsics do better, they are used here and nowhere else. The block
// frame's input clamp is here too, for the same reason.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvane
{

/** (left, right) in double precision. Arithmetic operators work lane by lane;
    a scalar operand stands for the pair (scalar, scalar). */
using StereoPair = double __attribute__ ((vector_size (16)));

/** Single-precision lanes: (left, right) in lanes 0 and 1, lanes 2 and 3 unused. */
using FloatLanes = float __attribute__ ((vector_size (16)));

inline StereoPair makePair (double left, double right) noexcept { return StereoPair { left, right }; }

inline StereoPair splat (double value) noexcept { return StereoPair { value, value }; }

using PairMask = int64_t __attribute__ ((vector_size (16)));

/** True when both lanes are 0 (of either sign). */
inline bool isZero (StereoPair pair) noexcept
{
#if defined(__SSE2__)
    return _mm_movemask_pd (_mm_cmpeq_pd (pair, StereoPair {})) == 3;
#else
    const PairMask zero = pair == 0.0;
    return (zero[0] & zero[1]) != 0;
#endif
}

/** Lanes 0 and 1 rounded to single precision (lanes 2 and 3 become 0). */
inline FloatLanes toFloatLanes (StereoPair pair) noexcept
{
#if defined(__SSE2__)
    return _mm_cvtpd_ps (pair);
#else
    using TwoFloats = float __attribute__ ((vector_size (8)));
    const TwoFloats rounded = __builtin_convertvector (pair, TwoFloats);
    return __builtin_shufflevector (rounded, TwoFloats {}, 0, 1, 2, 3);
#endif
}

/** Lanes 0 and 1 widened to double precision. */
inline StereoPair toStereoPair (FloatLanes lanes) noexcept
{
#if defined(__SSE2__)
    return _mm_cvtps_pd (lanes);
#else
    return __builtin_convertvector (__builtin_shufflevector (lanes, lanes, 0, 1), StereoPair);
#endif
}

/** Two adjacent floats, first[0] and first[1], into lanes 0 and 1 in one load; lanes 2 and 3 become 0. */
inline FloatLanes loadTwo (const float* first) noexcept
{
#if defined(__SSE2__)
    return _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (first)));
#else
    return FloatLanes { first[0], first[1], 0.0f, 0.0f };
#endif
}

/** True when |lane| < limit in both lanes; false when either lane is a NaN. */
inline bool bothMagnitudesBelow (StereoPair pair, double limit) noexcept
{
#if defined(__SSE2__)
    const StereoPair magnitude = _mm_andnot_pd (_mm_set1_pd (-0.0), pair);
    return _mm_movemask_pd (_mm_cmplt_pd (magnitude, _mm_set1_pd (limit))) == 3;
#else
    const auto magnitude = reinterpret_cast<StereoPair> (reinterpret_cast<PairMask> (pair) & 0x7fffffffffffffffLL);
    const PairMask below = magnitude < limit;
    return (below[0] & below[1]) != 0;
#endif
}

/** (a[0], b[0]): the left lanes of two pairs side by side. */
inline StereoPair leftLanes (StereoPair a, StereoPair b) noexcept { return __builtin_shufflevector (a, b, 0, 2); }

/** (a[1], b[1]): the right lanes of two pairs side by side. */
inline StereoPair rightLanes (StereoPair a, StereoPair b) noexcept { return __builtin_shufflevector (a, b, 1, 3); }

/** x > 1 ? 1 : x in every lane, NaN included (a NaN compares false and stays). */
inline FloatLanes atMostOne (FloatLanes x) noexcept
{
#if defined(__SSE2__)
    return _mm_min_ps (_mm_set1_ps (1.0f), x); // minps returns its second operand for a NaN
#else
    return x > 1.0f ? FloatLanes {} + 1.0f : x;
#endif
}

/** The absolute value of every lane, by clearing the sign bit as fabs does. */
inline FloatLanes absolute (FloatLanes lanes) noexcept
{
    using Bits = int32_t __attribute__ ((vector_size (16)));
    return reinterpret_cast<FloatLanes> (reinterpret_cast<Bits> (lanes) & 0x7fffffff);
}

//==============================================================================
/** x within lower .. upper, and a NaN read as silence: a NaN let into the
    recursive filters would stay there for ever. Infinities are caught by the
    bounds like any other value. */
inline float clampSample (float x, float lower, float upper) noexcept
{
    if (x != x)
        return 0.0f;

    return x < lower ? lower : (x > upper ? upper : x);
}

/** clampSample on every sample of a line. */
inline void clampSamples (float* samples, int numSamples, float lower, float upper) noexcept
{
    int i = 0;

#if defined(__SSE2__)
    // Four at a time: the same values, in the instructions' own forms. maxps
    // and minps give their second operand where either is NaN, so a NaN
    // passes both bounds and the ordered mask then clears it. (GCC vectorised
    // the scalar form into 22 instructions for four samples; this takes 12.)
    const __m128 low = _mm_set1_ps (lower), high = _mm_set1_ps (upper);

    for (; i + 4 <= numSamples; i += 4)
    {
        const __m128 x = _mm_loadu_ps (samples + i);
        const __m128 bounded = _mm_min_ps (high, _mm_max_ps (low, x));
        _mm_storeu_ps (samples + i, _mm_and_ps (bounded, _mm_cmpord_ps (bounded, bounded)));
    }
#endif

    for (; i < numSamples; ++i)
        samples[i] = clampSample (samples[i], lower, upper);
}

} // namespace korvane
