#include "korvane/host/measurement/ResponseMeasurement.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

namespace korvane::host
{
namespace
{
constexpr double pi = 3.141592653589793;

constexpr int sweepFrames = 1 << 19;   // 10.9 s at 48 kHz
constexpr int tailFrames = 1 << 17;    // silence after the sweep, for the filters to ring out
constexpr int fftSize = 1 << 20;       // holds sweep and tail without wrapping
constexpr int impulseFrames = 1 << 17; // the part of the impulse response that is evaluated
constexpr double sweepStartFrequency = 5.0;

/** An exponential sine sweep from `f1` to `f2` over `frames` frames, with short
    raised-cosine fades at both ends so that it starts and stops without a click. */
std::vector<double> exponentialSweep (double f1, double f2, int frames, double rate, double amplitude)
{
    const double seconds = frames / rate;
    const double logRatio = std::log (f2 / f1);
    const double scale = 2.0 * pi * f1 * seconds / logRatio;
    const int fadeIn = static_cast<int> (0.1 * rate);
    const int fadeOut = 1024;

    std::vector<double> sweep (static_cast<size_t> (frames));

    for (int n = 0; n < frames; ++n)
    {
        const double t = n / rate;
        double gain = amplitude;

        if (n < fadeIn)
            gain *= 0.5 - 0.5 * std::cos (pi * n / fadeIn);
        else if (n >= frames - fadeOut)
            gain *= 0.5 - 0.5 * std::cos (pi * (frames - 1 - n) / fadeOut);

        sweep[static_cast<size_t> (n)] = gain * std::sin (scale * (std::exp (t * logRatio / seconds) - 1.0));
    }

    return sweep;
}

using Spectrum = std::vector<juce::dsp::Complex<float>>;

constexpr int fftOrder = 20;
static_assert (fftSize == 1 << fftOrder);

/** The spectrum of `count` samples, zero-padded to fftSize. */
Spectrum spectrumOf (const juce::dsp::FFT& fft, const float* samples, int count)
{
    Spectrum signal (fftSize), spectrum (fftSize);

    for (int n = 0; n < count; ++n)
        signal[static_cast<size_t> (n)] = { samples[n], 0.0f };

    fft.perform (signal.data(), spectrum.data(), false);
    return spectrum;
}

/** The impulse response from the sweep and what came out: Y X* / (|X|^2 + e),
    where the small e keeps the bins the sweep never reached from blowing up.
    The transforms are single precision; the division runs in double. */
std::vector<double> deconvolve (const juce::dsp::FFT& fft, const Spectrum& sweepSpectrum, const Spectrum& outputSpectrum)
{
    const auto power = [] (const juce::dsp::Complex<float>& x) { return std::norm (std::complex<double> (x)); };
    double peakPower = 0.0;

    for (const auto& x : sweepSpectrum)
        peakPower = std::max (peakPower, power (x));

    const double floor = 1.0e-12 * peakPower;
    Spectrum quotient (fftSize), response (fftSize);

    for (size_t k = 0; k < quotient.size(); ++k)
    {
        const std::complex<double> x (sweepSpectrum[k]), y (outputSpectrum[k]);
        quotient[k] = juce::dsp::Complex<float> (y * std::conj (x) / (std::norm (x) + floor));
    }

    fft.perform (quotient.data(), response.data(), true);   // scaled by 1 / fftSize

    std::vector<double> impulse (impulseFrames);
    const int fadeStart = impulseFrames * 3 / 4;

    for (int n = 0; n < impulseFrames; ++n)
    {
        const double fade = n < fadeStart ? 1.0 : 0.5 + 0.5 * std::cos (pi * (n - fadeStart) / (impulseFrames - fadeStart));
        impulse[static_cast<size_t> (n)] = static_cast<double> (response[static_cast<size_t> (n)].real()) * fade;
    }

    return impulse;
}

/** |H(f)| of an impulse response, by summing it against a rotating phasor. */
double magnitudeAt (const std::vector<double>& impulse, double frequency, double rate)
{
    const auto step = std::polar (1.0, -2.0 * pi * frequency / rate);
    std::complex<double> phasor (1.0, 0.0), sum (0.0, 0.0);

    for (const double h : impulse)
    {
        sum += h * phasor;
        phasor *= step;
    }

    return std::abs (sum);
}

} // namespace

std::vector<double> logarithmicFrequencies (double lowest, double highest, int pointsPerOctave)
{
    const double octaves = std::log2 (highest / lowest);
    const int intervals = std::max (1, static_cast<int> (std::ceil (octaves * pointsPerOctave - 1.0e-9)));
    std::vector<double> frequencies;

    for (int i = 0; i <= intervals; ++i)
        frequencies.push_back (lowest * std::pow (highest / lowest, static_cast<double> (i) / intervals));

    frequencies.back() = highest;
    return frequencies;
}

Result<std::vector<ResponsePoint>> measureResponse (PluginSession& session, const ResponseSettings& settings)
{
    using R = Result<std::vector<ResponsePoint>>;
    const double rate = session.settings().sampleRate;

    if (rate != responseSampleRate)
        return R::failure ("the response is measured at 48000 Hz, not " + std::to_string (rate) + " Hz");

    if (! (settings.lowestFrequency > 0.0 && settings.lowestFrequency < settings.highestFrequency
           && settings.highestFrequency <= rate / 2.0 && settings.pointsPerOctave > 0))
        return R::failure ("the response needs 0 < lowest < highest <= 24000 Hz");

    const int channels = session.settings().channels;
    juce::AudioBuffer<float> silence (channels, static_cast<int> (settings.warmUpSeconds * rate));
    silence.clear();

    if (auto warmedUp = session.render (silence); ! warmedUp)
        return R::failure (warmedUp.error());

    const auto sweep = exponentialSweep (sweepStartFrequency, rate / 2.0, sweepFrames, rate, settings.sweepAmplitude);
    juce::AudioBuffer<float> input (channels, sweepFrames + tailFrames);
    input.clear();

    for (int c = 0; c < channels; ++c)
        for (int n = 0; n < sweepFrames; ++n)
            input.setSample (c, n, static_cast<float> (sweep[static_cast<size_t> (n)]));

    const auto output = session.render (input);

    if (! output)
        return R::failure (output.error());

    // The spectrum of the sweep as the plug-in received it: rounded to float.
    const juce::dsp::FFT fft (fftOrder);
    const auto impulse = deconvolve (fft, spectrumOf (fft, input.getReadPointer (0), sweepFrames),
                                     spectrumOf (fft, output->getReadPointer (0), output->getNumSamples()));

    std::vector<ResponsePoint> points;

    for (const double f : logarithmicFrequencies (settings.lowestFrequency, settings.highestFrequency, settings.pointsPerOctave))
        points.push_back ({ f, 20.0 * std::log10 (std::max (magnitudeAt (impulse, f, rate), 1.0e-12)) });

    return points;
}

std::string formatResponseCsv (const std::vector<ResponsePoint>& points)
{
    std::string text = "frequency_hz,magnitude_db\n";
    char line[64];

    for (const auto& p : points)
    {
        std::snprintf (line, sizeof (line), "%.3f,%.4f\n", p.frequency, p.magnitudeDb);
        text += line;
    }

    return text;
}

} // namespace korvane::host
