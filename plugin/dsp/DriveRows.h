#pragma once

// The four drive models on a row of lanes (VectorRow.h), for the pipelined
// kernel: the same operations on the same values as the frame-by-frame models
// (DriveModels.h), lane by lane. Compiled into each kernel for its
// instruction set, so everything is in an unnamed namespace.

#include "DriveModes.h"
#include "VectorRow.h"

#include <cmath>

#ifndef KORVANE_VECTOR_CURVES
#define KORVANE_VECTOR_CURVES 0
#endif

#if KORVANE_VECTOR_CURVES
#include "CurveFunctions.h"
#endif

// AVX2 gathers the lanes of a curve that one or two bands take into one
// register (see Pipeline::packedTransistor); with libm's curves every lane is
// a call anyway.
#define KORVANE_PACKS_CURVES (KORVANE_SIMD_AVX2 && KORVANE_VECTOR_CURVES)

namespace korvane::pipelined
{
namespace
{
using namespace simd;

using drive::transistorLimit;
using drive::transistorScale;
using drive::tubeOffset;

struct CurveConstants
{
    double transistorCeiling, transistorFloor;
};

#if ! KORVANE_VECTOR_CURVES
/** A libm function lane by lane, in `lanes` only. */
template <typename Function>
KORVANE_INLINE Row eachLane (const Row& x, unsigned lanes, Function function) noexcept
{
    double values[8];
    store (values, x);
    for (int e = 0; e < 8; ++e)
        if ((lanes >> e) & 1u)
            values[e] = function (values[e]);
    return load (values);
}

/** libm's atan in `lanes`; the vector build splits the arctangent instead (see TubeStart). */
KORVANE_INLINE Row arctangentRow (const Row& x, unsigned lanes) noexcept
{
    return eachLane (x, lanes, [] (double v) { return std::atan (v); });
}
#endif

#if KORVANE_PACKS_CURVES
/** "Transistor" in every lane of one register: transistor()'s operations. */
KORVANE_INLINE V transistorCurve (V x, double ceiling) noexcept
{
    const V a = curves::detail::magnitude (x);
    const V curve = curves::sineOfMagnitude (a) * transistorScale;
    return curves::detail::withSignOf (a >= transistorLimit ? splatRow (ceiling).v[0] : curve, x);
}

/** "Tube" in every lane of one register, the curve whole (see finishTube). */
KORVANE_INLINE V tubeCurve (V x) noexcept
{
    return curves::finishArctangent<true> (curves::reduceForArctangent<true> (x - 1.0)) + 2.0 * tubeOffset;
}
#endif

/** "Transistor" in the lanes of `mode`: 0 stays itself, beyond the clamp the
    curve's limits, else sin (x) x transistorScale. */
KORVANE_INLINE Row transistor (const Row& x, const Row& other, const BandMaskRow& mode, const CurveConstants& c) noexcept
{
#if KORVANE_VECTOR_CURVES
    // The curve is odd: the sine of a magnitude rounds as the sine of its
    // negative does, the scale's product too, and the floor is minus the
    // ceiling. So every lane takes its magnitude's curve, clamped to the
    // ceiling, with x's sign: 0 stays itself, a NaN stays a NaN, and `mode`
    // picks once, all unmasked.
    const Row a = magnitude (x);
    Row curve;
    for (int k = 0; k < regs; ++k)
        curve.v[k] = curves::sineOfMagnitude (a.v[k]);

    const Row clamped = select (atLeast (a, transistorLimit), splatRow (c.transistorCeiling), curve * transistorScale);
    return select (mode, withSignOf (clamped, x), other);
#else
    const MaskRow inMode = acrossChannels (mode);
    const MaskRow high = atLeast (x, transistorLimit), low = atMost (x, -transistorLimit);
    const MaskRow curve = inMode & ~(equalTo (x, 0.0) | high | low);
    Row r = select (inMode & high, splatRow (c.transistorCeiling), select (inMode & low, splatRow (c.transistorFloor), other));
    r = select (inMode & equalTo (x, 0.0), x, r);

    if (const unsigned lanes = laneBits (curve); lanes != 0)
        r = select (curve, eachLane (x, lanes, [] (double v) { return std::sin (v); }) * transistorScale, r);

    return r;
#endif
}

/** "Tube", (atan (x - 1) + tubeOffset) x 2, in two halves: the step
    starts it before its other stages and finishes it after them, so that the
    arctangent's division has completed by the time its series needs it. */
struct TubeStart
{
#if KORVANE_VECTOR_CURVES
    curves::ArctangentReduction<V> halves[regs];
#else
    Row x;
#endif
};

KORVANE_INLINE TubeStart startTube (const Row& x) noexcept
{
    TubeStart t;
#if KORVANE_VECTOR_CURVES
    for (int k = 0; k < regs; ++k)
        t.halves[k] = curves::reduceForArctangent<true> (x.v[k] - 1.0);
#else
    t.x = x;
#endif
    return t;
}

/** The curve in the lanes of `mode`, `atZero` at 0; `other` elsewhere.
    SignFromOther: `t` began a step earlier (see beginStage2), and the sign is
    taken from `other` (see below). */
template <bool SignFromOther>
KORVANE_INLINE Row finishTube (const TubeStart& t, const Row& other, const BandMaskRow& mode, const Row& atZero) noexcept
{
#if KORVANE_VECTOR_CURVES
    // The vector arctangent of -1 is libm's to the bit (-pi/4 rounded), so the
    // curve itself gives `atZero` at 0: every lane takes the curve, unmasked.
    // (a + b) 2 is 2a + 2b to the bit, and the arctangent comes doubled (see
    // finishArctangent): one multiply fewer after the series' long chain.
    // The arctangent's argument is driveInput - 1, whose sign the result
    // takes. In the Tube lanes `other` is still driveInput (the lanes of
    // every other model, and Tube's at rest, are elsewhere), so where the
    // curve began earlier in the step the sign is worked out again from it,
    // the same bits, rather than carried across the step.
    (void) atZero;
    Row doubled;
    for (int k = 0; k < regs; ++k)
    {
        auto half = t.halves[k];
        if constexpr (SignFromOther)
            half.signSource = other.v[k] - 1.0;
        doubled.v[k] = curves::finishArctangent<true> (half);
    }

    return select (mode, doubled + 2.0 * tubeOffset, other);
#else
    const MaskRow inMode = acrossChannels (mode);
    const MaskRow zero = equalTo (t.x, 0.0);
    const MaskRow curve = inMode & ~zero;
    Row r = select (inMode & zero, atZero, other);

    if (const unsigned lanes = laneBits (curve); lanes != 0)
        r = select (curve, (arctangentRow (t.x - 1.0, lanes) + tubeOffset) * 2.0, r);

    return r;
#endif
}

/** The compressors of every lane in one go, in single precision as the model is. */
struct CompressorRow
{
    FloatRow runningGain;
    FloatBandRow threshold, attack, gainScale, gainOffset, makeUp, driveMakeUp;
    BandRow release;
    FloatBandMaskRow plainScale, floatLanes; // floatLanes: `lanes` narrowed, once per run
    BandMaskRow lanes;

    /** Moves the running gains on by a frame; returns the compressed band, `other` in the other lanes. */
    template <bool Masked>
    KORVANE_INLINE Row process (FloatRow& gain, const Row& driveInput, const Row& other, const MaskRow& valid) const noexcept
    {
        const FloatRow x = toFloat (driveInput);
        FloatRow attacked, released, q;
        FloatMaskRow attacking;

        for (int k = 0; k < regs; ++k)
        {
            const FV level = gain.v[k] * x.v[k];
            const FM levelSign = reinterpret_cast<FM> (level) & 0x7fffffff;
            attacking.v[k] = reinterpret_cast<FV> (levelSign) > threshold.v[bandRegOf (k)];
            const FV ratio = x.v[k] / threshold.v[bandRegOf (k)];
            q.v[k] = reinterpret_cast<FV> (reinterpret_cast<FM> (ratio) & 0x7fffffff) * attack.v[bandRegOf (k)];
        }

        const Row g = toDouble (gain);
        attacked = toFloat (g / (1.0 + toDouble (q)));
        released = toFloat (g + release * (1.0 - g));

        for (int k = 0; k < regs; ++k)
            released.v[k] = released.v[k] > 1.0f ? FV {} + 1.0f : released.v[k];

        const FloatRow next = select (attacking, attacked, released);
        if constexpr (Masked)
            gain = select (narrow (acrossChannels (lanes) & valid), next, gain);
        else
            gain = select (floatLanes, next, gain);

        const FloatRow scaled = select (plainScale, next, gainScale * next + gainOffset);
        return select (lanes, toDouble (((scaled * x) * makeUp) * driveMakeUp), other);
    }
};
} // namespace
} // namespace korvane::pipelined
