// A stress run through the project's host on the built bundle: random
// automation of every parameter at every block; blocks of 0, 1, 7, 64, 4096,
// 8192 and 600000 frames; sample-rate changes mid-stream across the usual
// rates and to absurd ones (0 Hz, 1e12 Hz); switches between mono and stereo;
// and the most extreme settings with inputs at and beyond the clamp bounds,
// NaN and infinity among them.
//
// It passes when nothing crashes, every output sample is finite, and a
// reference render made before the run comes out the same after it.

#include "HostTestSupport.h"
#include "ParameterTable.h"

#include <korvane/host/AudioFiles.h>
#include <korvane/host/PluginSession.h>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace korvane::host::test
{
namespace
{
constexpr int largestBlock = 600000;
constexpr int usualLargestBlock = 8192;
constexpr double rates[] = { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0, 0.0, 1.0e12 };

struct BlockRun
{
    int frames;
    int count;
};

// Per rate and layout; the blocks of 0 frames are spread between the others.
constexpr BlockRun blockRuns[] = { { 1, 1536 }, { 7, 512 }, { 64, 128 }, { 4096, 6 }, { 8192, 3 } };
constexpr int emptyBlockEvery = 16;

/** The plug-in's 28 parameter IDs. The client's bypass is left out: a
    bypassed plug-in passes its input through, NaN included, by design. */
std::vector<std::string> pluginParameterIds()
{
    std::vector<std::string> ids;

    for (const auto& spec : korvane::parameterTable)
        ids.push_back (spec.id);

    return ids;
}

using Settings = std::vector<std::pair<std::string, float>>;

/** Every band +12 dB and fully driven in `mode`, "int.gain" at +20 dB, and
    the cuts, frequencies and bandwidths all at one end of their ranges. */
Settings extremeSettings (int mode, bool topOfRanges)
{
    const float end = topOfRanges ? 1.0f : 0.0f;
    Settings s { { "enable", 1.0f }, { "int.gain", 1.0f }, { "lowcut", end }, { "highcut", end } };

    for (int band = 1; band <= 4; ++band)
    {
        const auto n = std::to_string (band);
        s.insert (s.end(), { { "level" + n, 1.0f }, { "drive" + n, 1.0f }, { "mode" + n, static_cast<float> (mode) / 9.0f },
                             { "freq" + n, end }, { "bandw" + n, end }, { "solo" + n, topOfRanges && band % 2 == 0 ? 1.0f : 0.0f } });
    }

    return s;
}

/** A fixed, ordinary setting for the before-and-after comparison. Its drive
    modes are the stateless curves, so that after settling only the filters'
    memory of the run could tell the two renders apart. */
const Settings referenceSettings {
    { "enable", 1.0f }, { "lowcut", 0.3f }, { "highcut", 0.8f }, { "int.gain", 0.6f },
    { "level1", 0.75f }, { "drive1", 0.3f }, { "freq1", 0.5f }, { "bandw1", 0.678f }, { "mode1", 1.0f / 9.0f }, { "solo1", 0.0f },
    { "level2", 0.5f }, { "drive2", 0.6f }, { "freq2", 0.4f }, { "bandw2", 0.678f }, { "mode2", 1.0f / 9.0f }, { "solo2", 0.0f },
    { "level3", 0.3f }, { "drive3", 0.0f }, { "freq3", 0.5f }, { "bandw3", 0.5f }, { "mode3", 0.0f }, { "solo3", 0.0f },
    { "level4", 0.5f }, { "drive4", 0.4f }, { "freq4", 0.5f }, { "bandw4", 0.678f }, { "mode4", 0.0f }, { "solo4", 0.0f },
};

constexpr double referenceRate = 48000.0;
constexpr int referenceBlock = 512;
constexpr int settleFrames = 2 * 48000;     // silence after the settings, before the signal
constexpr int referenceFrames = 24000;

class StressRun
{
public:
    explicit StressRun (PluginSession& s) : session (s), buffer (2, largestBlock)
    {
        for (const auto& id : pluginParameterIds())
            keys.push_back (juce::String (expectedVstParameterId (id)));
    }

    void reconfigure (double rate, int channels, int maxBlock)
    {
        const auto status = session.reconfigure ({ rate, maxBlock, channels });
        ASSERT_TRUE (status) << status.error() << " (" << rate << " Hz)";
        ++reconfigurations;
    }

    /** Blocks of random audio, every parameter set to a random value before each. */
    void randomBlocks (const BlockRun& run)
    {
        for (int block = 0; block < run.count; ++block)
        {
            automateEveryParameter();
            fillRandom (run.frames);
            process (run.frames, "random");

            if (++sinceEmptyBlock == emptyBlockEvery)
            {
                sinceEmptyBlock = 0;
                automateEveryParameter();
                process (0, "empty");
            }
        }
    }

    void apply (const Settings& settings, ParameterDelivery road)
    {
        for (const auto& [id, value] : settings)
        {
            const auto status = session.setParameter (id, value, road);
            ASSERT_TRUE (status) << status.error();
        }
    }

    /** Blocks whose input sits at the clamp bounds and beyond, with NaN and infinities. */
    void extremeBlocks (int frames, int count)
    {
        for (int block = 0; block < count; ++block)
        {
            fillExtreme (frames);
            process (frames, "extreme");
        }
    }

    long blocks = 0, emptyBlocks = 0, reconfigurations = 0;
    long long framesProcessed = 0;
    long nonFiniteSamples = 0;
    std::string firstNonFinite;
    float largestOutput = 0.0f;

private:
    void automateEveryParameter()
    {
        const auto road = coin (random) ? ParameterDelivery::withAudio : ParameterDelivery::hostInterface;

        for (const auto& key : keys)
        {
            const auto status = session.setParameter (key, unit (random), road);
            ASSERT_TRUE (status) << status.error();
        }
    }

    void fillRandom (int n)
    {
        static constexpr float amplitudes[] = { 0.0f, 0.001f, 0.5f, 1.0f, 10.0f };
        const auto amplitude = amplitudes[std::uniform_int_distribution<int> (0, 4) (random)];

        for (int ch = 0; ch < session.settings().channels; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, amplitude * (2.0f * unit (random) - 1.0f));
    }

    void fillExtreme (int n)
    {
        constexpr float inf = std::numeric_limits<float>::infinity();
        constexpr float nan = std::numeric_limits<float>::quiet_NaN();
        // Per channel: the clamp bounds (left -30 / +20, right -20 / +20) held
        // as a square wave, values beyond them, and the non-finite ones.
        static constexpr float spikes[2][6] = { { -35.0f, 25.0f, inf, -inf, nan, 1.0e-40f },
                                                { -25.0f, 25.0f, -inf, inf, nan, -1.0e-40f } };
        static constexpr float bounds[2][2] = { { -30.0f, 20.0f }, { -20.0f, 20.0f } };

        for (int ch = 0; ch < session.settings().channels; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, i % 97 == 13 ? spikes[ch][(i / 97) % 6] : bounds[ch][(i / 64) % 2]);
    }

    void process (int n, const char* what)
    {
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), session.settings().channels, n);
        const auto status = session.processBlock (block);
        ASSERT_TRUE (status) << status.error();

        ++blocks;
        emptyBlocks += n == 0 ? 1 : 0;
        framesProcessed += n;

        if (n > 0)
            largestOutput = std::max (largestOutput, block.getMagnitude (0, n));

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (int i = 0; i < n; ++i)
                if (! std::isfinite (block.getSample (ch, i)) && nonFiniteSamples++ == 0)
                    firstNonFinite = std::string (what) + " block " + std::to_string (blocks) + " at "
                                     + std::to_string (session.settings().sampleRate) + " Hz, channel "
                                     + std::to_string (ch) + ", frame " + std::to_string (i);
    }

    PluginSession& session;
    juce::AudioBuffer<float> buffer;
    std::vector<juce::String> keys;
    std::mt19937 random { 20240611u };
    std::uniform_real_distribution<float> unit { 0.0f, 1.0f };
    std::bernoulli_distribution coin { 0.5 };
    int sinceEmptyBlock = 0;
};

/** The reference setting at 48 kHz in stereo, settled on silence, then a
    fixed noise signal; returns the output of the signal. */
juce::AudioBuffer<float> renderReference (PluginSession& session)
{
    EXPECT_TRUE (session.reconfigure ({ referenceRate, referenceBlock, 2 }));

    for (const auto& [id, value] : referenceSettings)
        EXPECT_TRUE (session.setParameter (id, value, ParameterDelivery::hostInterface));

    juce::AudioBuffer<float> input (2, settleFrames + referenceFrames);
    input.clear();
    SignalSpec noise;
    noise.kind = SignalKind::noise;
    noise.seconds = referenceFrames / referenceRate;
    noise.amplitude = 0.5;
    noise.seed = 7;
    const auto signal = generateSignal (noise, referenceRate, 2);

    for (int ch = 0; ch < 2; ++ch)
        input.copyFrom (ch, settleFrames, signal, ch, 0, referenceFrames);

    auto output = session.render (input);
    EXPECT_TRUE (output.ok()) << output.error();

    juce::AudioBuffer<float> heard (2, referenceFrames);

    if (output.ok())
        for (int ch = 0; ch < 2; ++ch)
            heard.copyFrom (ch, 0, *output, ch, settleFrames, referenceFrames);

    return heard;
}

/** Samples that are not bit for bit the same (a NaN counts), and the largest difference. */
long countDifferences (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, float& largest)
{
    long differing = 0;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const auto d = std::abs (a.getSample (ch, i) - b.getSample (ch, i));
            differing += d != 0.0f || std::isnan (d) ? 1 : 0;
            largest = std::max (largest, d);
        }

    return differing;
}

TEST (StressRun, AFrequencyAutomatedAtEveryFrameStaysFiniteAndLeavesNoTrace)
{
    // A peaking section in direct form can run away when its frequency changes
    // at every frame, although each single design is stable: here the treble
    // band's frequency jumps at random at every one-frame block.
    auto loaded = PluginSession::load (builtBundle(), { referenceRate, referenceBlock, 2 });
    ASSERT_TRUE (loaded.ok()) << loaded.error();
    auto& session = **loaded;

    const auto before = renderReference (session);
    ASSERT_TRUE (session.reconfigure ({ referenceRate, 1, 2 }));

    std::mt19937 random (5u);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    juce::AudioBuffer<float> frame (2, 1);
    long nonFiniteSamples = 0;

    for (int i = 0; i < 48000; ++i)
    {
        ASSERT_TRUE (session.setParameter ("freq4", unit (random), ParameterDelivery::withAudio));

        for (int ch = 0; ch < 2; ++ch)
            frame.setSample (ch, 0, 2.0f * unit (random) - 1.0f);

        ASSERT_TRUE (session.processBlock (frame));
        nonFiniteSamples += (std::isfinite (frame.getSample (0, 0)) ? 0 : 1) + (std::isfinite (frame.getSample (1, 0)) ? 0 : 1);
    }

    EXPECT_EQ (nonFiniteSamples, 0);

    float largestDifference = 0.0f;
    EXPECT_EQ (countDifferences (before, renderReference (session), largestDifference), 0)
        << "largest difference " << largestDifference;
}

TEST (StressRun, NothingBreaksEveryOutputIsFiniteAndThePluginSoundsAsBeforeAfterwards)
{
    auto loaded = PluginSession::load (builtBundle(), { referenceRate, referenceBlock, 2 });
    ASSERT_TRUE (loaded.ok()) << loaded.error();
    auto& session = **loaded;

    const auto before = renderReference (session);
    StressRun run (session);

    // Mid-stream rate changes, each rate in mono and in stereo, the layout
    // switching at every change.
    for (size_t r = 0; r < std::size (rates); ++r)
    {
        for (const int channels : { r % 2 == 0 ? 1 : 2, r % 2 == 0 ? 2 : 1 })
        {
            SCOPED_TRACE (std::to_string (rates[r]) + " Hz, " + std::to_string (channels) + " channel(s)");
            ASSERT_NO_FATAL_FAILURE (run.reconfigure (rates[r], channels, usualLargestBlock));

            for (const auto& blockRun : blockRuns)
                ASSERT_NO_FATAL_FAILURE (run.randomBlocks (blockRun));
        }
    }

    // Blocks of 600000 frames, beyond anything a host asks for.
    for (const auto& [rate, channels] : { std::pair { 48000.0, 2 }, std::pair { 384000.0, 1 } })
    {
        ASSERT_NO_FATAL_FAILURE (run.reconfigure (rate, channels, largestBlock));
        ASSERT_NO_FATAL_FAILURE (run.randomBlocks ({ largestBlock, 1 }));
    }

    // The extremes, in every drive mode, at every rate.
    for (const double rate : rates)
        for (const int channels : { 1, 2 })
        {
            ASSERT_NO_FATAL_FAILURE (run.reconfigure (rate, channels, usualLargestBlock));

            for (int mode = 0; mode < 4; ++mode)
                for (const bool top : { false, true })
                {
                    SCOPED_TRACE ("extremes, mode " + std::to_string (mode) + (top ? ", top of ranges" : ", bottom of ranges"));
                    ASSERT_NO_FATAL_FAILURE (run.apply (extremeSettings (mode, top), ParameterDelivery::withAudio));
                    ASSERT_NO_FATAL_FAILURE (run.extremeBlocks (4096, 8));
                }
        }

    ASSERT_NO_FATAL_FAILURE (run.reconfigure (48000.0, 2, largestBlock));
    ASSERT_NO_FATAL_FAILURE (run.apply (extremeSettings (3, true), ParameterDelivery::withAudio));
    ASSERT_NO_FATAL_FAILURE (run.extremeBlocks (largestBlock, 1));

    EXPECT_EQ (run.nonFiniteSamples, 0) << "first at " << run.firstNonFinite;

    // Once the extremes end, the reference comes out as before, bit for bit.
    // After the settling silence, whatever the run left in the filters has
    // decayed far below the double precision of the signal's first sample, so
    // the two renders compute the same numbers; any tolerance would only hide
    // a state that the run left stuck.
    const auto after = renderReference (session);
    float largestDifference = 0.0f;
    const auto differingSamples = countDifferences (before, after, largestDifference);

    EXPECT_EQ (differingSamples, 0) << "largest difference " << largestDifference;
    EXPECT_GT (before.getMagnitude (0, referenceFrames), 0.01f) << "the reference is not silence";

    std::ostringstream figures;
    figures << "[ figures  ] stress run: " << run.blocks << " blocks (" << run.emptyBlocks << " of 0 frames), "
            << run.framesProcessed << " frames, " << run.reconfigurations << " reconfigurations, " << run.nonFiniteSamples
            << " non-finite samples, largest output " << run.largestOutput << "; reference after vs before: " << differingSamples << " samples differ, largest "
            << largestDifference << "\n";
    std::cout << figures.str();
}

} // namespace
} // namespace korvane::host::test
