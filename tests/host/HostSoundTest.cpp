// The built bundle's sound, as a DAW hears it: a band raised to +12 dB,
// measured on a sine rendered through the plug-in's VST3 module.

#include "HostTestSupport.h"
#include "support/ToneFit.h"

#include "korvane/host/PluginSession.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvane::host::test
{
namespace
{
constexpr double twoPi = 6.283185307179586;

juce::AudioBuffer<float> stereoSine (double frequency, double rate, int frames, float amplitude)
{
    juce::AudioBuffer<float> buffer (2, frames);

    for (int i = 0; i < frames; ++i)
    {
        const auto x = static_cast<float> (amplitude * std::sin (twoPi * frequency * i / rate));
        buffer.setSample (0, i, x);
        buffer.setSample (1, i, x);
    }

    return buffer;
}

/** Amplitude of the tone at `frequency` in frames [start, end) of a channel. */
double toneAmplitude (const juce::AudioBuffer<float>& buffer, int channel, double frequency, double rate, int start)
{
    return std::abs (korvane::test::fitTone (buffer.getReadPointer (channel), static_cast<size_t> (buffer.getNumSamples()),
                                             frequency, rate, static_cast<size_t> (start)));
}
} // namespace

TEST (HostSound, BandAtPlus12DbRaisesItsCentreBy12Db)
{
    const ProcessSettings settings; // 48000 Hz, stereo, blocks of 512
    auto session = PluginSession::load (builtBundle(), settings);
    ASSERT_TRUE (session.ok()) << session.error();

    // "High mid" spans 300 to 6700 Hz on a logarithmic scale; 0.5 is its geometric middle.
    const double centre = std::sqrt (300.0 * 6700.0);
    ASSERT_TRUE ((*session)->setParameter ("level3", 1.0f)); // +12 dB

    const int frames = 2 * 48000;
    const auto input = stereoSine (centre, settings.sampleRate, frames, 0.25f);
    const auto output = (*session)->render (input);
    ASSERT_TRUE (output.ok()) << output.error();

    const int start = frames / 2; // past the ramps and the filters' transients
    const double inputAmplitude = toneAmplitude (input, 0, centre, settings.sampleRate, start);

    for (int channel = 0; channel < 2; ++channel)
    {
        const double gainDb = 20.0 * std::log10 (toneAmplitude (*output, channel, centre, settings.sampleRate, start) / inputAmplitude);
        EXPECT_NEAR (gainDb, 12.0, 0.05) << "channel " << channel;
    }
}

} // namespace korvane::host::test
