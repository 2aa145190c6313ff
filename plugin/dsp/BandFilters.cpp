/*
 * Turns cutoffs, gains and bandwidths into the coefficients that the inline process() methods run
 * on. In the peaking section, design() records its inputs, computeCoefficients() fills the raw set
 * and normalise() derives the divided copies; setCoefficients() joins at that last step. No design
 * touches the filter history, so the next frame continues from the old state.
 */
#include "BandFilters.h"

#include <cmath>

namespace korvane
{

void PeakingBiquad::design (double rate, double frequency, double gainDb, double bandwidth) noexcept
{
    if (isDesignedFor (rate, frequency, gainDb, bandwidth))
        return;

    const auto gain = static_cast<float> (gainDb);
    active = gain < -0.02f || gain > 0.02f;
    cachedRate = rate;
    cachedFrequency = frequency;
    cachedGainDb = gainDb;
    cachedBandwidth = bandwidth;
    // The fortieth, not twentieth, of the gain: amplitude multiplies alpha above and divides it
    // below, so the centre gain is its square. At 12 dB it is about 1.995, giving about 3.98.
    computeCoefficients (frequency, bandwidth, rate, std::pow (10.0, gainDb / 40.0));
}

bool PeakingBiquad::isDesignedFor (double rate, double frequency, double gainDb, double bandwidth) const noexcept
{
    // An inactive section never matches, so it is computed again on every call.
    return active && rate == cachedRate && frequency == cachedFrequency && gainDb == cachedGainDb
           && bandwidth == cachedBandwidth;
}

void PeakingBiquad::computeCoefficients (double frequency, double bandwidth, double rate, double amplitude) noexcept
{
    // Cookbook peaking section with the bandwidth in octaves, plus two clamps:
    // the centre stays just below Nyquist and the widest bandwidth is bounded.
    double w0 = frequency * 6.283185307179586 / rate;

    // At pi the sine below reaches 0 and would divide x by zero. At 48 kHz the clamp holds the
    // centre near 23835 Hz.
    if (w0 > 3.12)
        w0 = 3.12;

    const double s = std::sin (w0);
    const double c = std::cos (w0);

    double x = w0 * bandwidth / s * 0.34657359027997;

    if (x > 0.99)
        x = 0.99;

    const double alpha = s * std::sinh (x);

    auto& k = coefficients;
    k.b0 = 1.0 + alpha * amplitude;
    k.b1 = -2.0 * c;
    k.b2 = 1.0 - alpha * amplitude;
    k.a0 = 1.0 + alpha / amplitude;
    k.a1 = -2.0 * c;
    k.a2 = 1.0 - alpha / amplitude;
    normalise();
}

void PeakingBiquad::setCoefficients (const Coefficients& designed, bool shouldBeActive) noexcept
{
    coefficients = designed;
    active = shouldBeActive;
    // No real rate equals -1, so the next design() cannot match the cache.
    cachedRate = -1.0;
    normalise();
}

void PeakingBiquad::normalise() noexcept
{
    const auto& k = coefficients;
    nb0 = splat (k.b0 / k.a0);
    nb1 = splat (k.b1 / k.a0);
    nb2 = splat (k.b2 / k.a0);
    na1 = splat (k.a1 / k.a0);
    na2 = splat (k.a2 / k.a0);
}

void LowCutFilter::design (double cutoff, double rate) noexcept
{
    // 6.283185958862305 is the float nearest 6.283186, one step above the float 2 pi.
    const double wc = cutoff * 6.283185958862305;
    const double k = 2.0 * rate;
    const double n = 1.0 / (k + wc);

    b0 = k * n;
    // The exact negative of b0, so a constant input cancels to zero.
    b1 = -(k * n);
    feedback = (k - wc) * n;
}

void HighCutFilter::design (double cutoff, double rate) noexcept
{
    const double h = cutoff * 4.0 / rate;

    // Reached above a quarter of the rate, 12 kHz at 48 kHz: the output then equals the input.
    if (h > 1.0)
    {
        coefficient = 1.0;
        complement = 0.0;
    }
    else if (h < 0.0)
    {
        coefficient = 0.0;
        complement = 1.0;
    }
    else
    {
        coefficient = h;
        complement = 1.0 - h;
    }
}

} // namespace korvane
