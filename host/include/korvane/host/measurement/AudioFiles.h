#pragma once

#include "korvane/host/Result.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>

namespace korvane::host
{

/** Audio with the rate it was recorded at. */
struct AudioClip
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

/** Reads a WAV file (any channel count and sample format JUCE's WAV reader knows). */
Result<AudioClip> readWavFile (const juce::File& file);

/** Writes 32-bit float WAV. */
Status writeFloatWavFile (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate);

enum class SignalKind
{
    sine,
    noise,     // white, uniform in -amplitude..amplitude, from a fixed seed
    sweep      // exponential (logarithmic) sine sweep
};

struct SignalSpec
{
    SignalKind kind = SignalKind::sine;
    double frequency = 1000.0;          // sine
    double startFrequency = 20.0;       // sweep
    double endFrequency = 20000.0;      // sweep
    double seconds = 2.0;
    double amplitude = 0.5;             // linear peak
    std::int64_t seed = 1;              // noise
};

/** Checks the numbers of a spec (positive duration and frequencies, finite
    amplitude) and the length it gives at `sampleRate`. */
Status validateSignal (const SignalSpec& spec, double sampleRate);

/** The signal at `sampleRate`, the same in every channel except noise, whose
    channels are independent (drawn frame by frame, channel by channel). */
juce::AudioBuffer<float> generateSignal (const SignalSpec& spec, double sampleRate, int channels);

/** Number of frames `seconds` last at `sampleRate`, rounded to the nearest. */
std::int64_t framesFor (double seconds, double sampleRate);

} // namespace korvane::host
