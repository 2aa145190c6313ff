#pragma once

#include "korvane/host/session/PluginSession.h"
#include "korvane/host/Result.h"

#include <vector>

namespace korvane::host
{

/** The magnitude of the response at one frequency. */
struct ResponsePoint
{
    double frequency = 0.0;   // Hz
    double magnitudeDb = 0.0; // output over input, in dB
};

/** How the response is measured and where it is reported. */
struct ResponseSettings
{
    double lowestFrequency = 10.0;
    double highestFrequency = 24000.0;
    int pointsPerOctave = 24;

    /** Peak level of the sweep, linear. The drive models make the response
        depend on it: 0.25 (-12 dBFS) is a healthy mix level. */
    double sweepAmplitude = 0.25;

    /** Silence processed before the sweep, so that ramps and filters have
        settled: "int.gain" glides from 0 to its value at 0.00003 a frame, up
        to 33334 frames (0.7 s at 48 kHz) for the full range. */
    double warmUpSeconds = 2.0;
};

/** The sample rate a response is measured at. */
constexpr double responseSampleRate = 48000.0;

/** Measures the magnitude response of the plug-in in `session`, which must run
    at responseSampleRate, through the real plug-in as a host runs it.

    After the warm-up, an exponential sine sweep (5 Hz to Nyquist, 2^19
    frames) is processed on every channel; the output of the first channel is
    deconvolved with the sweep (spectral division, through juce::dsp::FFT),
    which puts the linear impulse response at the start of the result and the
    distortion products of the drive models well before it, at the end of the
    circular buffer. The first 2^17 frames (2.7 s) of the impulse response,
    faded out over their last quarter, are evaluated at logarithmically spaced
    frequencies. */
Result<std::vector<ResponsePoint>> measureResponse (PluginSession& session, const ResponseSettings& settings = {});

/** The logarithmically spaced frequencies of a report: `pointsPerOctave` per
    octave from lowest to highest, both ends included. */
std::vector<double> logarithmicFrequencies (double lowest, double highest, int pointsPerOctave);

/** The response as CSV: a header line, then "frequency,dB" lines. */
std::string formatResponseCsv (const std::vector<ResponsePoint>& points);

} // namespace korvane::host
