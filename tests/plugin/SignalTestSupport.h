#pragma once

// Helpers shared by the signal-path tests: a harness that drives the processor
// through processBlock, test signals, and the response the whole chain should
// have, built from the reference filters in support/.

#include "PluginProcessor.h"
#include "support/FilterReference.h"
#include "support/ToneFit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <vector>

namespace korvane::test
{
//==============================================================================
/** Finds a parameter of the processor by its ID. */
inline juce::RangedAudioParameter& parameterOf (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->paramID == id)
            return *ranged;

    ADD_FAILURE() << "no parameter " << id;
    return *dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[0]);
}

/** The plain value the processor derives from a Korvane parameter's current value. */
inline double plainValueOf (juce::AudioProcessor& processor, const juce::String& id)
{
    auto& parameter = dynamic_cast<juce::AudioParameterFloatKorvane&> (parameterOf (processor, id));
    return static_cast<double> (parameter.ScaleNormalizedValue (parameter.get()));
}

/** Normalised value of a band level in dB (-12 .. +12). */
inline float levelNormalised (double db) { return static_cast<float> ((db + 12.0) / 24.0); }

/** Normalised value of drive mode index k (10 mode steps). */
inline float modeNormalised (int index) { return static_cast<float> (index) / 9.0f; }

inline juce::String bandId (const char* stem, int band) { return juce::String (stem) + juce::String (band + 1); }

/** Frames the internal gain needs to ramp from 0 to its default after construction. */
constexpr int internalGainRampFrames = 16664;

/** Drives an OrisantoEqAudioProcessor as a host would: rate, layout, blocks. */
class ProcessorHarness
{
public:
    explicit ProcessorHarness (double rate = 48000.0, int channels = 2)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        EXPECT_TRUE (processor.setBusesLayout (layout));
        setRate (rate);
    }

    void setRate (double rate)
    {
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
    }

    void set (const juce::String& id, float normalised) { parameterOf (processor, id).setValueNotifyingHost (normalised); }

    /** Processes the two lines in place, in host-sized blocks. */
    void process (std::vector<float>& left, std::vector<float>& right)
    {
        const int channels = processor.getTotalNumOutputChannels();

        for (size_t start = 0; start < left.size(); start += blockSize)
        {
            const int n = static_cast<int> (std::min<size_t> (blockSize, left.size() - start));
            float* lines[] = { left.data() + start, right.data() + start };
            juce::AudioBuffer<float> buffer (lines, channels, n);
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);
        }
    }

    /** Processes silence until the internal gain has reached its target. */
    void settle()
    {
        std::vector<float> left (internalGainRampFrames + 1000, 0.0f), right = left;
        process (left, right);
    }

    static constexpr int blockSize = 512;
    OrisantoEqAudioProcessor processor;
};

//==============================================================================
inline std::vector<float> sine (double frequency, double amplitude, int frames, double rate, double phase = 0.0)
{
    std::vector<float> out (static_cast<size_t> (frames));

    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float> (amplitude * std::sin (twoPi * frequency * static_cast<double> (i) / rate + phase));

    return out;
}

inline double toDb (double gain) { return 20.0 * std::log10 (gain); }

/** Gain in dB of a tone rendered through the processor, measured on both channels
    (the right channel carries the tone at another level and phase). */
struct ToneGain
{
    double leftDb, rightDb;
};

inline ToneGain measureToneGain (ProcessorHarness& harness, double frequency, int frames = 48000)
{
    const double rate = harness.processor.getSampleRate();
    auto left = sine (frequency, 0.25, frames, rate);
    auto right = sine (frequency, 0.1, frames, rate, 1.0);
    const auto inLeft = left, inRight = right;
    harness.process (left, right);

    const size_t start = static_cast<size_t> (frames) / 2; // past the filters' transients
    return { toDb (std::abs (fitTone (left, frequency, rate, start)) / std::abs (fitTone (inLeft, frequency, rate, start))),
             toDb (std::abs (fitTone (right, frequency, rate, start)) / std::abs (fitTone (inRight, frequency, rate, start))) };
}

/** Uniform noise in -amplitude .. amplitude, reproducible. */
inline std::vector<float> noise (int frames, float amplitude, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> out (static_cast<size_t> (frames));

    for (auto& x : out)
        x = amplitude * (2.0f * random.nextFloat() - 1.0f);

    return out;
}

/** The response the whole chain should have at one frequency, with every drive
    at 0 and no solo: per band the +12 dB isolation section and, unless the
    level is within 0.02 dB of +12, the gain section at (level - 12) dB; then
    the low cut and the one-pole high cut. Built from the parameters' plain values. */
inline std::complex<double> expectedChainResponse (juce::AudioProcessor& processor, double frequency, double rate)
{
    std::complex<double> response = 1.0;

    for (int band = 0; band < 4; ++band)
    {
        const double f = plainValueOf (processor, bandId ("freq", band));
        const double octaves = plainValueOf (processor, bandId ("bandw", band));
        const float gainDb = static_cast<float> (plainValueOf (processor, bandId ("level", band))) - 12.0f;

        response *= responseAt (cookbookPeaking (f, octaves, rate, 12.0), frequency, rate);

        if (std::abs (gainDb) > 0.02f)
            response *= responseAt (cookbookPeaking (f, octaves, rate, static_cast<double> (gainDb)), frequency, rate);
    }

    response *= responseAt (bilinearHighPass (plainValueOf (processor, "lowcut"), rate), frequency, rate);

    const double h = std::clamp (plainValueOf (processor, "highcut") * 4.0 / rate, 0.0, 1.0);
    return response * (h / (1.0 - (1.0 - h) * std::polar (1.0, -twoPi * frequency / rate)));
}

} // namespace korvane::test
