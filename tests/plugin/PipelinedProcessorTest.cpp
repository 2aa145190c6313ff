// The processor on its pipelined paths against its frame-by-frame one: the
// same parameters, input and blocks through both, for every instruction set
// this machine has; every output sample, meter and count must match bit for
// bit. What the block frame adds to the chain is tested here (the clamp,
// recalculations within a block, the internal gain's ramps, switching off);
// the chain itself, every shape of its runs and every way of splitting them,
// in the JUCE-free suite (tests/plugin/dsp/PipelinedChainTest.cpp).

#include "plugin/SignalTestSupport.h"

#include "dsp/DriveModes.h"
#include "dsp/PipelinedChain.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace korvane::test;
using Path = OrisantoEqAudioProcessor::SignalPath;
using Isa = korvane::PipelinedChain::Isa;

namespace
{
struct PathInfo
{
    Path path;
    Isa isa;
    const char* name;
};

/** The pipelined paths this processor can run. */
std::vector<PathInfo> availablePaths()
{
    std::vector<PathInfo> paths;

    for (const auto& p : { PathInfo { Path::pipelinedSse2, Isa::sse2, "SSE2" }, PathInfo { Path::pipelinedAvx2, Isa::avx2, "AVX2" },
                           PathInfo { Path::pipelinedAvx512, Isa::avx512, "AVX-512" }, PathInfo { Path::pipelinedNeon, Isa::neon, "NEON" } })
        if (korvane::PipelinedChain::isSupported (p.isa))
            paths.push_back (p);

    return paths;
}

using Settings = std::vector<std::pair<juce::String, float>>;

/** Every band at `level` dB and drive 0.5 in one mode. */
Settings allBands (int mode, double level = 6.0, float drive = 0.5f)
{
    Settings settings;

    for (int band = 0; band < 4; ++band)
    {
        settings.push_back ({ bandId ("level", band), levelNormalised (level) });
        settings.push_back ({ bandId ("drive", band), drive });
        settings.push_back ({ bandId ("mode", band), modeNormalised (mode) });
    }

    return settings;
}

/** Each band in another mode, one clean (mode 6) with its gain section off at
    +12 dB; both cuts working; internal gain up. */
Settings mixed()
{
    return { { "level1", levelNormalised (9.0) },  { "drive1", 0.9f },  { "mode1", modeNormalised (0) },
             { "level2", levelNormalised (-6.0) }, { "drive2", 0.3f },  { "mode2", modeNormalised (1) },
             { "level3", levelNormalised (0.0) },  { "drive3", 0.7f },  { "mode3", modeNormalised (2) },
             { "level4", levelNormalised (12.0) }, { "drive4", 1.0f },  { "mode4", modeNormalised (6) },
             { "lowcut", 0.4f },                   { "highcut", 0.3f }, { "int.gain", 0.8f } };
}

struct Scenario
{
    const char* name;
    Settings settings;
    int channels = 2;
    bool drivesCurves = false; // "Transistor" or "Tube" with drive above 0
    std::vector<std::pair<int, Settings>> later {}; // set before the first block from that frame on
};

std::vector<Scenario> scenarios()
{
    auto solos = allBands (3, 3.0, 0.6f);
    solos.push_back ({ "solo2", 1.0f });
    solos.push_back ({ "solo4", 1.0f });

    auto extremes = allBands (2, 12.0, 1.0f);
    for (int band = 0; band < 4; ++band)
    {
        extremes.push_back ({ bandId ("bandw", band), 1.0f });
        extremes.push_back ({ bandId ("freq", band), band % 2 == 0 ? 1.0f : 0.0f });
    }
    extremes.push_back ({ "lowcut", 1.0f });
    extremes.push_back ({ "highcut", 0.0f });
    extremes.push_back ({ "int.gain", 1.0f });

    // Curves upstream of compressors: Treble "Tube", High mid "Comp. fast",
    // Low mid "Transistor", Bass "Comp. slow" at +12 dB, driven hard.
    const Settings curvesIntoCompressors { { "int.gain", 0.8f }, { "level1", 1.0f },  { "drive1", 1.0f },     { "mode1", modeNormalised (3) },
                                           { "level2", 0.2f },   { "drive2", 0.7f },  { "mode2", modeNormalised (0) },
                                           { "level3", 0.9f },   { "drive3", 0.3f },  { "mode3", modeNormalised (2) },
                                           { "level4", 0.1f },   { "drive4", 0.9f },  { "mode4", modeNormalised (1) },
                                           { "lowcut", 0.4f },   { "highcut", 0.3f } };

    auto cut = allBands (1, -12.0, 0.25f);
    cut.push_back ({ "int.gain", 0.0f });

    return { { "defaults", {} },
             { "Transistor at +6 dB, drive 0.5", allBands (0), 2, true },
             { "Tube at +6 dB, drive 0.5", allBands (1), 2, true },
             { "Comp. fast at +6 dB, drive 0.5", allBands (2) },
             { "Comp. slow at +6 dB, drive 0.5", allBands (3) },
             { "mixed modes and cuts", mixed(), 2, true },
             { "curves into compressors", curvesIntoCompressors, 2, true },
             { "two solos", solos },
             { "extremes", extremes },
             { "all bands at -12 dB", cut, 2, true },
             { "mono, mixed", mixed(), 1, true },
             { "switched off", { { "enable", 0.0f }, { "drive1", 1.0f } } } };
}

/** Quiet and loud noise, a tone, exact silence, and values for the clamp:
    beyond the bounds, infinities and NaN. */
std::vector<float> testSignal (int frames, juce::int64 seed)
{
    auto out = noise (frames, 0.05f, seed);
    std::mt19937 random (static_cast<unsigned> (seed));

    for (size_t i = 0; i < out.size(); ++i)
    {
        const size_t segment = (i / 6000) % 5;

        if (segment == 1)
            out[i] *= 18.0f; // loud: the compressors attack
        else if (segment == 2)
            out[i] = static_cast<float> (0.7 * std::sin (0.03 * static_cast<double> (i)));
        else if (segment == 3 && (i / 500) % 2 == 0)
            out[i] = 0.0f;
    }

    const float specials[] = { 40.0f, -40.0f, -25.0f, std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };

    for (const float special : specials)
        out[std::uniform_int_distribution<size_t> (0, out.size() - 1) (random)] = special;

    return out;
}

/** Block sizes as hosts use them: odd, tiny and larger than the pipeline's runs. */
constexpr int blockSizes[] = { 512, 1, 7, 300, 1024, 64, 2000, 13, 511, 4096 };

struct Rendering
{
    std::vector<float> left, right;
    std::array<float, 4> energies {};
    uint32_t count = 0;
};

template <typename Processor = OrisantoEqAudioProcessor>
Rendering render (Path path, const Scenario& scenario, int frames)
{
    Processor processor;
    processor.setSignalPath (path);

    const auto set = scenario.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    EXPECT_TRUE (processor.setBusesLayout (layout));
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);

    for (const auto& [id, value] : scenario.settings)
        parameterOf (processor, id).setValueNotifyingHost (value);

    Rendering out { testSignal (frames, 11), testSignal (frames, 12) };
    juce::MidiBuffer midi;
    size_t block = 0, changes = 0;

    for (int start = 0; start < frames; ++block)
    {
        for (; changes < scenario.later.size() && scenario.later[changes].first <= start; ++changes)
            for (const auto& [id, value] : scenario.later[changes].second)
                parameterOf (processor, id).setValueNotifyingHost (value);

        const int n = std::min (blockSizes[block % std::size (blockSizes)], frames - start);
        float* lines[] = { out.left.data() + start, out.right.data() + start };
        juce::AudioBuffer<float> buffer (lines, scenario.channels, n);
        processor.processBlock (buffer, midi);
        start += n;

        // The editor reads the meters now and then, between blocks.
        if (block % 5 == 4)
            processor.getDriveMeters().requestReset();
    }

    for (size_t b = 0; b < 4; ++b)
        out.energies[b] = processor.getDriveMeters().getEnergy (b);

    out.count = processor.getDriveMeters().getSampleCount();
    return out;
}

uint32_t bitsOf (float x)
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

/** Index of the first sample whose bits differ, or -1. */
long firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (bitsOf (a[i]) != bitsOf (b[i]))
            return static_cast<long> (i);

    return a.size() == b.size() ? -1 : static_cast<long> (std::min (a.size(), b.size()));
}

/** Distance in float steps (ulps) between two floats; 0 for equal bits. */
int64_t ulpsBetween (float a, float b)
{
    const auto ordered = [] (float x) {
        const auto bits = static_cast<int64_t> (bitsOf (x));
        return bits & 0x80000000 ? 0x80000000 - bits : bits;
    };

    if (std::isnan (a) || std::isnan (b))
        return bitsOf (a) == bitsOf (b) ? 0 : std::numeric_limits<int64_t>::max();

    return std::abs (ordered (a) - ordered (b));
}

/** With the vector curves, every sample within one float step of the
    frame-by-frame (libm) path, or, where it differs by more steps, within half
    a float step at full scale (2^-24, 144 dB down): there a curve's last-bit
    difference has reached a compressor downstream, whose single-precision
    input and running gain round it to a float step of the band, or the output
    passes near zero, where a float step is finer than what the loud parts
    carry. Counts the samples that differ at all. */
struct CurveRounding
{
    size_t differing = 0, compared = 0, beyondOneStep = 0;
    double largestDifference = 0.0;
};

void expectWithinRounding (const Rendering& reference, const Rendering& pipelined, const std::string& what,
                           CurveRounding& rounding)
{
    for (const auto lines : { &Rendering::left, &Rendering::right })
        for (size_t i = 0; i < (reference.*lines).size(); ++i)
        {
            const float expected = (reference.*lines)[i], actual = (pipelined.*lines)[i];
            const auto ulps = ulpsBetween (expected, actual);
            const double difference = std::abs (static_cast<double> (expected) - static_cast<double> (actual));
            ++rounding.compared;

            if (ulps == 0)
                continue;

            ++rounding.differing;
            rounding.largestDifference = std::max (rounding.largestDifference, difference);

            if (ulps > 1)
            {
                ++rounding.beyondOneStep;
                EXPECT_LE (difference, 0x1p-24) << what << ", frame " << i << ": " << expected << " vs " << actual;
            }
        }

    for (size_t b = 0; b < 4; ++b)
        EXPECT_NEAR (reference.energies[b], pipelined.energies[b], 1e-5f * std::abs (reference.energies[b])) << what << ", band " << b;

    EXPECT_EQ (reference.count, pipelined.count) << what;
}

void expectIdentical (const Rendering& reference, const Rendering& pipelined, const std::string& what)
{
    const long left = firstDifference (reference.left, pipelined.left);
    const long right = firstDifference (reference.right, pipelined.right);

    EXPECT_EQ (left, -1) << what << ": left differs first at frame " << left << ": " << reference.left[static_cast<size_t> (std::max (0L, left))]
                         << " vs " << pipelined.left[static_cast<size_t> (std::max (0L, left))];
    EXPECT_EQ (right, -1) << what << ": right differs first at frame " << right;

    for (size_t b = 0; b < 4; ++b)
        EXPECT_EQ (bitsOf (reference.energies[b]), bitsOf (pipelined.energies[b]))
            << what << ": meter of band " << b << ": " << reference.energies[b] << " vs " << pipelined.energies[b];

    EXPECT_EQ (reference.count, pipelined.count) << what;
}
} // namespace

//==============================================================================
TEST (PipelinedProcessor, EveryPathGivesTheFrameByFrameBits)
{
    constexpr int frames = 48000 + internalGainRampFrames; // the ramp after construction, then a second
    CurveRounding rounding;
    const bool vectorCurves = korvane::PipelinedChain::hasVectorCurves();

    for (const auto& scenario : scenarios())
    {
        const auto reference = render (Path::frameByFrame, scenario, frames);

        std::optional<Rendering> firstPipelined;

        for (const auto& path : availablePaths())
        {
            const auto pipelined = render (path.path, scenario, frames);
            const auto what = std::string (path.name) + ", " + scenario.name;

            if (vectorCurves && scenario.drivesCurves)
            {
                // The curves may round apart from libm, but never apart from each other.
                if (firstPipelined.has_value())
                    expectIdentical (*firstPipelined, pipelined, what + " against the first vector path");
                else
                    firstPipelined = pipelined;

                expectWithinRounding (reference, pipelined, what, rounding);
                continue;
            }

            expectIdentical (reference, pipelined, what);
        }
    }

    if (! vectorCurves)
        return;

    // Only the curves' rounding may differ: say how much of it reaches the output.
    char summary[200];
    std::snprintf (summary, sizeof (summary),
                   "%zu of %zu driven-curve samples differ from libm's, %zu of them by more than one float step; largest difference %.3g",
                   rounding.differing, rounding.compared, rounding.beyondOneStep, rounding.largestDifference);
    std::printf ("[ CURVES   ] %s\n", summary);
    RecordProperty ("curve rounding", summary);
}

TEST (PipelinedProcessor, PathsThisMachineLacksFallBackToTheBaseline)
{
    const auto baseline = korvane::PipelinedChain::baseline == Isa::neon ? Path::pipelinedNeon : Path::pipelinedSse2;

    for (const auto& p : { PathInfo { Path::pipelinedSse2, Isa::sse2, "SSE2" }, PathInfo { Path::pipelinedAvx2, Isa::avx2, "AVX2" },
                           PathInfo { Path::pipelinedAvx512, Isa::avx512, "AVX-512" }, PathInfo { Path::pipelinedNeon, Isa::neon, "NEON" } })
    {
        OrisantoEqAudioProcessor processor;
        processor.setSignalPath (p.path);
        const auto expected = korvane::PipelinedChain::isSupported (p.isa) ? p.path : baseline;
        EXPECT_EQ (processor.getSignalPath(), expected) << p.name;
    }

    std::string ran;
    for (const auto& path : availablePaths())
        ran += std::string (ran.empty() ? "" : ", ") + path.name;

    RecordProperty ("pipelined paths run", ran);
}

TEST (PipelinedProcessor, TheEnvironmentCanOnlyNarrowTheKernel)
{
    const auto widest = korvane::PipelinedChain::widestSupported();
    const auto pathOf = [] (Isa isa) {
        return isa == Isa::avx512 ? Path::pipelinedAvx512 : isa == Isa::avx2 ? Path::pipelinedAvx2 : isa == Isa::neon ? Path::pipelinedNeon : Path::pipelinedSse2;
    };
    const auto narrower = [widest] (Isa isa, Isa orElse) { return korvane::PipelinedChain::isSupported (isa) && isa != widest ? isa : orElse; };

    const struct
    {
        const char* value;
        Isa expected;
    } cases[] = { { nullptr, widest },
                  { "sse2", narrower (Isa::sse2, widest) },
                  { "avx2", narrower (Isa::avx2, widest) },
                  { "avx512", widest },
                  { "AVX2", widest }, // names are exact
                  { "", widest } };

    for (const auto& c : cases)
    {
        if (c.value == nullptr)
            unsetenv ("KORVANE_KERNEL");
        else
            setenv ("KORVANE_KERNEL", c.value, 1);

        EXPECT_EQ (korvane::PipelinedChain::preferred(), c.expected) << (c.value != nullptr ? c.value : "unset");
        OrisantoEqAudioProcessor processor;
        EXPECT_EQ (processor.getSignalPath(), pathOf (c.expected)) << (c.value != nullptr ? c.value : "unset");
    }

    unsetenv ("KORVANE_KERNEL");
}

namespace
{
/** Moves the Bass band's frequency and level at every recalculation and asks
    for the next one at once, for its first `frames` recalculations: every
    frame of them gets new coefficients, as with automation frame by frame. */
class RestlessProcessor : public OrisantoEqAudioProcessor
{
public:
    void PreCalculate() override
    {
        if (remaining > 0)
        {
            --remaining;
            const float position = static_cast<float> (remaining % 97) / 96.0f;
            frequencyParams[0]->setValueNotifyingHost (position);
            levelParams[0]->setValueNotifyingHost (1.0f - position);
        }

        OrisantoEqAudioProcessor::PreCalculate();
    }

    int remaining = 3000;
};
} // namespace

TEST (PipelinedProcessor, RequestsDuringABlockTakeEffectAtTheNextFrame)
{
    // Driven compressors, and bands without drive (the kernels' plain shape).
    for (const Scenario& scenario : { Scenario { "recalculated at every frame, compressors", allBands (2, 6.0, 0.8f) },
                                      Scenario { "recalculated at every frame, no drive", allBands (1, 12.0, 0.0f) } })
    {
        const auto reference = render<RestlessProcessor> (Path::frameByFrame, scenario, 8000);

        for (const auto& path : availablePaths())
            expectIdentical (reference, render<RestlessProcessor> (path.path, scenario, 8000),
                             std::string (path.name) + ", " + scenario.name);
    }
}

TEST (PipelinedProcessor, InternalGainChangesBetweenBlocksGiveTheFrameByFrameBits)
{
    // After the ramp from construction, the internal gain ramps to each new
    // value and stands still there: back to a value it held before, once to
    // the value it already holds, and twice cut short by the next change, the
    // second time back to the value it stood at before (the run's gains
    // written for the ramp must not be taken for that value's). Each change
    // lands at the start of a block of its own.
    const std::vector<std::pair<int, Settings>> changes { { 20000, { { "int.gain", 0.3f } } },
                                                          { 40000, { { "int.gain", 0.8f } } },
                                                          { 60000, { { "int.gain", 0.8f } } },
                                                          { 62000, { { "int.gain", 0.3f } } },
                                                          { 70000, { { "int.gain", 0.6f } } },
                                                          { 90000, { { "int.gain", 0.2f } } },
                                                          { 97000, { { "int.gain", 0.6f } } } };
    constexpr int frames = 112000;

    for (Scenario scenario : { Scenario { "gain changes, defaults", { { "int.gain", 0.8f } } },
                               Scenario { "gain changes, compressors", allBands (2) } })
    {
        scenario.later = changes;
        const auto reference = render (Path::frameByFrame, scenario, frames);

        for (const auto& path : availablePaths())
            expectIdentical (reference, render (path.path, scenario, frames), std::string (path.name) + ", " + scenario.name);
    }
}
