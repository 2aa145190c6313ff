#pragma once

// The filters of the equaliser's signal path: the peaking sections that isolate
// and level each band, and the low and high cut at the end of the chain. Plain
// classes in double precision, driven by the processor and by tests alike.
// Each works on both channels of a frame at once (StereoPair); the channels
// share the coefficients and keep separate state in the two lanes.

#include "StereoPair.h"

namespace korvane
{

/** One stereo peaking section (direct form I) with shared coefficients. */
class PeakingBiquad
{
public:
    /** As designed, not divided by a0 (a section not yet designed divides to zeros). */
    struct Coefficients
    {
        double b0 = 0.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;
    };

    /** Designs the section for a centre frequency (Hz), bandwidth (octaves) and
        gain (dB) at the processing rate. An active section already designed from
        exactly these inputs is left as it is, so that a refresh with unchanged
        parameters costs no trigonometry. A gain within 0.02 dB of 0 (compared in
        single precision) leaves the section inactive: it is then skipped and its
        history kept for when it becomes active again. */
    void design (double rate, double frequency, double gainDb, double bandwidth) noexcept;

    /** Takes coefficients designed elsewhere, as a test of the chain does; the
        next design() computes afresh. The history stays. */
    void setCoefficients (const Coefficients& designed, bool shouldBeActive) noexcept;

    bool isActive() const noexcept { return active; }
    const Coefficients& getCoefficients() const noexcept { return coefficients; }

    /** Clears the history; the design stays. */
    void reset() noexcept { x1 = x2 = y1 = y2 = StereoPair {}; }

    /** Far beyond anything a section fed from the clamped input reaches while
        its coefficients hold still. */
    static constexpr double runawayLimit = 1.0e12;

    /** One frame: y = (b0/a0) x + (b1/a0) x1 + (b2/a0) x2 - (a1/a0) y1 - (a2/a0) y2, summed in that order.
        A direct-form section whose coefficients change at every frame (a
        frequency automated frame by frame) can run away although each design
        is stable; once a lane passes runawayLimit, the history is dropped and
        the section starts again from silence with this frame, before the
        values can overflow into infinities and NaNs that would never leave. */
    StereoPair process (StereoPair x) noexcept
    {
        StereoPair y = nb0 * x + nb1 * x1 + nb2 * x2 - na1 * y1 - na2 * y2;

        if (__builtin_expect (! bothMagnitudesBelow (y, runawayLimit), 0))
        {
            reset();
            y = nb0 * x;
        }

        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    Coefficients coefficients;

    // Normalised once per design, the same quotients a per-sample division would
    // give; held in both lanes so a frame needs no broadcasts.
    StereoPair nb0 {}, nb1 {}, nb2 {}, na1 {}, na2 {};

    // Previous two inputs and outputs, (left, right).
    StereoPair x1 {}, x2 {}, y1 {}, y2 {};

    // The inputs the current coefficients were computed from.
    double cachedRate = -1.0, cachedFrequency = -1.0, cachedGainDb = -1.0, cachedBandwidth = -1.0;

    bool active = false;

    bool isDesignedFor (double rate, double frequency, double gainDb, double bandwidth) const noexcept;
    void computeCoefficients (double frequency, double bandwidth, double rate, double amplitude) noexcept;
    void normalise() noexcept;
};

/** First-order high-pass: the bilinear transform of s / (s + wc), without pre-warping. */
class LowCutFilter
{
public:
    double b0 = 0.0, b1 = 0.0, feedback = 0.0;

    // Previous output and input, (left, right).
    StereoPair y1 {}, x1 {};

    void design (double cutoff, double rate) noexcept;

    void reset() noexcept { y1 = x1 = StereoPair {}; }

    StereoPair process (StereoPair x) noexcept
    {
        const StereoPair y = b0 * x + b1 * x1 + feedback * y1;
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

    // Output state, (left, right).
    StereoPair state {};

    void design (double cutoff, double rate) noexcept;

    void reset() noexcept { state = StereoPair {}; }

    StereoPair process (StereoPair y) noexcept { return state = complement * state + coefficient * y; }
};

} // namespace korvane
