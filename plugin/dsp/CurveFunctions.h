#pragma once

// Sine and arctangent for the two static drive curves, written once for a
// plain double and for GCC's vectors of doubles, from nothing but IEEE add,
// subtract, multiply and divide (no fused multiply-add) and lane selects. The
// same input therefore gives the same bits in every lane of every vector width,
// and the whole function inlines into the kernel that calls it: no call, no
// spilled registers, no branch on the data.
//
// Both stay within one ulp of the true value (checked against long double in
// CurveFunctionsTest). The method and the polynomial coefficients are those of
// fdlibm's __kernel_sin, __kernel_cos and atan (Copyright (C) 1993 by Sun
// Microsystems, Inc.; permission to use, copy, modify and distribute is freely
// granted, provided that this notice is preserved), made branch-free: every
// lane works out each case and keeps its own.
//
// Each kernel compiles these for its own instruction set, so they are in an
// unnamed namespace: an out-of-line copy (a Debug build, or any call GCC
// chooses not to inline) stays in its object, and the linker can never hand
// the AVX2 kernel a copy compiled for SSE2, or the other way round.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace korvane::curves
{
namespace
{
namespace detail
{
template <typename T>
inline T splat (double value) noexcept
{
    return T {} + value;
}

/** |x|: the sign bit cleared. */
template <typename T>
inline T magnitude (T x) noexcept
{
    if constexpr (std::is_same_v<T, double>)
    {
        return std::fabs (x);
    }
    else
    {
        using Bits = decltype (x < x);
        return reinterpret_cast<T> (reinterpret_cast<Bits> (x) & std::numeric_limits<long long>::max());
    }
}

/** `value` (not negative) with the sign bit of `signSource`. */
template <typename T>
inline T withSignOf (T value, T signSource) noexcept
{
    if constexpr (std::is_same_v<T, double>)
    {
        return std::copysign (value, signSource);
    }
    else
    {
        using Bits = decltype (value < value);
        const Bits sign = reinterpret_cast<Bits> (signSource) & std::numeric_limits<long long>::min();
        return reinterpret_cast<T> (reinterpret_cast<Bits> (value) | sign);
    }
}

/** sin (x) for |x| <= pi/4. */
template <typename T>
inline T sineKernel (T x) noexcept
{
    constexpr double s1 = -1.66666666666666324348e-01, s2 = 8.33333333332248946124e-03,
                     s3 = -1.98412698298579493134e-04, s4 = 2.75573137070700676789e-06,
                     s5 = -2.50507602534068634195e-08, s6 = 1.58969099521155010221e-10;
    const T z = x * x;
    const T v = z * x;
    const T r = s2 + z * (s3 + z * (s4 + z * (s5 + z * s6)));
    return x + v * (s1 + z * r);
}

/** cos (x + y) for |x| <= pi/4, with y a tail far below x's last bit. */
template <typename T>
inline T cosineKernel (T x, T y) noexcept
{
    constexpr double c1 = 4.16666666666666019037e-02, c2 = -1.38888888888741095749e-03,
                     c3 = 2.48015872894767294178e-05, c4 = -2.75573143513906633035e-07,
                     c5 = 2.08757232129817482790e-09, c6 = -1.13596475577881948265e-11;
    const T z = x * x;
    const T w = z * z;
    const T r = z * (c1 + z * (c2 + z * c3)) + w * w * (c4 + z * (c5 + z * c6));
    const T hz = 0.5 * z;
    const T one = splat<T> (1.0);
    const T u = one - hz;
    return u + (((one - u) - hz) + (z * r - x * y));
}
} // namespace detail

/** sin (a) for 0 <= a <= pi/2 (a not negative, +0 included), within one ulp.
    Beyond pi/2 the result is meaningless (the drive curve never asks). */
template <typename T>
inline T sineOfMagnitude (T a) noexcept
{
    using namespace detail;

    // pi/2 in two parts: the first has 33 significant bits, so a - its value
    // is exact for every a between pi/4 and pi/2.
    constexpr double halfPiHead = 1.57079632673412561417e+00, halfPiTail = 6.07710050650619224932e-11;

    const T near = sineKernel (a);

    // Above pi/4: sin (a) = cos (a - pi/2), the argument in a head and a tail.
    const T z = a - halfPiHead;
    const T head = z - halfPiTail;
    const T tail = (z - head) - halfPiTail;
    const T far = cosineKernel (head, tail);

    return a <= 0.78539816339744830962 ? near : far;
}

/** sin (x) for |x| <= pi/2, within one ulp; a signed zero stays itself.
    Beyond pi/2 the result is meaningless (the drive curve never asks). The
    sine is odd, and rounds alike either side of 0: its magnitude's sine
    with x's sign. */
template <typename T>
inline T sineWithinHalfPi (T x) noexcept
{
    return detail::withSignOf (sineOfMagnitude (detail::magnitude (x)), x);
}

/** atan (x) in two halves, so that a caller can put other work between them
    while the division of the first completes: what the first half leaves. */
template <typename T>
struct ArctangentReduction
{
    T reduced, head, tail, signSource;
};

/** The first half of atan (x): the argument reduced around its reference point.
    Doubled: the first half of 2 atan (x) (see finishArctangent). */
template <bool Doubled = false, typename T>
inline ArctangentReduction<T> reduceForArctangent (T x) noexcept
{
    using namespace detail;

    // atan of 0.5, 1, 1.5 and infinity, each as a head and a tail (twice these
    // when doubled, which is exact).
    constexpr double scale = Doubled ? 2.0 : 1.0;
    constexpr double head0 = scale * 4.63647609000806093515e-01, head1 = scale * 7.85398163397448278999e-01,
                     head2 = scale * 9.82793723247329054082e-01, head3 = scale * 1.57079632679489655800e+00;
    constexpr double tail0 = scale * 2.26987774529616870924e-17, tail1 = scale * 3.06161699786838301793e-17,
                     tail2 = scale * 1.39033110312309984516e-17, tail3 = scale * 6.12323399573676603587e-17;

    const T a = magnitude (x);

    // Which reference point a is reduced around: 0 below 7/16, then 0.5, 1
    // and 1.5, and infinity from 39/16 (a NaN lands there and stays NaN).
    const auto small = a < 0.4375;
    const auto nearHalf = a < 0.6875;
    const auto nearOne = a < 1.1875;
    const auto nearOneAndAHalf = a < 2.4375;

    // Around c: (a - c) / (1 + c a), one select of c instead of one of each
    // form. Around 0 that is a / 1, exactly a. For c = 0.5 fdlibm writes
    // (2a - 1) / (2 + a): both parts twice these, each exactly, so the
    // quotient rounds to the same bits. Around infinity: -1 / a.
    const T c = small ? splat<T> (0.0) : nearHalf ? splat<T> (0.5) : nearOne ? splat<T> (1.0) : splat<T> (1.5);
    const T numerator = nearOneAndAHalf ? a - c : splat<T> (-1.0);
    const T denominator = nearOneAndAHalf ? 1.0 + c * a : a;

    // atan (0) is a head and a tail of 0 (see finishArctangent).
    return { numerator / denominator,
             small ? splat<T> (0.0) : nearHalf ? splat<T> (head0) : nearOne ? splat<T> (head1) : nearOneAndAHalf ? splat<T> (head2) : splat<T> (head3),
             small ? splat<T> (0.0) : nearHalf ? splat<T> (tail0) : nearOne ? splat<T> (tail1) : nearOneAndAHalf ? splat<T> (tail2) : splat<T> (tail3),
             x };
}

/** The second half of atan (x): the series around the reference point.
    Doubled (from a doubled first half): 2 atan (x), to the bit the double of
    the plain result. Doubling is exact and every rounding commutes with it,
    so each term may be doubled instead of the sum: the reduced argument
    where the series and the sum take it, the head and tail in their
    constants. The one doubling then runs beside the series' first multiply
    rather than after its long chain. (A series that small products have
    taken below the normal range is doubled less exactly, but there it is
    far below the last bit of the reduced argument it is added to.) */
template <bool Doubled = false, typename T>
inline T finishArctangent (const ArctangentReduction<T>& r) noexcept
{
    using namespace detail;

    constexpr double t0 = 3.33333333333329318027e-01, t1 = -1.99999999998764832476e-01,
                     t2 = 1.42857142725034663711e-01, t3 = -1.11111104054623557880e-01,
                     t4 = 9.09088713343650656196e-02, t5 = -7.69187620504482999495e-02,
                     t6 = 6.66107313738753120669e-02, t7 = -5.83357013379057348645e-02,
                     t8 = 4.97687799461593236017e-02, t9 = -3.65315727442169155270e-02,
                     t10 = 1.62858201153657823623e-02;

    // fdlibm's series, summed as a tree (pairs of terms, then pairs of pairs)
    // instead of its two Horner chains: the same coefficients and no less
    // accurate, but half as many operations wait on one another after the
    // division, which is what the kernels' speed hangs on.
    const T reduced = r.reduced;
    const T z = reduced * reduced;
    const T w = z * z;
    const T w2 = w * w;
    const T w4 = w2 * w2;
    const T low = (t0 + t1 * z) + (t2 + t3 * z) * w;
    const T middle = (t4 + t5 * z) + (t6 + t7 * z) * w;
    const T high = (t8 + t9 * z) + t10 * w;
    const T term = Doubled ? reduced + reduced : reduced;
    const T series = (term * z) * ((low + middle * w2) + high * w4);

    // Around 0, 0 - ((series - 0) - reduced) is fdlibm's reduced - series to
    // the bit: subtracting 0 changes nothing, and a rounded difference negates
    // exactly.
    return withSignOf (r.head - ((series - r.tail) - term), r.signSource);
}

/** atan (x) for every x, within one ulp; a signed zero stays itself, NaN stays NaN. */
template <typename T>
inline T arctangent (T x) noexcept
{
    return finishArctangent (reduceForArctangent (x));
}

} // namespace
} // namespace korvane::curves
