#pragma once

// Reference filter designs written from their textbook formulas, so that they
// share no code with the plug-in: the cookbook peaking section, the bilinear
// first-order high-pass, their complex responses, and a direct-form runner.

#include <algorithm>
#include <cmath>
#include <complex>

namespace korvane::test
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

//==============================================================================
struct BiquadCoefficients
{
    double b0, b1, b2, a0, a1, a2;
};

/** The cookbook peaking section with the bandwidth in octaves, with the two
    limits this equaliser adds: the centre at most 3.12 rad per sample and the
    sinh argument at most 0.99. */
inline BiquadCoefficients cookbookPeaking (double frequency, double octaves, double rate, double gainDb)
{
    const double w0 = std::min (twoPi * frequency / rate, 3.12);
    const double sinhArgument = std::min (std::log (2.0) / 2.0 * octaves * w0 / std::sin (w0), 0.99);
    const double alpha = std::sin (w0) * std::sinh (sinhArgument);
    const double amplitude = std::pow (10.0, gainDb / 40.0);
    const double cosine = std::cos (w0);

    return { 1.0 + alpha * amplitude, -2.0 * cosine, 1.0 - alpha * amplitude,
             1.0 + alpha / amplitude, -2.0 * cosine, 1.0 - alpha / amplitude };
}

inline std::complex<double> responseAt (const BiquadCoefficients& c, double frequency, double rate)
{
    const auto z1 = std::polar (1.0, -twoPi * frequency / rate); // z^-1
    return (c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (c.a0 + c.a1 * z1 + c.a2 * z1 * z1);
}

/** The low cut: s / (s + wc) through the bilinear transform s = 2P (1 - z^-1) / (1 + z^-1),
    with wc = 2 pi fc where 2 pi is taken as the float nearest 6.283186. */
struct FirstOrderCoefficients
{
    double b0, b1, feedback;
};

inline FirstOrderCoefficients bilinearHighPass (double cutoff, double rate)
{
    const double wc = cutoff * static_cast<double> (6.283186f);
    const double k = 2.0 * rate;
    return { k / (k + wc), -k / (k + wc), (k - wc) / (k + wc) };
}

inline std::complex<double> responseAt (const FirstOrderCoefficients& c, double frequency, double rate)
{
    const auto z1 = std::polar (1.0, -twoPi * frequency / rate);
    return (c.b0 + c.b1 * z1) / (1.0 - c.feedback * z1);
}

/** Runs one channel through a reference biquad (direct form I, double). */
class ReferenceBiquad
{
public:
    explicit ReferenceBiquad (const BiquadCoefficients& c) : k (c) {}

    double operator() (double x)
    {
        const double y = (k.b0 * x + k.b1 * x1 + k.b2 * x2 - k.a1 * y1 - k.a2 * y2) / k.a0;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    BiquadCoefficients k;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

} // namespace korvane::test
