#pragma once

// The four drive models a band can send its driven share through: two static
// curves and two gain-riding compressors that share one algorithm. Each model
// shapes both channels of a frame (left in lane 0, right in lane 1) independently.

#include "DriveModes.h"
#include "StereoPair.h"

#include <cmath>
#include <cstddef>

namespace korvane
{

namespace drive
{
/** The curve at the clamp: inputs beyond it all give these values. */
inline const double transistorCeiling = std::sin (transistorLimit) * transistorScale;
inline const double transistorFloor = std::sin (-transistorLimit) * transistorScale;

/** "Transistor": a sine clipper, odd, slope 1.41421356 at zero, flat beyond +-pi/2. */
inline double transistor (double x) noexcept
{
    if (x == 0.0)
        return x; // sin of a signed zero is that zero

    if (x >= transistorLimit)
        return transistorCeiling;

    if (x <= -transistorLimit)
        return transistorFloor;

    return std::sin (x) * transistorScale;
}

inline double tubeCurve (double x) noexcept
{
    return (std::atan (x - 1.0) + tubeOffset) * 2.0;
}

/** The tube curve at exactly 0 (not quite 0, since the constant is not exactly pi/4). */
inline const double tubeAtZero = tubeCurve (0.0);

/** "Tube": a shifted arctangent, slope 1 at zero, squeezing negative peaks harder. */
inline double tube (double x) noexcept
{
    return x == 0.0 ? tubeAtZero : tubeCurve (x);
}

/** Both channels, left first. */
inline StereoPair transistor (StereoPair x) noexcept
{
    const double left = transistor (x[0]);
    return makePair (left, transistor (x[1]));
}

/** Both channels, left first. */
inline StereoPair tube (StereoPair x) noexcept
{
    const double left = tube (x[0]);
    return makePair (left, tube (x[1]));
}
} // namespace drive

/** Running state and settings of one band's compressor model, in single precision. */
struct CompressorState
{
    float threshold = 1.0f;
    float attack = 1.0f;
    float gainLeft = 0.5f;
    float gainRight = 0.5f;
    float release = 1.0f;
    float gainScale = 0.75f;
    float gainOffset = 0.5f;
    float makeUp = 1.0f;

    /** The settings for one band at a processing rate (rounded to single
        precision): the attack and release factors follow from their exponents.
        The running gains are left alone. */
    void configure (float newThreshold, float attackExponent, float releaseExponent, double roundedRate) noexcept
    {
        threshold = newThreshold;
        gainScale = 1.0f;
        gainOffset = 0.0f;
        attack = static_cast<float> ((288.0 / roundedRate) / std::exp (static_cast<double> (attackExponent) * 127.0 * 0.07));
        makeUp = 5.0f;
        release = static_cast<float> ((192.0 / roundedRate) / std::exp (static_cast<double> (releaseExponent) * 127.0 * 0.0761));
    }

    /** The running gains back to where they start. */
    void reset() noexcept { gainLeft = gainRight = 0.5f; }

    /** Shapes both channels. w is the band's drive amount (normalised). */
    StereoPair process (StereoPair driveInput, float w) noexcept
    {
        const FloatLanes x = toFloatLanes (driveInput);
        const FloatLanes gain = loadTwo (&gainLeft); // with gainRight

        // The detector looks at the level after the gain; the attack step grows
        // with how far the input itself exceeds the threshold. Both outcomes are
        // worked out and one is picked per channel: the choice follows the audio
        // (a quarter to a half of all frames attack), which a branch would mispredict.
        const auto attacking = absolute (gain * x) > threshold;
        const FloatLanes q = absolute (x / threshold) * attack;

        const StereoPair g = toStereoPair (gain);
        const FloatLanes attacked = toFloatLanes (g / (1.0 + toStereoPair (q)));
        FloatLanes released = toFloatLanes (g + static_cast<double> (release) * (1.0 - g));
        released = atMostOne (released);

        const FloatLanes next = attacking ? attacked : released;
        gainLeft = next[0];
        gainRight = next[1];

        // With the scale at 1 and the offset at 0 (as the processor sets them) the
        // scaled gain is the gain itself, bit for bit: the gains are never -0,
        // the one value that 1 x g + 0 would change. Skipping the two steps
        // shortens the band's path through the model.
        const FloatLanes scaled = gainScale == 1.0f && gainOffset == 0.0f ? next : gainScale * next + gainOffset;
        const float driveMakeUp = w * w + 1.0f;
        return toStereoPair ((scaled * x) * makeUp * driveMakeUp);
    }
};

static_assert (offsetof (CompressorState, gainRight) == offsetof (CompressorState, gainLeft) + sizeof (float),
               "the running gains are read as one pair");

} // namespace korvane
