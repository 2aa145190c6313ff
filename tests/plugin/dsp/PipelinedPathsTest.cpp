// The signal path on its own, frame by frame and pipelined on every kernel this
// processor runs: the same input, settings, gains, meter resets and stop
// requests through both; every output sample, meter and count must match bit
// for bit. Needs no host, so it also runs where the plug-in is cross-built.

#include "dsp/EqualiserCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{
using korvane::EqualiserCore;
using korvane::EqualiserSettings;
using korvane::PipelinedChain;
using Isa = PipelinedChain::Isa;
using korvane::pipelined::Shape;

constexpr int cleanMode = 6; // a mode step past the named models

/** The shapes a scenario's runs take on the kernels of two doubles a
    register (SSE2, NEON), AVX2 and AVX-512, as the kernels were measured to
    pay for them: what the kernel reports must be just this. */
struct Shapes
{
    Shape narrow, avx2, avx512;
};

constexpr Shapes generalEverywhere { Shape::general, Shape::general, Shape::general };
constexpr Shapes plainShapes { Shape::plain, Shape::plain, Shape::general };
constexpr Shapes tubeShapes { Shape::tubeOnlyCurves, Shape::tubeOnlyCurves, Shape::general };
constexpr Shapes packedTubeShapes { Shape::tubeOnlyCurves, Shape::tubeOnlyPacked, Shape::general };
constexpr Shapes compressorShapes { Shape::compressors, Shape::general, Shape::general };

struct Scenario
{
    const char* name;
    EqualiserSettings settings;
    Shapes shapes;
    int channels = 2;
    bool drivesCurves = false; // "Transistor" or "Tube" with drive above 0
};

EqualiserSettings allBands (int mode, float levelDb, float drive)
{
    EqualiserSettings s;
    const double frequencies[] = { 100.0, 600.0, 2500.0, 9000.0 };

    for (size_t b = 0; b < 4; ++b)
        s.bands[b] = { frequencies[b], 1.0, levelDb, mode, drive, false };

    return s;
}

EqualiserSettings mixed()
{
    EqualiserSettings s;
    s.bands[0] = { 80.0, 1.5, 9.0f, korvane::transistorMode, 0.9f, false };
    s.bands[1] = { 400.0, 0.5, -6.0f, korvane::tubeMode, 0.3f, false };
    s.bands[2] = { 2000.0, 1.0, 0.0f, korvane::fastCompressorMode, 0.7f, false };
    s.bands[3] = { 8000.0, 2.0, 12.0f, cleanMode, 1.0f, false };
    s.lowCut = 40.0;
    s.highCut = 9000.0;
    return s;
}

std::vector<Scenario> scenarios()
{
    auto solos = allBands (korvane::slowCompressorMode, 3.0f, 0.6f);
    solos.bands[1].soloed = solos.bands[3].soloed = true;

    // The widest and narrowest bands at the ends of the range, every cut working.
    auto extremes = allBands (korvane::fastCompressorMode, 12.0f, 1.0f);
    for (size_t b = 0; b < 4; ++b)
    {
        extremes.bands[b].bandwidth = b % 2 == 0 ? 3.0 : 0.1;
        extremes.bands[b].frequency = b % 2 == 0 ? 20000.0 : 20.0;
    }
    extremes.lowCut = 300.0;
    extremes.highCut = 1000.0;

    auto curvesIntoCompressors = mixed();
    curvesIntoCompressors.bands[0].mode = korvane::slowCompressorMode;
    curvesIntoCompressors.bands[3] = { 8000.0, 2.0, -9.0f, korvane::tubeMode, 0.9f, false };

    // Driven in some bands, the others at rest (Tube, drive 0) or clean.
    const auto drivenIn = [] (int mode, std::initializer_list<size_t> driven, int restMode = korvane::tubeMode) {
        auto s = allBands (restMode, 6.0f, 0.0f);
        for (const size_t b : driven)
        {
            s.bands[b].mode = mode;
            s.bands[b].drive = 0.5f;
        }
        return s;
    };

    auto byTurns = allBands (korvane::transistorMode, 6.0f, 0.5f);
    byTurns.bands[1].mode = byTurns.bands[3].mode = korvane::tubeMode;

    return { { "defaults", EqualiserSettings {}, plainShapes },
             { "Transistor", allBands (korvane::transistorMode, 6.0f, 0.5f), generalEverywhere, 2, true },
             { "Transistor in one band", drivenIn (korvane::transistorMode, { 1 }), generalEverywhere, 2, true },
             { "Tube", allBands (korvane::tubeMode, 6.0f, 0.5f), tubeShapes, 2, true },
             { "Tube in one band", drivenIn (korvane::tubeMode, { 1 }), packedTubeShapes, 2, true },
             { "Tube in two bands, two clean", drivenIn (korvane::tubeMode, { 0, 3 }, cleanMode), packedTubeShapes, 2, true },
             { "Tube in three bands", drivenIn (korvane::tubeMode, { 0, 1, 2 }), tubeShapes, 2, true },
             { "Tube at rest", allBands (korvane::tubeMode, 6.0f, 0.0f), plainShapes },
             { "Comp. fast", allBands (korvane::fastCompressorMode, 6.0f, 0.5f), compressorShapes },
             { "Comp. slow", allBands (korvane::slowCompressorMode, 6.0f, 0.5f), compressorShapes },
             { "Comp. slow in one band, three clean", drivenIn (korvane::slowCompressorMode, { 2 }, cleanMode), compressorShapes },
             { "Transistor and Tube by turns", byTurns, generalEverywhere, 2, true },
             { "clean modes, cut", allBands (cleanMode, -12.0f, 0.8f), plainShapes },
             { "mixed modes and cuts", mixed(), generalEverywhere, 2, true },
             { "curves into compressors", curvesIntoCompressors, generalEverywhere, 2, true },
             { "two solos", solos, generalEverywhere },
             { "extremes", extremes, compressorShapes },
             { "mono, Tube", allBands (korvane::tubeMode, 6.0f, 0.5f), generalEverywhere, 1, true },
             { "mono, mixed", mixed(), generalEverywhere, 1, true } };
}

/** Quiet noise, loud noise (the compressors attack, the curves clamp), a tone and exact silence. */
std::vector<float> testSignal (int frames, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> noise (0.0f, 0.05f);
    std::vector<float> out (static_cast<size_t> (frames));

    for (size_t i = 0; i < out.size(); ++i)
    {
        const size_t segment = (i / 3000) % 4;
        const float n = noise (random);
        out[i] = segment == 0 ? n : segment == 1 ? 18.0f * n : segment == 2 ? static_cast<float> (0.7 * std::sin (0.03 * static_cast<double> (i))) : 0.0f;
    }

    return out;
}

/** The internal gain: a ramp over the first frames, then still (as a host's gain change leaves it). */
korvane::FrameGain gainAt (int frame)
{
    const double gain = 4.0 * std::pow (10.0, 0.05 * std::min (frame, 2000) * 0.004);
    return { gain, 1.0 / gain };
}

/** Block lengths as hosts use them: odd, tiny and long. */
constexpr int blockLengths[] = { 512, 1, 7, 300, 1024, 64, 2000, 13, 511, 4096 };

/** The shape `shapes` names for the kernel; without the vector curves AVX2
    gathers no lanes, so a packed Tube is Tube's plain shape there. */
Shape expectedShape (const Shapes& shapes, Isa isa)
{
    switch (isa)
    {
        case Isa::avx2:
            return shapes.avx2 == Shape::tubeOnlyPacked && ! PipelinedChain::hasVectorCurves() ? Shape::tubeOnlyCurves : shapes.avx2;
        case Isa::avx512: return shapes.avx512;
        case Isa::sse2:
        case Isa::neon:   break;
    }
    return shapes.narrow;
}

const char* nameOf (Shape shape)
{
    switch (shape)
    {
        case Shape::plain:          return "plain";
        case Shape::tubeOnlyCurves: return "tubeOnlyCurves";
        case Shape::tubeOnlyPacked: return "tubeOnlyPacked";
        case Shape::compressors:    return "compressors";
        case Shape::general:        return "general";
    }
    return "?";
}

struct Rendering
{
    std::vector<float> left, right;
    std::array<float, 4> energies {};
    uint32_t count = 0;
};

void prepare (EqualiserCore& core, const Scenario& scenario, std::optional<Isa> isa)
{
    core.setPipelined (isa.has_value(), isa.value_or (PipelinedChain::baseline));
    core.prepare (48000.0);
    core.update (scenario.settings);
}

void readMeters (const EqualiserCore& core, Rendering& out)
{
    for (size_t b = 0; b < 4; ++b)
        out.energies[b] = core.getMeters().getEnergy (b);

    out.count = core.getMeters().getSampleCount();
}

/** Every `resetEvery`th block starts with a meter reset request, as the
    editor makes between blocks. */
constexpr size_t resetEvery = 5;

Rendering renderFrameByFrame (const Scenario& scenario, int frames)
{
    EqualiserCore core;
    prepare (core, scenario, std::nullopt);
    Rendering out { testSignal (frames, 11), testSignal (frames, 12) };
    const auto drive = [&scenario] (size_t band) { return scenario.settings.bands[band].drive; };
    size_t block = 0;

    for (int start = 0; start < frames; ++block)
    {
        if (block % resetEvery == resetEvery - 1)
            core.getMeters().requestReset();

        const int n = std::min (blockLengths[block % std::size (blockLengths)], frames - start);

        for (int i = start; i < start + n; ++i)
        {
            const auto k = static_cast<size_t> (i);
            const double right = scenario.channels == 2 ? out.right[k] : out.left[k];
            const auto y = core.process (korvane::makePair (out.left[k], right), gainAt (i), drive);
            out.left[k] = static_cast<float> (y[0]);
            out.right[k] = scenario.channels == 2 ? static_cast<float> (y[1]) : out.right[k];
        }

        start += n;
    }

    readMeters (core, out);
    return out;
}

/** Through the pipelined chain, block by block as the frame-by-frame path
    goes; every third run meets a stop request already raised, so takes
    exactly one frame, and the block goes on with the next run. */
Rendering renderPipelined (const Scenario& scenario, Isa isa, int frames)
{
    EqualiserCore core;
    prepare (core, scenario, isa);
    Rendering out { testSignal (frames, 11), testSignal (frames, 12) };
    std::vector<double> inputGains (static_cast<size_t> (frames)), outputGains (inputGains.size());

    for (int i = 0; i < frames; ++i)
    {
        inputGains[static_cast<size_t> (i)] = gainAt (i).internalGain;
        outputGains[static_cast<size_t> (i)] = gainAt (i).outputGain;
    }

    std::atomic<bool> stop { false };
    size_t runs = 0;
    std::optional<Shape> otherShape; // a run that took a shape other than the scenario's

    for (int start = 0, block = 0; start < frames; ++block)
    {
        if (static_cast<size_t> (block) % resetEvery == resetEvery - 1)
            core.getMeters().requestReset();

        const int end = start + std::min (blockLengths[static_cast<size_t> (block) % std::size (blockLengths)], frames - start);

        while (start < end)
        {
            const auto first = static_cast<size_t> (start);
            korvane::ChainRun run;
            run.inLeft = run.outLeft = out.left.data() + first;
            run.inRight = scenario.channels == 2 ? out.right.data() + first : run.inLeft;
            run.outRight = scenario.channels == 2 ? out.right.data() + first : nullptr;
            run.numFrames = end - start;
            run.inputGain = inputGains.data() + first;
            run.outputGain = outputGains.data() + first;
            run.stopRequest = &stop;

            for (size_t b = 0; b < 4; ++b)
                run.drive[b] = scenario.settings.bands[b].drive;

            stop.store (++runs % 3 == 0);
            const int done = core.processRun (run);
            EXPECT_EQ (done, stop.load() ? 1 : run.numFrames) << "a stop request ends the run after its first frame";
            if (core.getLastRunShape() != expectedShape (scenario.shapes, isa))
                otherShape = core.getLastRunShape();
            start += done;
        }
    }

    EXPECT_EQ (nameOf (otherShape.value_or (expectedShape (scenario.shapes, isa))), std::string (nameOf (expectedShape (scenario.shapes, isa))))
        << scenario.name << " on " << PipelinedChain::nameOf (isa) << ": the shape of a run";
    readMeters (core, out);
    return out;
}

std::vector<std::pair<Isa, std::string>> supportedKernels()
{
    std::vector<std::pair<Isa, std::string>> kernels;

    for (const auto isa : PipelinedChain::allIsas())
        if (PipelinedChain::isSupported (isa))
            kernels.push_back ({ isa, PipelinedChain::nameOf (isa) });

    return kernels;
}

uint32_t bitsOf (float x)
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

void expectIdentical (const Rendering& expected, const Rendering& actual, const std::string& what)
{
    for (const auto line : { &Rendering::left, &Rendering::right })
    {
        const auto& a = expected.*line;
        const auto& b = actual.*line;
        const auto differs = std::mismatch (a.begin(), a.end(), b.begin(), [] (float x, float y) { return bitsOf (x) == bitsOf (y); });
        EXPECT_EQ (differs.first, a.end()) << what << ": " << (line == &Rendering::left ? "left" : "right") << " differs first at frame "
                                           << (differs.first - a.begin());
    }

    for (size_t b = 0; b < 4; ++b)
        EXPECT_EQ (bitsOf (expected.energies[b]), bitsOf (actual.energies[b])) << what << ": meter of band " << b;

    EXPECT_EQ (expected.count, actual.count) << what;
}

/** The kernels' own vector curves may round a last bit apart from libm's:
    every sample within one float step, or within 2^-24 where that step has
    reached a compressor downstream or the output passes near zero; every
    meter within a relative 1e-5. */
void expectWithinCurveRounding (const Rendering& expected, const Rendering& actual, const std::string& what)
{
    for (const auto line : { &Rendering::left, &Rendering::right })
        for (size_t i = 0; i < (expected.*line).size(); ++i)
        {
            const float a = (expected.*line)[i], b = (actual.*line)[i];
            const bool oneStep = std::nextafter (a, b) == b || a == b;
            EXPECT_TRUE (oneStep || std::abs (static_cast<double> (a) - static_cast<double> (b)) <= 0x1p-24)
                << what << ", frame " << i << ": " << a << " vs " << b;
        }

    for (size_t b = 0; b < 4; ++b)
        // A band at rest meters only the rounding of its clean share, some
        // 1e-28 over the run, which the curves' last bit upstream moves.
        EXPECT_NEAR (expected.energies[b], actual.energies[b], std::max (1e-5f * std::abs (expected.energies[b]), 1e-20f))
            << what << ", band " << b;

    EXPECT_EQ (expected.count, actual.count) << what;
}
} // namespace

TEST (PipelinedPaths, EveryKernelGivesTheFrameByFramePathsBits)
{
    constexpr int frames = 24000;
    const auto kernels = supportedKernels();
    ASSERT_FALSE (kernels.empty()) << "the baseline kernel runs everywhere";

    for (const auto& scenario : scenarios())
    {
        const auto reference = renderFrameByFrame (scenario, frames);
        std::optional<Rendering> firstKernel;

        for (const auto& [isa, name] : kernels)
        {
            const auto pipelined = renderPipelined (scenario, isa, frames);
            const auto what = name + ", " + scenario.name;

            if (PipelinedChain::hasVectorCurves() && scenario.drivesCurves)
            {
                // The vector curves round apart from libm, but never apart from one another.
                if (firstKernel.has_value())
                    expectIdentical (*firstKernel, pipelined, what + " against " + kernels.front().second);
                else
                    firstKernel = pipelined;

                expectWithinCurveRounding (reference, pipelined, what);
                continue;
            }

            expectIdentical (reference, pipelined, what);
        }
    }
}

TEST (PipelinedPaths, KernelsThisProcessorLacksFallBackToTheBaseline)
{
    for (const auto isa : PipelinedChain::allIsas())
    {
        PipelinedChain chain;
        chain.setIsa (isa);
        EXPECT_EQ (chain.getIsa(), PipelinedChain::isSupported (isa) ? isa : PipelinedChain::baseline) << PipelinedChain::nameOf (isa);
    }

    EXPECT_TRUE (PipelinedChain::isSupported (PipelinedChain::baseline));
}

TEST (PipelinedPaths, EveryShapeInTheTableIsTakenByAScenario)
{
    // The table's rows for each kernel width, against the scenarios' expected
    // shapes: a row that no scenario takes is untested (or dead), and a
    // scenario that names a shape the kernel does not compile is wrong.
    const auto all = scenarios();
    const std::pair<int, Shape Shapes::*> widths[] = { { 2, &Shapes::narrow }, { 4, &Shapes::avx2 }, { 8, &Shapes::avx512 } };

    for (const auto& [width, column] : widths)
    {
        for (const auto& row : korvane::pipelined::shapeTable)
        {
            if (! korvane::pipelined::compiles (width, row.shape))
                continue;

            const bool taken = std::any_of (all.begin(), all.end(), [&] (const Scenario& s) { return s.shapes.*column == row.shape; });
            EXPECT_TRUE (taken) << nameOf (row.shape) << " on the kernel of " << width << " doubles a register";
        }

        for (const auto& scenario : all)
            EXPECT_TRUE (korvane::pipelined::compiles (width, scenario.shapes.*column))
                << scenario.name << ": " << nameOf (scenario.shapes.*column) << " on the kernel of " << width;
    }
}
