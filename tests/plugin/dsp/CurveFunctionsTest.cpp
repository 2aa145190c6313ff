// The drive curves' own sine and arctangent: within one ulp of the true value
// (long double's sinl and atanl, eleven bits finer than a double) over the
// ranges the curves use, exact at the special values, and the same bits in
// every lane of every vector width.

// The 4- and 8-lane forms are built here without AVX; GCC notes that such
// vectors pass differently between translation units, which none of them do.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "dsp/CurveFunctions.h"

#include <gtest/gtest.h>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>

namespace
{
constexpr double halfPi13 = 1.5707963267949; // where the Transistor curve stops asking for a sine
constexpr double infinity = std::numeric_limits<double>::infinity();

using Vector2 = double __attribute__ ((vector_size (16)));
using Vector4 = double __attribute__ ((vector_size (32)));
using Vector8 = double __attribute__ ((vector_size (64)));

template <int Width>
using Vector = std::conditional_t<Width == 2, Vector2, std::conditional_t<Width == 4, Vector4, Vector8>>;

uint64_t bitsOf (double x)
{
    uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

/** How many units in the last place of the double nearest to `exact` lie between it and `value`. */
double ulpsFrom (double value, long double exact)
{
    const double nearest = static_cast<double> (exact);
    const double magnitude = std::fabs (nearest);
    const double ulp = std::nextafter (magnitude, infinity) - magnitude;
    return static_cast<double> (std::fabs ((static_cast<long double> (value) - exact) / static_cast<long double> (ulp)));
}

struct Range
{
    const char* name;
    double low, high;
};

/** The largest error over random points of the range and both its ends, each of either sign. */
template <typename Function, typename Exact>
double worstError (const Range& range, Function&& function, Exact&& exact, double& where)
{
    std::mt19937_64 random (7);
    std::uniform_real_distribution<double> uniform (range.low, range.high);
    double worst = 0.0;

    for (int i = 0; i < 100000; ++i)
    {
        double x = i == 0 ? range.low : i == 1 ? std::nextafter (range.high, 0.0) : uniform (random);
        x = (i & 2) != 0 ? -x : x;
        const double error = ulpsFrom (function (x), exact (static_cast<long double> (x)));

        if (error > worst)
        {
            worst = error;
            where = x;
        }
    }

    return worst;
}

double sine (double x) { return korvane::curves::sineWithinHalfPi (x); }
double arctangent (double x) { return korvane::curves::arctangent (x); }
long double exactSine (long double x) { return sinl (x); }
long double exactArctangent (long double x) { return atanl (x); }
} // namespace

TEST (CurveFunctions, SineIsWithinOneUlpUpToTheTransistorLimit)
{
    // Each side of pi/4, where the sine hands over to the cosine of the distance to pi/2.
    const Range ranges[] = { { "tiny", 0x1p-1022, 0x1p-26 },   { "small", 0x1p-26, 0.01 }, { "to pi/8", 0.01, 0.3926990816987241 },
                             { "to pi/4", 0.3926990816987241, 0.7853981633974483 },
                             { "beyond pi/4", 0.7853981633974483, 1.2 }, { "to the limit", 1.2, halfPi13 } };

    for (const auto& range : ranges)
    {
        double where = 0.0;
        const double worst = worstError (range, sine, exactSine, where);
        EXPECT_LE (worst, 1.0) << range.name << ": " << worst << " ulp at " << where;
    }
}

TEST (CurveFunctions, ArctangentIsWithinOneUlpEverywhere)
{
    // Each stretch reduced around another point (none, 0.5, 1, 1.5, infinity), and far out.
    const Range ranges[] = { { "tiny", 0x1p-1022, 0x1p-27 },     { "below 7/16", 0x1p-27, 0.4375 }, { "around 0.5", 0.4375, 0.6875 },
                             { "around 1", 0.6875, 1.1875 },     { "around 1.5", 1.1875, 2.4375 }, { "to 100", 2.4375, 100.0 },
                             { "to 2^66", 100.0, 0x1p66 },       { "beyond", 0x1p66, 1.0e300 } };

    for (const auto& range : ranges)
    {
        double where = 0.0;
        const double worst = worstError (range, arctangent, exactArctangent, where);
        EXPECT_LE (worst, 1.0) << range.name << ": " << worst << " ulp at " << where;
    }
}

TEST (CurveFunctions, SpecialValues)
{
    using korvane::curves::arctangent;
    using korvane::curves::sineWithinHalfPi;

    // Signed zeros keep their sign.
    EXPECT_EQ (bitsOf (sineWithinHalfPi (0.0)), bitsOf (0.0));
    EXPECT_EQ (bitsOf (sineWithinHalfPi (-0.0)), bitsOf (-0.0));
    EXPECT_EQ (bitsOf (arctangent (0.0)), bitsOf (0.0));
    EXPECT_EQ (bitsOf (arctangent (-0.0)), bitsOf (-0.0));

    // A subnormal is its own sine and arctangent.
    const double subnormal = std::numeric_limits<double>::denorm_min() * 3.0;
    EXPECT_EQ (sineWithinHalfPi (-subnormal), -subnormal);
    EXPECT_EQ (arctangent (subnormal), subnormal);

    // At -1 and 1: +-pi/4 rounded, as libm gives it. The Tube curve at 0 asks
    // for atan (-1) and the kernels rely on the two agreeing to the bit.
    const double quarterPi = static_cast<double> (atanl (1.0L));
    EXPECT_EQ (bitsOf (arctangent (1.0)), bitsOf (quarterPi));
    EXPECT_EQ (bitsOf (arctangent (-1.0)), bitsOf (-quarterPi));
    EXPECT_EQ (bitsOf (arctangent (-1.0)), bitsOf (std::atan (-1.0)));

    // Infinities go to +-pi/2 rounded; NaN stays NaN.
    const double halfPi = static_cast<double> (atanl (static_cast<long double> (infinity)));
    EXPECT_EQ (arctangent (infinity), halfPi);
    EXPECT_EQ (arctangent (-infinity), -halfPi);
    EXPECT_TRUE (std::isnan (arctangent (std::numeric_limits<double>::quiet_NaN())));

    // At the Transistor limit the sine is 1 to the last bit.
    EXPECT_EQ (sineWithinHalfPi (halfPi13), 1.0);
    EXPECT_EQ (sineWithinHalfPi (-halfPi13), -1.0);
}

double doubledArctangent (double x)
{
    using namespace korvane::curves;
    return finishArctangent<true> (reduceForArctangent<true> (x));
}

TEST (CurveFunctions, DoubledArctangentIsTwiceTheArctangentToTheBit)
{
    // Every stretch, including series small enough to leave the normal range
    // and subnormal arguments, both signs, the special values, and the same
    // again with subnormals flushed to zero as the audio thread has them.
    const Range ranges[] = { { "subnormal", 0x1p-1074, 0x1p-1022 }, { "tiny", 0x1p-1022, 0x1p-340 },
                             { "small", 0x1p-340, 0x1p-27 },        { "below 7/16", 0x1p-27, 0.4375 },
                             { "around 0.5", 0.4375, 0.6875 },     { "around 1", 0.6875, 1.1875 },
                             { "around 1.5", 1.1875, 2.4375 },     { "far", 2.4375, 1.0e300 } };
    const double specials[] = { 0.0, -0.0, 0.5, 0.5 + 0x1p-53, 1.0, -1.0, 1.5, infinity, -infinity };

    const auto expectTwice = [] (double x, const char* what) {
        const double twice = 2.0 * korvane::curves::arctangent (x);
        EXPECT_EQ (bitsOf (doubledArctangent (x)), bitsOf (twice)) << what << ": atan (" << x << ")";
    };

    for (const bool flushed : { false, true })
    {
#if defined(__SSE__)
        const unsigned saved = _mm_getcsr();
        if (flushed)
            _mm_setcsr (saved | 0x8040); // flush to zero, denormals are zero
#else
        if (flushed)
            continue;
#endif
        std::mt19937_64 random (5);

        for (const auto& range : ranges)
        {
            // Uniform in the exponent, so each stretch's small end is tried as often as its large one.
            std::uniform_real_distribution<double> exponent (std::log2 (range.low), std::log2 (range.high));

            for (int i = 0; i < 20000; ++i)
            {
                const double x = std::clamp (std::exp2 (exponent (random)), range.low, range.high);
                expectTwice ((i & 1) != 0 ? -x : x, range.name);
            }
        }

        for (const double x : specials)
            expectTwice (x, "special");

        EXPECT_TRUE (std::isnan (doubledArctangent (std::numeric_limits<double>::quiet_NaN())));
#if defined(__SSE__)
        _mm_setcsr (saved);
#endif
    }
}

template <int Width>
void expectLanesMatchScalar (const char* name)
{
    std::mt19937_64 random (11);
    std::uniform_real_distribution<double> angle (-halfPi13, halfPi13);
    std::uniform_real_distribution<double> exponent (-30.0, 30.0);

    for (int i = 0; i < 20000; ++i)
    {
        Vector<Width> x, y;

        for (int lane = 0; lane < Width; ++lane)
        {
            x[lane] = angle (random);
            y[lane] = std::copysign (std::exp2 (exponent (random)), angle (random));
        }

        const Vector<Width> sines = korvane::curves::sineWithinHalfPi (x);
        const Vector<Width> arctangents = korvane::curves::arctangent (y);

        for (int lane = 0; lane < Width; ++lane)
        {
            ASSERT_EQ (bitsOf (sines[lane]), bitsOf (sine (x[lane]))) << name << ", lane " << lane << ", sin " << x[lane];
            ASSERT_EQ (bitsOf (arctangents[lane]), bitsOf (arctangent (y[lane]))) << name << ", lane " << lane << ", atan " << y[lane];
        }
    }
}

TEST (CurveFunctions, EveryVectorWidthGivesTheScalarBitsInEveryLane)
{
    expectLanesMatchScalar<2> ("2 lanes");
    expectLanesMatchScalar<4> ("4 lanes");
    expectLanesMatchScalar<8> ("8 lanes");
}
