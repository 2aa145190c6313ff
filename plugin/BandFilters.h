#pragma once

// The filters of the equaliser's signal path: the peaking sections that isolate
// and level each band, and the low and high cut at the end of the chain. Plain
// classes in double precision, driven by the processor and by tests alike.

namespace korvane
{

/** One stereo peaking section (direct form I) with shared coefficients. */
class PeakingBiquad
{
public:
    // Coefficients as designed, not divided by a0.
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a0 = 0.0, a1 = 0.0, a2 = 0.0;

    double leftX1 = 0.0, leftX2 = 0.0, leftY1 = 0.0, leftY2 = 0.0;
    double rightX1 = 0.0, rightX2 = 0.0, rightY1 = 0.0, rightY2 = 0.0;

    // The inputs the current coefficients were computed from.
    double cachedRate = -1.0, cachedFrequency = -1.0, cachedGainDb = -1.0, cachedBandwidth = -1.0;

    /** An inactive section is skipped and keeps its history untouched. */
    bool active = false;

    /** Designs the section for centre frequency f (Hz), bandwidth (octaves),
        processing rate and amplitude factor A (10 to the power dB/40). */
    void design (double frequency, double bandwidth, double rate, double amplitude) noexcept;

    /** True when the section is active and was designed from exactly these inputs. */
    bool isDesignedFor (double rate, double frequency, double gainDb, double bandwidth) const noexcept
    {
        return active && rate == cachedRate && frequency == cachedFrequency && gainDb == cachedGainDb
               && bandwidth == cachedBandwidth;
    }

    void rememberInputs (double rate, double frequency, double gainDb, double bandwidth) noexcept
    {
        cachedRate = rate;
        cachedFrequency = frequency;
        cachedGainDb = gainDb;
        cachedBandwidth = bandwidth;
    }

    double processLeft (double x) noexcept { return tick (x, leftX1, leftX2, leftY1, leftY2); }
    double processRight (double x) noexcept { return tick (x, rightX1, rightX2, rightY1, rightY2); }

private:
    // Normalised once per design; the same quotients a per-sample division would give.
    double nb0 = 0.0, nb1 = 0.0, nb2 = 0.0, na1 = 0.0, na2 = 0.0;

    double tick (double x, double& x1, double& x2, double& y1, double& y2) const noexcept
    {
        const double y = nb0 * x + nb1 * x1 + nb2 * x2 - na1 * y1 - na2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

/** First-order high-pass: the bilinear transform of s / (s + wc), without pre-warping. */
class LowCutFilter
{
public:
    double b0 = 0.0, b1 = 0.0, feedback = 0.0;
    double leftY1 = 0.0, rightY1 = 0.0;
    double leftX1 = 0.0, rightX1 = 0.0;

    void design (double cutoff, double rate) noexcept;

    double processLeft (double x) noexcept { return tick (x, leftX1, leftY1); }
    double processRight (double x) noexcept { return tick (x, rightX1, rightY1); }

private:
    double tick (double x, double& x1, double& y1) const noexcept
    {
        const double y = b0 * x + b1 * x1 + feedback * y1;
        x1 = x;
        y1 = y;
        return y;
    }
};

/** One-pole smoothing low-pass. */
class HighCutFilter
{
public:
    double coefficient = 1.0, complement = 0.0;
    double leftState = 0.0, rightState = 0.0;

    void design (double cutoff, double rate) noexcept;

    double processLeft (double y) noexcept { return leftState = complement * leftState + coefficient * y; }
    double processRight (double y) noexcept { return rightState = complement * rightState + coefficient * y; }
};

} // namespace korvane
