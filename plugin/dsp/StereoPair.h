#pragma once

// The left and right value of one frame side by side in one SSE register.
// Both channels go through the same operations in the same order, so working
// on the pair gives every lane exactly the IEEE result that the scalar code
// would give for that channel, at half the instructions.

#include <cstdint>
#include <emmintrin.h>

namespace korvane
{

/** (left, right) in double precision. Arithmetic operators work lane by lane;
    a scalar operand stands for the pair (scalar, scalar). */
using StereoPair = double __attribute__ ((vector_size (16)));

/** Single-precision lanes: (left, right) in lanes 0 and 1, lanes 2 and 3 unused. */
using FloatLanes = float __attribute__ ((vector_size (16)));

inline StereoPair makePair (double left, double right) noexcept { return StereoPair { left, right }; }

inline StereoPair splat (double value) noexcept { return StereoPair { value, value }; }

/** True when both lanes are 0 (of either sign). */
inline bool isZero (StereoPair pair) noexcept { return _mm_movemask_pd (_mm_cmpeq_pd (pair, StereoPair {})) == 3; }

/** Lanes 0 and 1 rounded to single precision (lanes 2 and 3 become 0). */
inline FloatLanes toFloatLanes (StereoPair pair) noexcept { return _mm_cvtpd_ps (pair); }

/** Lanes 0 and 1 widened to double precision. */
inline StereoPair toStereoPair (FloatLanes lanes) noexcept { return _mm_cvtps_pd (lanes); }

/** Two adjacent floats, first[0] and first[1], into lanes 0 and 1 in one load; lanes 2 and 3 become 0. */
inline FloatLanes loadTwo (const float* first) noexcept
{
    return _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (first)));
}

/** True when |lane| < limit in both lanes; false when either lane is a NaN. */
inline bool bothMagnitudesBelow (StereoPair pair, double limit) noexcept
{
    const StereoPair magnitude = _mm_andnot_pd (_mm_set1_pd (-0.0), pair);
    return _mm_movemask_pd (_mm_cmplt_pd (magnitude, _mm_set1_pd (limit))) == 3;
}

/** (a[0], b[0]): the left lanes of two pairs side by side. */
inline StereoPair leftLanes (StereoPair a, StereoPair b) noexcept { return _mm_unpacklo_pd (a, b); }

/** (a[1], b[1]): the right lanes of two pairs side by side. */
inline StereoPair rightLanes (StereoPair a, StereoPair b) noexcept { return _mm_unpackhi_pd (a, b); }

/** x > 1 ? 1 : x in every lane, NaN included (minps returns its second operand for a NaN). */
inline FloatLanes atMostOne (FloatLanes x) noexcept { return _mm_min_ps (_mm_set1_ps (1.0f), x); }

/** The absolute value of every lane, by clearing the sign bit as fabs does. */
inline FloatLanes absolute (FloatLanes lanes) noexcept
{
    using Bits = int32_t __attribute__ ((vector_size (16)));
    return reinterpret_cast<FloatLanes> (reinterpret_cast<Bits> (lanes) & 0x7fffffff);
}

} // namespace korvane
