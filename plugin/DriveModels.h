#pragma once

// The four drive models a band can send its driven share through: two static
// curves and two gain-riding compressors that share one algorithm.

#include <cmath>

namespace korvane
{

enum DriveMode : int
{
    transistorMode = 0,
    tubeMode = 1,
    fastCompressorMode = 2,
    slowCompressorMode = 3
};

namespace drive
{
/** "Transistor": a sine clipper, odd, slope 1.41421356 at zero, flat beyond +-pi/2. */
inline double transistor (double x) noexcept
{
    constexpr double limit = 1.5707963267949;

    if (x == 0.0)
        return x; // sin of a signed zero is that zero

    x = x < -limit ? -limit : (x > limit ? limit : x);
    return std::sin (x) * 1.41421356;
}

inline double tubeCurve (double x) noexcept
{
    return (std::atan (x - 1.0) + 0.78539816339745) * 2.0;
}

/** The tube curve at exactly 0 (not quite 0, since the constant is not exactly pi/4). */
inline const double tubeAtZero = tubeCurve (0.0);

/** "Tube": a shifted arctangent, slope 1 at zero, squeezing negative peaks harder. */
inline double tube (double x) noexcept
{
    return x == 0.0 ? tubeAtZero : tubeCurve (x);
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

    /** Shapes both channels, left first. w is the band's drive amount (normalised). */
    void process (double xLeft, double xRight, float w, double& sLeft, double& sRight) noexcept
    {
        const float driveMakeUp = w * w + 1.0f;
        sLeft = static_cast<double> (shape (gainLeft, static_cast<float> (xLeft), driveMakeUp));
        sRight = static_cast<double> (shape (gainRight, static_cast<float> (xRight), driveMakeUp));
    }

private:
    float shape (float& gain, float x, float driveMakeUp) noexcept
    {
        const float g = gain;
        float next;

        // The detector looks at the level after the gain; the attack step grows
        // with how far the input itself exceeds the threshold.
        if (std::fabs (g * x) > threshold)
        {
            const float q = std::fabs (x / threshold) * attack;
            next = static_cast<float> (static_cast<double> (g) / (1.0 + static_cast<double> (q)));
        }
        else
        {
            next = static_cast<float> (static_cast<double> (g)
                                       + static_cast<double> (release) * (1.0 - static_cast<double> (g)));

            if (next > 1.0f)
                next = 1.0f;
        }

        gain = next;
        return ((gainScale * next + gainOffset) * x) * makeUp * driveMakeUp;
    }
};

} // namespace korvane
