// The pipelined chain against the frame-by-frame path: the same input, the
// same settings and the same block boundaries through both, for every
// instruction set this machine has; every output sample, meter and count
// must match bit for bit.

#include "plugin/SignalTestSupport.h"

#include "dsp/DriveModes.h"
#include "dsp/EqualiserBand.h"
#include "dsp/PipelinedChain.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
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
TEST (PipelinedChain, EveryPathGivesTheFrameByFrameBits)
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

TEST (PipelinedChain, PathsThisMachineLacksFallBackToTheBaseline)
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

TEST (PipelinedChain, TheEnvironmentCanOnlyNarrowTheKernel)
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

TEST (PipelinedChain, RequestsDuringABlockTakeEffectAtTheNextFrame)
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

TEST (PipelinedChain, InternalGainChangesBetweenBlocksGiveTheFrameByFrameBits)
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

//==============================================================================
namespace
{
/** What the chain is set up from: the bands' own objects and the two cuts. */
struct ChainDesign
{
    std::array<korvane::EqualiserBand, 4> bands;
    korvane::LowCutFilter lowCut;
    korvane::HighCutFilter highCut;
};

/** A compressor with the make-up and plain gain scale the kernels take a short cut for. */
korvane::CompressorState compressor (float threshold, float attack, float release)
{
    korvane::CompressorState c;
    c.threshold = threshold;
    c.attack = attack;
    c.release = release;
    c.gainScale = 1.0f;
    c.gainOffset = 0.0f;
    c.makeUp = 5.0f;
    return c;
}

/** Settings with every band in use: cookbook sections, the bands' `modes`
    from the Treble down, driven or (`driven` false) without drive. The High
    mid's gain section is left inactive (its level at +12 dB) unless
    `everySectionActive`: runs with every section active take their own busy
    steps in the kernels. */
ChainDesign chainSettings (bool driven, std::array<int, 4> modes = { 0, 1, 2, 3 }, bool everySectionActive = false)
{
    ChainDesign s;
    const double centres[] = { 69.0, 324.0, 1418.0, 6708.0 };

    for (size_t band = 0; band < 4; ++band)
    {
        const auto designed = [] (const BiquadCoefficients& c) {
            return korvane::PeakingBiquad::Coefficients { c.b0, c.b1, c.b2, c.a0, c.a1, c.a2 };
        };

        auto& b = s.bands[band];
        b.isolation.setCoefficients (designed (cookbookPeaking (centres[band], 1.0, 48000.0, 12.0)), true);
        b.gain.setCoefficients (designed (cookbookPeaking (centres[band], 1.0, 48000.0, -6.0)), band != 2 || everySectionActive);
        b.mode = modes[band];
        b.driveSquared = driven ? 0.36 : 0.0;
        b.driveComplement = 1.0 - b.driveSquared;
        b.soloed = false;
        b.fastCompressor = compressor (0.1f, 7.6e-6f, 7.5e-6f);
        b.slowCompressor = compressor (0.05f, 3.1e-6f, 1.2e-5f);
    }

    const auto lowCut = bilinearHighPass (20.0, 48000.0);
    s.lowCut.b0 = lowCut.b0;
    s.lowCut.b1 = lowCut.b1;
    s.lowCut.feedback = lowCut.feedback;
    s.highCut.coefficient = 0.6;
    s.highCut.complement = 0.4;
    return s;
}

struct ChainLines
{
    std::vector<float> left, right;
};

/** The chain's input lines: the test signal, and the same backwards. The frame
    clamps what reaches the chain; here the loud values stay and the non-finite go. */
ChainLines chainInput (int frames)
{
    auto input = testSignal (frames, 5);

    for (auto& x : input)
        x = std::isfinite (x) ? x : 0.0f;

    return { input, std::vector<float> (input.rbegin(), input.rend()) };
}

/** A fresh chain with `settings` over chainInput (frames), and the owner's
    side of its runs: the gains, the meters and the compressors' running
    gains. Mono (one channel) runs the left line alone. */
class ChainFixture
{
    ChainDesign settings;
    ChainLines input;
    bool stereo;
    korvane::PipelinedChain chain;
    std::vector<double> gains, reciprocal;
    float energies[4] {};
    float compressorGains[4][2] = { { 0.5f, 0.5f }, { 0.5f, 0.5f }, { 0.5f, 0.5f }, { 0.5f, 0.5f } }; // the owner's running gains

public:
    ChainFixture (Isa isa, const ChainDesign& design, int frames, int channels = 2)
        : settings (design), input (chainInput (frames)), stereo (channels == 2), gains (input.left.size(), 4.0),
          reciprocal (input.left.size(), 0.25), out { std::vector<float> (input.left.size()), std::vector<float> (input.left.size()) }
    {
        chain.setIsa (isa);
        chain.update (settings.bands, settings.lowCut, settings.highCut);
    }

    /** One run of up to `numFrames` frames from `start`; returns how many it did. */
    int process (int start, int numFrames, const std::atomic<bool>& stop)
    {
        korvane::ChainRun run;
        run.inLeft = input.left.data() + start;
        run.inRight = (stereo ? input.right : input.left).data() + start;
        run.outLeft = out.left.data() + start;
        run.outRight = stereo ? out.right.data() + start : nullptr;
        run.numFrames = numFrames;
        run.inputGain = gains.data() + start;
        run.outputGain = reciprocal.data() + start;
        run.meterAccumulates = true;
        run.meterEnergy = energies;
        run.stopRequest = &stop;
        run.drive[0] = run.drive[1] = run.drive[2] = run.drive[3] = 0.6f;

        for (int band = 0; band < 4; ++band)
            run.compressorGains[band] = korvane::drive::isCompressor (settings.bands[static_cast<size_t> (band)].mode) ? compressorGains[band] : nullptr;

        return chain.process (run);
    }

    ChainLines out;
};

/** Runs `frames` frames of chainInput() through a fresh chain with `settings`, in
    runs of the given lengths (cycled); with `stopAlways` the stop request reads
    true throughout. Mono (one channel) runs the left line alone. */
ChainLines runChain (Isa isa, const ChainDesign& settings, int frames, const std::vector<int>& runLengths,
                      bool stopAlways, int channels = 2)
{
    ChainFixture fixture (isa, settings, frames, channels);
    const std::atomic<bool> stop { stopAlways };

    for (int start = 0, k = 0; start < frames; ++k)
    {
        const int numFrames = std::min (runLengths[static_cast<size_t> (k) % runLengths.size()], frames - start);
        const int done = fixture.process (start, numFrames, stop);
        EXPECT_EQ (done, stopAlways ? 1 : numFrames);
        start += done;
    }

    return fixture.out;
}

/** Each shape the kernels compile a run's busy steps for, and the general one
    on the runs it takes: every model driven, the static curves with Tube among
    them, Tube alone, Transistor alone (its own shape on AVX2, the general one
    elsewhere), the compressors alone, no drive. The general shape takes a
    curve in one, two or three bands (AVX2 gathers the lanes of one or two
    into one register, and the pair may stand anywhere in the row), and so
    do AVX2's shapes for Tube alone, Transistor alone and the two together
    ("Transistor and Tube" has both in two bands; with Transistor in three
    the row stays whole). */
struct ShapeCase
{
    const char* shape;
    bool driven;
    std::array<int, 4> modes;
};

constexpr ShapeCase shapeCases[] = { { "every model", true, { 0, 1, 2, 3 } }, { "Transistor and Tube", true, { 0, 1, 0, 1 } },
                                     { "Tube", true, { 1, 1, 1, 1 } },        { "Transistor", true, { 0, 0, 0, 0 } },
                                     { "compressors", true, { 2, 3, 2, 3 } }, { "no drive", false, { 0, 1, 2, 3 } },
                                     { "Transistor in the outer bands, Tube, a compressor", true, { 0, 2, 1, 0 } },
                                     { "Tube in the inner bands, Transistor, a compressor", true, { 3, 1, 1, 0 } },
                                     { "Transistor in three bands, a compressor", true, { 0, 0, 3, 0 } },
                                     { "Tube in three bands, a compressor", true, { 1, 2, 1, 1 } },
                                     { "Tube in the outer bands, the others clean", true, { 1, 4, 5, 1 } },
                                     { "Tube in one band, the others clean", true, { 4, 4, 1, 4 } },
                                     { "Transistor in the inner bands, the others clean", true, { 5, 0, 0, 4 } },
                                     { "Transistor in one band, the others clean", true, { 0, 4, 4, 4 } },
                                     { "Transistor and Tube in a band each, the others clean", true, { 4, 1, 5, 0 } },
                                     { "Transistor in three bands and Tube", true, { 0, 1, 0, 0 } } };

/** Calls test (name, settings, path) for each shape case, with a section left
    inactive and with every section active (which AVX2 runs in busy steps of
    their own), on every path this machine has. */
template <typename Test>
void forEveryShapeAndPath (Test test)
{
    for (const auto& c : shapeCases)
        for (const bool everySectionActive : { false, true })
            for (const auto& path : availablePaths())
                test (std::string (path.name) + ", " + c.shape + (everySectionActive ? ", every section active" : ""),
                      chainSettings (c.driven, c.modes, everySectionActive), path);
}
} // namespace

namespace
{
/** The chain of `settings` frame by frame in plain doubles, written from the
    chain's formulas, for bands whose mode leaves them clean (mode 4 and up);
    counts the frames at which a section ran away and started again. */
struct ReferenceChain
{
    struct Section
    {
        struct Coefficients
        {
            double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
            bool active = false;
        } c;
        double x1[2] {}, x2[2] {}, y1[2] {}, y2[2] {};

        void process (double (&x)[2], int channels, long& restartCount)
        {
            if (! c.active)
                return; // skipped, its history kept

            double y[2] {};
            bool ranAway = false;

            for (int ch = 0; ch < channels; ++ch)
            {
                y[ch] = c.b0 * x[ch] + c.b1 * x1[ch] + c.b2 * x2[ch] - c.a1 * y1[ch] - c.a2 * y2[ch];
                ranAway = ranAway || ! (std::abs (y[ch]) < 1.0e12);
            }

            if (ranAway)
            {
                ++restartCount;
                *this = Section { c };

                for (int ch = 0; ch < channels; ++ch)
                    y[ch] = c.b0 * x[ch];
            }

            for (int ch = 0; ch < channels; ++ch)
            {
                x2[ch] = x1[ch];
                x1[ch] = x[ch];
                y2[ch] = y1[ch];
                y1[ch] = y[ch];
                x[ch] = y[ch];
            }
        }
    };

    ChainDesign settings;
    Section isolation[4], gain[4];
    double lowCutX1[2] {}, lowCutY1[2] {}, highCut[2] {};
    long restarts = 0;

    explicit ReferenceChain (const ChainDesign& s) : settings (s)
    {
        const auto normalised = [] (const korvane::PeakingBiquad& section) {
            const auto& k = section.getCoefficients();
            return Section::Coefficients { k.b0 / k.a0, k.b1 / k.a0, k.b2 / k.a0, k.a1 / k.a0, k.a2 / k.a0, section.isActive() };
        };

        for (size_t band = 0; band < 4; ++band)
        {
            isolation[band].c = normalised (s.bands[band].isolation);
            gain[band].c = normalised (s.bands[band].gain);
        }
    }

    void process (const float* in[2], float* out[2], int channels, double inputGain, double outputGain)
    {
        double x[2] {};

        for (int ch = 0; ch < channels; ++ch)
            x[ch] = static_cast<double> (*in[ch]) * inputGain;

        for (int band = 3; band >= 0; --band)
        {
            double isolated[2] = { x[0], x[1] };
            isolation[band].process (isolated, channels, restarts);

            for (int ch = 0; ch < channels; ++ch)
            {
                const double signal = (isolated[ch] - x[ch]) * 10.0;
                const auto& b = settings.bands[static_cast<size_t> (band)];
                const double shaped = signal * b.driveSquared;
                x[ch] = x[ch] + (signal * b.driveComplement + shaped) * 0.1;
            }

            gain[band].process (x, channels, restarts);
        }

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto& lowCut = settings.lowCut;
            const double y = lowCut.b0 * x[ch] + lowCut.b1 * lowCutX1[ch] + lowCut.feedback * lowCutY1[ch];
            lowCutX1[ch] = x[ch];
            lowCutY1[ch] = y;
            highCut[ch] = settings.highCut.complement * highCut[ch] + settings.highCut.coefficient * y;
            *out[ch] = static_cast<float> (highCut[ch] * outputGain);
        }
    }
};
} // namespace

TEST (PipelinedChain, ASectionThatRunsAwayStartsAgainAtTheSameFrameOnEveryPath)
{
    // The Low mid isolation section made unstable (poles at radius 1.095):
    // it passes the limit every few hundred frames, inside one long run, and
    // drags the sections after it along. Stereo takes the kernels' plain
    // shape, mono the general one.
    constexpr int frames = 20000;
    const auto input = chainInput (frames);

    for (const bool everySectionActive : { false, true })
    {
        for (const int channels : { 2, 1 })
        {
            auto settings = chainSettings (false, { 0, 1, 2, 3 }, everySectionActive);
            settings.bands[1].isolation.setCoefficients ({ 1.0, 0.3, -0.2, 1.0, -1.8, 1.2 }, true); // a0 = 1

            for (auto& band : settings.bands)
                band.mode = 5; // clean: the band as it is, whatever the drive

            ReferenceChain reference (settings);
            ChainLines expected { std::vector<float> (frames), std::vector<float> (frames) };

            for (size_t i = 0; i < frames; ++i)
            {
                const float* in[2] = { &input.left[i], &input.right[i] };
                float* out[2] = { &expected.left[i], &expected.right[i] };
                reference.process (in, out, channels, 4.0, 0.25);
            }

            ASSERT_GT (reference.restarts, 40) << "the section must run away again and again";

            for (const auto& path : availablePaths())
            {
                const auto pipelined = runChain (path.isa, settings, frames, { frames }, false, channels);
                const std::string what = std::string (path.name) + (channels == 2 ? ", stereo" : ", mono")
                                         + (everySectionActive ? ", every section active" : "");
                EXPECT_EQ (firstDifference (expected.left, pipelined.left), -1) << what;

                if (channels == 2)
                {
                    EXPECT_EQ (firstDifference (expected.right, pipelined.right), -1) << what;
                }
            }
        }
    }
}

TEST (PipelinedChain, RunsSplitAnywhereGiveTheSameBits)
{
    constexpr int frames = 20000;

    forEveryShapeAndPath ([&] (const std::string& name, const ChainDesign& settings, const auto& path) {
        const auto whole = runChain (path.isa, settings, frames, { frames }, false);

        for (const auto& [what, lengths, stop] : { std::tuple { "short runs", std::vector<int> { 1, 2, 11, 12, 13, 25, 3 }, false },
                                                   std::tuple { "runs of 512", std::vector<int> { 512 }, false },
                                                   std::tuple { "stopped before every frame but a run's first", std::vector<int> { 512 }, true } })
        {
            const auto split = runChain (path.isa, settings, frames, lengths, stop);
            EXPECT_EQ (firstDifference (whole.left, split.left), -1) << name << ", " << what;
            EXPECT_EQ (firstDifference (whole.right, split.right), -1) << name << ", " << what;
        }

        // And the instruction sets agree with each other.
        const auto sse2 = runChain (Isa::sse2, settings, frames, { frames }, false);
        EXPECT_EQ (firstDifference (whole.left, sse2.left), -1) << name << " vs SSE2";
        EXPECT_EQ (firstDifference (whole.right, sse2.right), -1) << name << " vs SSE2";
    });
}

namespace
{
/** What runRequested gives: the output, and how many runs a request ended mid-way. */
struct RequestedRuns
{
    ChainLines out;
    int stoppedMidRun = 0;
};

/** chainInput (frames) through a fresh chain in runs of up to 4096 frames,
    while another thread raises the stop request at moments of its own, as
    the message thread does; the owner clears it after each run. */
RequestedRuns runRequested (Isa isa, const ChainDesign& settings, int frames)
{
    constexpr int runLength = 4096;
    ChainFixture fixture (isa, settings, frames);
    int stoppedMidRun = 0;

    std::atomic<bool> stop { false }, finished { false };
    std::thread requester ([&] {
        std::minstd_rand random (7);
        while (! finished.load())
        {
            std::this_thread::sleep_for (std::chrono::microseconds (random() % 40));
            stop.store (true);
        }
    });

    for (int start = 0; start < frames;)
    {
        const int numFrames = std::min (runLength, frames - start);
        const int done = fixture.process (start, numFrames, stop);
        EXPECT_TRUE (done >= 1 && done <= numFrames) << done;
        stoppedMidRun += done > 12 && done < numFrames ? 1 : 0;
        stop.store (false);
        start += std::max (done, 1);
    }

    finished.store (true);
    requester.join();
    return { fixture.out, stoppedMidRun };
}
} // namespace

TEST (PipelinedChain, AStopRequestedWhileARunGoesOnEndsItBeforeTheNextFrame)
{
    // Wherever a request ends a run, the frames it did and those the next run
    // goes on with must give the bits of one uninterrupted run. Every shape of
    // busy steps, every section active or not; each case is run again until
    // requests have met a few runs mid-way, which their timing leaves to chance.
    constexpr int frames = 8192;
    int stoppedMidRun = 0;

    forEveryShapeAndPath ([&] (const std::string& name, const ChainDesign& settings, const auto& path) {
        const auto whole = runChain (path.isa, settings, frames, { frames }, false);

        for (int attempt = 0, met = 0; attempt < 20 && met < 3; ++attempt)
        {
            const auto requested = runRequested (path.isa, settings, frames);
            EXPECT_EQ (firstDifference (whole.left, requested.out.left), -1) << name;
            EXPECT_EQ (firstDifference (whole.right, requested.out.right), -1) << name;
            met += requested.stoppedMidRun;
            stoppedMidRun += requested.stoppedMidRun;
        }
    });

    EXPECT_GT (stoppedMidRun, 0) << "no request met a run mid-way";
}
