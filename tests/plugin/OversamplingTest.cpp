// Oversampling through the processor: the aliases of the drive measured from a
// spectrum computed here, the latency against an impulse, blocks and layouts,
// and the factor's place in the saved state.

#include "SignalTestSupport.h"
#include "support/BareKorvaneProcessor.h"
#include "support/StateBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace korvane::test;
using korvane::Oversampler;

/** The normalised value that gives a Korvane parameter a plain value (its mapping rises). */
float normalisedFor (juce::AudioProcessor& processor, const juce::String& id, double plain)
{
    auto& parameter = dynamic_cast<juce::AudioParameterFloatKorvane&> (parameterOf (processor, id));
    float low = 0.0f, high = 1.0f;

    for (int i = 0; i < 40; ++i)
    {
        const float middle = 0.5f * (low + high);
        (static_cast<double> (parameter.ScaleNormalizedValue (middle)) < plain ? low : high) = middle;
    }

    return 0.5f * (low + high);
}

/** Magnitude of one frequency in signal[start, start + length), 4-term Blackman-Harris window;
    a full-scale sine reads 1. */
double magnitudeAt (const std::vector<float>& signal, size_t start, size_t length, double frequency, double rate)
{
    std::complex<double> sum = 0.0;
    double windowSum = 0.0;

    for (size_t i = 0; i < length; ++i)
    {
        const double x = twoPi * static_cast<double> (i) / static_cast<double> (length);
        const double w = 0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2.0 * x) - 0.01168 * std::cos (3.0 * x);
        windowSum += w;
        sum += w * static_cast<double> (signal[start + i]) * std::polar (1.0, -twoPi * frequency * static_cast<double> (i) / rate);
    }

    return 2.0 * std::abs (sum) / windowSum;
}

/** Where harmonic k of f lands at a rate, folded into 0 .. rate / 2. */
double foldedFrequency (double frequency, double rate)
{
    const double wrapped = std::fmod (frequency, rate);
    return wrapped > rate / 2.0 ? rate - wrapped : wrapped;
}

/** The strongest aliased harmonic in dB below the fundamental: every harmonic
    above the host's Nyquist, where it folds to, away from the true harmonics. */
double worstAliasDbc (const std::vector<float>& out, size_t start, size_t length, double f0, double rate)
{
    const double fundamental = magnitudeAt (out, start, length, f0, rate);
    std::vector<double> kept { 0.0 };

    for (int k = 1; k * f0 < rate / 2.0; ++k)
        kept.push_back (k * f0);

    double worst = 0.0;

    for (int k = 2; k <= 100; ++k)
    {
        if (k * f0 < rate / 2.0)
            continue;

        const double alias = foldedFrequency (k * f0, rate);
        const bool nearKept = std::any_of (kept.begin(), kept.end(), [alias] (double f) { return std::abs (f - alias) < 30.0; });

        if (! nearKept && alias < rate / 2.0 - 30.0)
            worst = std::max (worst, magnitudeAt (out, start, length, alias, rate));
    }

    return toDb (worst / fundamental);
}

/** The Treble band centred on a tone, bandwidth 1.00, level 0, full drive, internal gain 0 dB. */
void driveTreble (ProcessorHarness& harness, int mode, double frequency)
{
    auto& p = harness.processor;
    harness.set ("freq4", normalisedFor (p, "freq4", frequency));
    harness.set ("bandw4", normalisedFor (p, "bandw4", 1.0));
    harness.set ("level4", levelNormalised (0.0));
    harness.set ("drive4", 1.0f);
    harness.set ("mode4", modeNormalised (mode));
    harness.set ("int.gain", normalisedFor (p, "int.gain", 0.0));
}

double measuredAliasDbc (int mode, double frequency, int factor)
{
    constexpr double rate = 44100.0;
    auto harness = std::make_unique<ProcessorHarness> (rate);
    harness->processor.setOversampling (factor);
    driveTreble (*harness, mode, frequency);

    const int analysed = 32768, frames = internalGainRampFrames + 4096 + analysed;
    auto left = sine (frequency, std::pow (10.0, -12.0 / 20.0), frames, rate), right = left;
    harness->process (left, right);
    return worstAliasDbc (left, static_cast<size_t> (frames - analysed), analysed, frequency, rate);
}

//==============================================================================
TEST (Oversampling, DriveAliasesFallWithTheFactor)
{
    // Bounds a little inside the goals (Tube -42 dBc at 8x and -33 at 4x,
    // Transistor -34 at 8x), for the window's own floor; every factor must do
    // better than the one below it. The figures are printed.
    struct Case
    {
        const char* name;
        int mode;
        double frequency;
        double boundAt4x, boundAt8x; // 0: no goal
    };

    for (const auto& c : { Case { "Tube", korvane::tubeMode, 8010.0, -32.0, -41.0 },
                           Case { "Transistor", korvane::transistorMode, 12010.0, 0.0, -33.0 } })
    {
        std::cout << c.name << " " << c.frequency << " Hz, worst alias in dBc:";
        double previous = 0.0;

        for (const int factor : { 1, 2, 4, 8 })
        {
            const double alias = measuredAliasDbc (c.mode, c.frequency, factor);
            std::cout << " " << factor << "x " << alias;
            EXPECT_LT (alias, previous) << c.name << " at " << factor << "x against half the factor";
            previous = alias;

            if (const double bound = factor == 4 ? c.boundAt4x : factor == 8 ? c.boundAt8x
                                                                             : 0.0;
                bound < 0.0)
            {
                EXPECT_LT (alias, bound) << c.name << " at " << factor << "x";
            }
        }

        std::cout << "\n";
    }
}

//==============================================================================
struct LatencyCase
{
    double rate;
    int wanted, inForce, channels, blockSize;
};

class OversamplingLatency : public testing::TestWithParam<LatencyCase>
{
};

TEST_P (OversamplingLatency, AnImpulsePeaksOnTheReportedLatency)
{
    const auto c = GetParam();
    auto harness = std::make_unique<ProcessorHarness> (c.rate, c.channels);
    auto& processor = harness->processor;
    processor.setOversampling (c.wanted);
    EXPECT_EQ (processor.getOversampling(), c.wanted);
    EXPECT_EQ (processor.getOversamplingInForce(), c.inForce);

    const int latency = processor.getLatencySamples();
    EXPECT_EQ (latency > 0, c.inForce > 1);

    // Clean bands: the impulse comes out only delayed (and, at 384 kHz inside,
    // smoothed by the high cut, which then reaches down to 30 kHz).
    const int frames = 9000, at = 300;
    std::vector<float> left (frames, 0.0f), right (frames, 0.0f);
    left[at] = right[at + 5] = 0.5f;

    for (size_t start = 0; start < left.size(); start += static_cast<size_t> (c.blockSize))
    {
        const int n = std::min (c.blockSize, frames - static_cast<int> (start));
        float* lines[] = { left.data() + start, right.data() + start };
        juce::AudioBuffer<float> buffer (lines, c.channels, n);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    const auto peakOf = [] (const std::vector<float>& line) { return static_cast<int> (std::max_element (line.begin(), line.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }) - line.begin()); };

    EXPECT_EQ (peakOf (left), at + latency);
    EXPECT_GT (left[static_cast<size_t> (at + latency)], 0.2f);

    if (c.channels == 2)
    {
        EXPECT_EQ (peakOf (right), at + 5 + latency);
    }
}

std::vector<LatencyCase> latencyCases()
{
    std::vector<LatencyCase> cases;
    const int blockSizes[] = { 1, 64, 441, 8192 };
    int next = 0;

    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const int wanted : { 1, 2, 4, 8 })
            for (const int channels : { 1, 2 })
            {
                int inForce = wanted;

                while (inForce > 1 && rate * inForce > 384000.0)
                    inForce /= 2;

                cases.push_back ({ rate, wanted, inForce, channels, blockSizes[next++ % 4] });
            }

    return cases;
}

INSTANTIATE_TEST_SUITE_P (RatesFactorsLayouts, OversamplingLatency, testing::ValuesIn (latencyCases()),
                          [] (const testing::TestParamInfo<LatencyCase>& param) {
                              const auto& c = param.param;
                              return std::to_string (static_cast<int> (c.rate)) + "Hz_" + std::to_string (c.wanted) + "x_"
                                     + (c.channels == 1 ? "Mono" : "Stereo") + "_Blocks" + std::to_string (c.blockSize);
                          });

//==============================================================================
/** A driven, compressing setting rendered at 4x in blocks of a given size,
    the Treble in a mode of choice, on the processor's path of choice. */
std::vector<float> renderDriven (int channels, int blockSize, bool equalChannels, int trebleMode = korvane::transistorMode,
                                 std::optional<OrisantoEqAudioProcessor::SignalPath> path = std::nullopt)
{
    auto harness = std::make_unique<ProcessorHarness> (48000.0, channels);

    if (path)
        harness->processor.setSignalPath (*path);

    harness->processor.setOversampling (4);
    driveTreble (*harness, trebleMode, 9000.0);
    harness->set ("drive2", 0.8f);
    harness->set ("mode2", modeNormalised (korvane::fastCompressorMode));

    const int frames = 20000;
    auto left = noise (frames, 0.4f, 7), right = equalChannels ? left : noise (frames, 0.3f, 8);
    std::vector<float> out;

    for (size_t start = 0; start < left.size(); start += static_cast<size_t> (blockSize))
    {
        const int n = std::min (blockSize, frames - static_cast<int> (start));
        float* lines[] = { left.data() + start, right.data() + start };
        juce::AudioBuffer<float> buffer (lines, channels, n);
        juce::MidiBuffer midi;
        harness->processor.processBlock (buffer, midi);
    }

    out = left;

    if (channels == 2)
        out.insert (out.end(), right.begin(), right.end());

    return out;
}

TEST (Oversampling, BlockSizesChangeNothing)
{
    const auto reference = renderDriven (2, 512, false);

    for (const int blockSize : { 1, 3, 64, 257, 8192 })
        EXPECT_EQ (renderDriven (2, blockSize, false), reference) << "blocks of " << blockSize;
}

TEST (Oversampling, FrameByFrameAndPipelinedAgree)
{
    // The compressors, whose lanes match the frame-by-frame path to the bit
    // on every kernel (the curves may differ in a last bit where the kernels
    // have their own sine and arctangent).
    using Path = OrisantoEqAudioProcessor::SignalPath;
    const auto reference = renderDriven (2, 512, false, korvane::slowCompressorMode, Path::frameByFrame);
    EXPECT_EQ (renderDriven (2, 512, false, korvane::slowCompressorMode), reference);
    EXPECT_EQ (renderDriven (2, 512, false, korvane::slowCompressorMode, Path::pipelinedSse2), reference);
}

TEST (Oversampling, MonoIsTheLeftOfEqualStereo)
{
    const auto mono = renderDriven (1, 512, true);
    auto stereo = renderDriven (2, 512, true);
    stereo.resize (mono.size());
    EXPECT_EQ (mono, stereo);
}

TEST (Oversampling, TheInternalGainsRampTakesTheSameTimeAtEveryFactor)
{
    // From construction the ramp climbs from 0 towards the default 0.5 by
    // 0.00003 a host frame: after 8000 frames it stands at 0.24 at any factor.
    for (const int factor : { 1, 2, 4, 8 })
    {
        auto harness = std::make_unique<ProcessorHarness> (48000.0);
        harness->processor.setOversampling (factor);
        std::vector<float> left (8000, 0.0f), right = left;
        harness->process (left, right);
        EXPECT_NEAR (harness->processor.internalGainParam->GetSmoothedValue(), 8000 * 0.00003, 0.0005) << factor << "x";
    }
}

//==============================================================================
/** The "settings" element's attributes in document order. */
std::vector<std::pair<std::string, std::string>> attributesOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const std::string text (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
    static const std::regex attribute (R"re( ([^ ="]+)="([^"]*)")re");
    std::vector<std::pair<std::string, std::string>> result;

    for (std::sregex_iterator it (text.begin() + static_cast<std::ptrdiff_t> (text.find ("<settings")), text.end(), attribute), end;
         it != end; ++it)
        result.emplace_back ((*it)[1], (*it)[2]);

    return result;
}

std::string attributeValue (juce::AudioProcessor& processor, const std::string& name)
{
    for (const auto& [key, value] : attributesOf (processor))
        if (key == name)
            return value;

    return "(absent)";
}

void copyState (juce::AudioProcessor& from, juce::AudioProcessor& to)
{
    juce::MemoryBlock block;
    from.getStateInformation (block);
    to.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

/** A processor of the same framework that knows nothing of oversampling, as an older build. */
class UnawareProcessor : public BareKorvaneProcessor
{
public:
    UnawareProcessor()
        : BareKorvaneProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)) {}
};

TEST (OversamplingState, WrittenOnlyWhenNotOneInItsSortedPlace)
{
    OrisantoEqAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    EXPECT_EQ (attributeValue (processor, "oversampling"), "(absent)") << "a new processor";

    for (const int factor : { 2, 4, 8 })
    {
        processor.setOversampling (factor);
        EXPECT_EQ (attributeValue (processor, "oversampling"), std::to_string (factor));
    }

    // Sorted among the other attributes: after "daw", before "plugin".
    const auto attributes = attributesOf (processor);
    const auto position = [&] (const std::string& name) { return std::find_if (attributes.begin(), attributes.end(), [&] (const auto& a) { return a.first == name; }) - attributes.begin(); };
    EXPECT_EQ (position ("oversampling"), position ("daw") + 1);
    EXPECT_EQ (position ("plugin"), position ("oversampling") + 1);

    for (const int notAFactor : { 1, 3, 0, -8, 16 })
    {
        processor.setOversampling (8);
        processor.setOversampling (notAFactor);
        EXPECT_EQ (attributeValue (processor, "oversampling"), "(absent)") << notAFactor;
        EXPECT_EQ (processor.getOversampling(), 1) << notAFactor;
        EXPECT_EQ (processor.getLatencySamples(), 0) << notAFactor;
    }
}

TEST (OversamplingState, RoundTripsThroughSaveAndLoadAndThroughABuildThatDoesNotKnowIt)
{
    for (const int factor : { 1, 2, 4, 8 })
    {
        OrisantoEqAudioProcessor source;
        source.setRateAndBufferSizeDetails (44100.0, 512);
        source.setOversampling (factor);

        OrisantoEqAudioProcessor direct;
        direct.setRateAndBufferSizeDetails (44100.0, 512);
        copyState (source, direct);
        EXPECT_EQ (direct.getOversampling(), factor);
        EXPECT_EQ (direct.getLatencySamples(), source.getLatencySamples());
        EXPECT_EQ (direct.getLatencySamples() > 0, factor > 1);

        UnawareProcessor older;
        copyState (source, older);
        OrisantoEqAudioProcessor back;
        back.setRateAndBufferSizeDetails (44100.0, 512);
        copyState (older, back);
        EXPECT_EQ (back.getOversampling(), factor) << "through a build without the option";
        EXPECT_EQ (attributeValue (older, "oversampling"), factor == 1 ? "(absent)" : std::to_string (factor));
    }
}

TEST (OversamplingState, ValuesItDoesNotKnowRunAsOneAndAreCarriedOver)
{
    for (const std::string value : { "3", "16", "x", "4.0", " 4" })
    {
        OrisantoEqAudioProcessor processor;
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.setOversampling (8);
        const auto block = settingsBlock (" oversampling=\"" + value + "\"");
        processor.setStateInformation (block.data(), static_cast<int> (block.size()));
        EXPECT_EQ (processor.getOversampling(), 1) << value;
        EXPECT_EQ (processor.getLatencySamples(), 0) << value;
        EXPECT_EQ (attributeValue (processor, "oversampling"), value);
    }

    // A state without the attribute takes the processor back to 1.
    OrisantoEqAudioProcessor processor;
    processor.setOversampling (4);
    const auto block = settingsBlock (" enable=\"1.0000\"");
    processor.setStateInformation (block.data(), static_cast<int> (block.size()));
    EXPECT_EQ (processor.getOversampling(), 1);
}

TEST (OversamplingState, AFactorFromTheAudioThreadIsSavedUnlessAStateIsLoadedFirst)
{
    // The audio thread cannot write the attribute: the next save does. A
    // state loaded in between is what counts, with its unknown values kept.
    OrisantoEqAudioProcessor processor;
    processor.setOversamplingFromAudioThread (4.0f);
    EXPECT_EQ (processor.getOversampling(), 4);
    EXPECT_EQ (attributeValue (processor, "oversampling"), "4");
    processor.setOversamplingFromAudioThread (1.0f);
    EXPECT_EQ (attributeValue (processor, "oversampling"), "(absent)");

    processor.setOversamplingFromAudioThread (8.0f);
    const auto block = settingsBlock (" oversampling=\"16\"");
    processor.setStateInformation (block.data(), static_cast<int> (block.size()));
    EXPECT_EQ (processor.getOversampling(), 1);
    EXPECT_EQ (attributeValue (processor, "oversampling"), "16");
}

//==============================================================================
/** Records the latency changes a host hears of, and on which thread. */
struct LatencyListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    void audioProcessorChanged (juce::AudioProcessor* processor, const ChangeDetails& details) override
    {
        stateChanges += details.nonParameterStateChanged ? 1 : 0;

        if (details.latencyChanged)
        {
            latencies.push_back (processor->getLatencySamples());
            threads.push_back (std::this_thread::get_id());
        }
    }

    std::vector<int> latencies;
    std::vector<std::thread::id> threads;
    int stateChanges = 0;
};

// A factor chosen in the editor is news to the host even where the latency
// stays (at 192 kHz 2x and 4x both run 2x): a VST3 host marks its project
// changed, and the LV2 editor writes the factor to its port.
TEST (Oversampling, EachChosenFactorIsAnnouncedAsAChangeOfState)
{
    ProcessorHarness harness (192000.0);
    auto& processor = harness.processor;
    LatencyListener listener;
    processor.addListener (&listener);

    processor.setOversampling (2);
    processor.setOversampling (4);
    EXPECT_EQ (listener.stateChanges, 2);
    EXPECT_EQ (listener.latencies, std::vector<int> { Oversampler::latencyOf (2, 192000.0) });

    processor.removeListener (&listener);
}

TEST (Oversampling, TheHostHearsOfEachLatencyChangeOnTheCallersThreadNeverFromProcessing)
{
    ProcessorHarness harness (48000.0);
    auto& processor = harness.processor;
    LatencyListener listener;
    processor.addListener (&listener);

    processor.setOversampling (4);
    processor.setOversampling (8);
    const std::vector<int> expected { Oversampler::latencyOf (4, 48000.0), Oversampler::latencyOf (8, 48000.0) };
    EXPECT_EQ (listener.latencies, expected);

    // The switch to the new factor happens in processBlock, which tells nobody.
    listener.latencies.clear();
    std::vector<float> left (4096, 0.1f), right = left;
    harness.process (left, right);
    EXPECT_TRUE (listener.latencies.empty());

    // A new rate that brings the factor down changes the latency at prepareToPlay.
    harness.setRate (96000.0);
    EXPECT_EQ (processor.getOversamplingInForce(), 4);
    EXPECT_EQ (listener.latencies, std::vector<int> { Oversampler::latencyOf (4, 96000.0) });

    for (const auto& thread : listener.threads)
        EXPECT_EQ (thread, std::this_thread::get_id());

    processor.removeListener (&listener);
}

} // namespace
