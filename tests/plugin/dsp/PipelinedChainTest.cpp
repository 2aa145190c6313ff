// The signal path on its own, frame by frame and pipelined on every kernel this
// processor runs: the same input, settings, gains, meter resets and stop
// requests through both; every output sample, meter and count must match bit
// for bit, every run must take the shape the kernels were measured to pay
// for, and runs split anywhere (or stopped from another thread) must give the
// bits of one run. One list of scenarios serves every test. Needs no host, so
// it also runs where the plug-in is cross-built.

#include "dsp/EqualiserBand.h"
#include "dsp/EqualiserCore.h"
#include "PortScale.h"
#include "support/FilterReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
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
    std::string name;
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

/** Whether a band drives a static curve (a drive above 0 in "Transistor" or "Tube"). */
bool drivesCurves (const EqualiserSettings& settings)
{
    return std::any_of (settings.bands.begin(), settings.bands.end(), [] (const korvane::BandSettings& b) {
        return b.drive > 0.0f && (b.mode == korvane::transistorMode || b.mode == korvane::tubeMode);
    });
}

/** The settings rows that the scripts and the LV2 benchmark share
    (scripts/lib/settings-rows.txt), from the parameters' normalised values:
    the rest at the parameters' defaults, in plain units as the ports show them. */
std::vector<std::pair<std::string, EqualiserSettings>> sharedRows()
{
    const auto plain = [] (const char* id, float normalised) {
        return korvane::portScaleOf (*korvane::findParameter (id)).toPlain (normalised);
    };
    const auto bandId = [] (const char* stem, size_t band) { return stem + std::to_string (band + 1); };

    EqualiserSettings defaults;
    defaults.lowCut = plain ("lowcut", korvane::findParameter ("lowcut")->defaultValue);
    defaults.highCut = plain ("highcut", korvane::findParameter ("highcut")->defaultValue);

    for (size_t b = 0; b < 4; ++b)
    {
        auto& band = defaults.bands[b];
        band.frequency = plain (bandId ("freq", b).c_str(), korvane::findParameter (bandId ("freq", b))->defaultValue);
        band.bandwidth = plain (bandId ("bandw", b).c_str(), korvane::findParameter (bandId ("bandw", b))->defaultValue);
        band.levelDb = plain (bandId ("level", b).c_str(), korvane::findParameter (bandId ("level", b))->defaultValue);
        band.drive = korvane::findParameter (bandId ("drive", b))->defaultValue;
        band.mode = static_cast<int> (korvane::findParameter (bandId ("mode", b))->defaultValue); // a selector's default is its index
    }

    std::vector<std::pair<std::string, EqualiserSettings>> rows;
    std::ifstream file (KORVANE_SETTINGS_ROWS);
    std::string line;

    while (std::getline (file, line))
    {
        if (line.empty() || line[0] == '#')
            continue;

        auto settings = defaults;
        std::istringstream values (line.substr (line.find ('|') + 1));
        std::string setting;

        while (values >> setting)
        {
            const auto id = setting.substr (0, setting.find ('='));
            const float value = std::stof (setting.substr (id.size() + 1));
            const auto* spec = korvane::findParameter (id);
            EXPECT_TRUE (spec != nullptr && spec->band >= 0) << line << ": " << id << " is no band's parameter";

            if (spec == nullptr || spec->band < 0)
                continue;

            auto& band = settings.bands[static_cast<size_t> (spec->band)];
            switch (spec->role)
            {
                case korvane::ParameterRole::level: band.levelDb = plain (spec->id, value); break;
                case korvane::ParameterRole::drive: band.drive = value; break;
                case korvane::ParameterRole::mode:  band.mode = static_cast<int> (plain (spec->id, value)); break;
                default:                            ADD_FAILURE() << line << ": " << id << " is not read here"; break;
            }
        }

        rows.push_back ({ line.substr (0, line.find ('|')), settings });
    }

    EXPECT_FALSE (rows.empty()) << KORVANE_SETTINGS_ROWS;
    return rows;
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

    // Every band driven, in these modes from the Treble down.
    const auto withModes = [] (std::array<int, 4> modes) {
        auto s = allBands (korvane::transistorMode, 6.0f, 0.5f);
        for (size_t b = 0; b < 4; ++b)
            s.bands[b].mode = modes[3 - b];
        return s;
    };

    // The shared rows first, each with the shapes its runs take.
    const std::map<std::string, Shapes> sharedRowShapes { { "defaults", plainShapes },
                                                          { "Transistor", generalEverywhere },
                                                          { "Tube", tubeShapes },
                                                          { "Comp. fast", compressorShapes },
                                                          { "Comp. slow", compressorShapes },
                                                          { "mixed", generalEverywhere },
                                                          { "Tube in one band", packedTubeShapes },
                                                          { "Transistor in one band", generalEverywhere },
                                                          { "Transistor and Tube by turns", generalEverywhere } };
    std::vector<Scenario> all;

    for (const auto& [name, settings] : sharedRows())
    {
        const auto shapes = sharedRowShapes.find (name);

        if (shapes == sharedRowShapes.end())
            ADD_FAILURE() << "the shared row \"" << name << "\" has no shapes here";
        else
            all.push_back ({ name, settings, shapes->second, 2, drivesCurves (settings) });
    }

    const std::vector<Scenario> own {
             { "Tube in the inner bands, the others clean", drivenIn (korvane::tubeMode, { 1, 2 }, cleanMode), packedTubeShapes, 2, true },
             { "Tube in three bands", drivenIn (korvane::tubeMode, { 0, 1, 2 }), tubeShapes, 2, true },
             { "Tube at rest", allBands (korvane::tubeMode, 6.0f, 0.0f), plainShapes },
             { "Comp. slow in one band, three clean", drivenIn (korvane::slowCompressorMode, { 2 }, cleanMode), compressorShapes },
             // Where the lanes of one or two bands are gathered, the pair may stand anywhere in the row.
             { "Tube in the outer bands, the others clean", drivenIn (korvane::tubeMode, { 0, 3 }, cleanMode), packedTubeShapes, 2, true },
             { "Tube in the inner bands, Transistor, a compressor", withModes ({ 3, 1, 1, 0 }), generalEverywhere, 2, true },
             { "Transistor in the inner bands, the others clean", drivenIn (korvane::transistorMode, { 1, 2 }, cleanMode), generalEverywhere, 2, true },
             { "Transistor in the outer bands, Tube, a compressor", withModes ({ 0, 2, 1, 0 }), generalEverywhere, 2, true },
             { "Transistor and Tube in a band each, the others clean", withModes ({ 4, 1, 5, 0 }), generalEverywhere, 2, true },
             { "Transistor in three bands and Tube", withModes ({ 0, 1, 0, 0 }), generalEverywhere, 2, true },
             { "Transistor in three bands, a compressor", withModes ({ 0, 0, 3, 0 }), generalEverywhere, 2, true },
             { "Tube in three bands, a compressor", withModes ({ 1, 2, 1, 1 }), generalEverywhere, 2, true },
             { "clean modes, cut", allBands (cleanMode, -12.0f, 0.8f), plainShapes },
             { "mixed modes and cuts", mixed(), generalEverywhere, 2, true },
             { "curves into compressors", curvesIntoCompressors, generalEverywhere, 2, true },
             { "two solos", solos, generalEverywhere },
             { "extremes", extremes, compressorShapes },
             { "mono, Tube", allBands (korvane::tubeMode, 6.0f, 0.5f), generalEverywhere, 1, true },
             { "mono, mixed", mixed(), generalEverywhere, 1, true } };
    all.insert (all.end(), own.begin(), own.end());
    return all;
}

/** The scenarios as they are (their gain sections active but at 0 dB), and
    again with the Low mid's gain section off (at 0 dB): AVX2 runs a run with
    every section active in busy steps of their own. */
std::vector<Scenario> withAGainSectionOff (std::vector<Scenario> all)
{
    const size_t count = all.size();

    for (size_t i = 0; i < count; ++i)
    {
        Scenario off = all[i];
        off.settings.bands[1].levelDb = 0.0f;
        off.name += ", a gain section off";
        all.push_back (off);
    }

    return all;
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

/** A scenario's input through the pipelined chain on one kernel, in runs
    the test chooses; checks that every run takes the scenario's shape. */
class PipelinedRender
{
public:
    PipelinedRender (const Scenario& s, Isa kernel, int frames)
        : scenario (s), isa (kernel), out { testSignal (frames, 11), testSignal (frames, 12) },
          inputGains (static_cast<size_t> (frames)), outputGains (inputGains.size())
    {
        prepare (core, scenario, isa);

        for (int i = 0; i < frames; ++i)
        {
            inputGains[static_cast<size_t> (i)] = gainAt (i).internalGain;
            outputGains[static_cast<size_t> (i)] = gainAt (i).outputGain;
        }
    }

    ~PipelinedRender()
    {
        EXPECT_FALSE (otherShape.has_value()) << scenario.name << " on " << PipelinedChain::nameOf (isa) << ": a run took "
                                              << nameOf (otherShape.value_or (Shape::general)) << ", not "
                                              << nameOf (expectedShape (scenario.shapes, isa));
    }

    /** Up to `numFrames` frames from `start` in one run; returns how many it took. */
    int run (int start, int numFrames, const std::atomic<bool>& stop)
    {
        const auto first = static_cast<size_t> (start);
        korvane::ChainRun run;
        run.inLeft = run.outLeft = out.left.data() + first;
        run.inRight = scenario.channels == 2 ? out.right.data() + first : run.inLeft;
        run.outRight = scenario.channels == 2 ? out.right.data() + first : nullptr;
        run.numFrames = numFrames;
        run.inputGain = inputGains.data() + first;
        run.outputGain = outputGains.data() + first;
        run.stopRequest = &stop;

        for (size_t b = 0; b < 4; ++b)
            run.drive[b] = scenario.settings.bands[b].drive;

        const int done = core.processRun (run);

        if (core.getLastRunShape() != expectedShape (scenario.shapes, isa))
            otherShape = core.getLastRunShape();

        return done;
    }

    EqualiserCore& equaliser() noexcept { return core; }

    Rendering finish()
    {
        readMeters (core, out);
        return out;
    }

private:
    const Scenario& scenario;
    Isa isa;
    EqualiserCore core;
    Rendering out;
    std::vector<double> inputGains, outputGains;
    std::optional<Shape> otherShape; // a run that took a shape other than the scenario's
};

/** Through the pipelined chain, block by block as the frame-by-frame path
    goes; every third run meets a stop request already raised, so takes
    exactly one frame, and the block goes on with the next run. */
Rendering renderPipelined (const Scenario& scenario, Isa isa, int frames)
{
    PipelinedRender render (scenario, isa, frames);
    std::atomic<bool> stop { false };
    size_t runs = 0;

    for (int start = 0, block = 0; start < frames; ++block)
    {
        if (static_cast<size_t> (block) % resetEvery == resetEvery - 1)
            render.equaliser().getMeters().requestReset();

        const int end = start + std::min (blockLengths[static_cast<size_t> (block) % std::size (blockLengths)], frames - start);

        while (start < end)
        {
            stop.store (++runs % 3 == 0);
            const int done = render.run (start, end - start, stop);
            EXPECT_EQ (done, stop.load() ? 1 : end - start) << "a stop request ends the run after its first frame";
            start += done;
        }
    }

    return render.finish();
}

/** Through the pipelined chain in runs of the given lengths (cycled), no
    meter resets; with `stopAlways` the stop request reads true throughout. */
Rendering renderInRuns (const Scenario& scenario, Isa isa, int frames, const std::vector<int>& lengths, bool stopAlways)
{
    PipelinedRender render (scenario, isa, frames);
    const std::atomic<bool> stop { stopAlways };

    for (int start = 0, k = 0; start < frames; ++k)
    {
        const int numFrames = std::min (lengths[static_cast<size_t> (k) % lengths.size()], frames - start);
        const int done = render.run (start, numFrames, stop);
        EXPECT_EQ (done, stopAlways ? 1 : numFrames);
        start += done;
    }

    return render.finish();
}

/** Through the pipelined chain in runs of up to 4096 frames, while another
    thread raises the stop request at moments of its own, as the message
    thread does; the owner clears it after each run. Also returns how many
    runs a request ended mid-way. */
std::pair<Rendering, int> renderRequested (const Scenario& scenario, Isa isa, int frames)
{
    constexpr int runLength = 4096;
    PipelinedRender render (scenario, isa, frames);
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
        const int done = render.run (start, numFrames, stop);
        EXPECT_TRUE (done >= 1 && done <= numFrames) << done;
        stoppedMidRun += done > 12 && done < numFrames ? 1 : 0;
        stop.store (false);
        start += std::max (done, 1);
    }

    finished.store (true);
    requester.join();
    return { render.finish(), stoppedMidRun };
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

TEST (PipelinedChain, EveryKernelGivesTheFrameByFramePathsBits)
{
    constexpr int frames = 24000;
    const auto kernels = supportedKernels();
    ASSERT_FALSE (kernels.empty()) << "the baseline kernel runs everywhere";

    for (const auto& scenario : withAGainSectionOff (scenarios()))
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

TEST (PipelinedChain, KernelsThisProcessorLacksFallBackToTheBaseline)
{
    for (const auto isa : PipelinedChain::allIsas())
    {
        PipelinedChain chain;
        chain.setIsa (isa);
        EXPECT_EQ (chain.getIsa(), PipelinedChain::isSupported (isa) ? isa : PipelinedChain::baseline) << PipelinedChain::nameOf (isa);
    }

    EXPECT_TRUE (PipelinedChain::isSupported (PipelinedChain::baseline));
}

TEST (PipelinedChain, EveryShapeInTheTableIsTakenByAScenario)
{
    // The table's rows for each kernel width, against the scenarios' expected
    // shapes: a row that no scenario takes is untested (or dead), and a
    // scenario that names a shape the kernel does not compile is wrong.
    const auto all = scenarios();
    const std::pair<int, Shape Shapes::*> widths[] = { { 2, &Shapes::narrow }, { 4, &Shapes::avx2 }, { 8, &Shapes::avx512 } };

    for (const auto& kernel : widths)
    {
        const int width = kernel.first;
        const auto column = kernel.second;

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

TEST (PipelinedChain, RunsSplitAnywhereGiveTheSameBits)
{
    constexpr int frames = 12000;

    for (const auto& scenario : withAGainSectionOff (scenarios()))
        for (const auto& [isa, name] : supportedKernels())
        {
            const auto whole = renderInRuns (scenario, isa, frames, { frames }, false);

            for (const auto& [how, lengths, stop] : { std::tuple { "short runs", std::vector<int> { 1, 2, 11, 12, 13, 25, 3 }, false },
                                                      std::tuple { "runs of 512", std::vector<int> { 512 }, false },
                                                      std::tuple { "stopped before every frame but a run's first", std::vector<int> { 512 }, true } })
                expectIdentical (whole, renderInRuns (scenario, isa, frames, lengths, stop), name + ", " + scenario.name + ", " + how);
        }
}

TEST (PipelinedChain, AStopRequestedWhileARunGoesOnEndsItBeforeTheNextFrame)
{
    // Wherever a request ends a run, the frames it did and those the next run
    // goes on with must give the bits of one uninterrupted run. Each case is
    // run again until requests have met a few runs mid-way, which their
    // timing leaves to chance.
    constexpr int frames = 8192;
    int stoppedMidRun = 0;

    for (const auto& scenario : withAGainSectionOff (scenarios()))
        for (const auto& [isa, name] : supportedKernels())
        {
            const auto whole = renderInRuns (scenario, isa, frames, { frames }, false);

            for (int attempt = 0, met = 0; attempt < 20 && met < 3; ++attempt)
            {
                const auto [requested, mid] = renderRequested (scenario, isa, frames);
                expectIdentical (whole, requested, name + ", " + scenario.name);
                met += mid;
                stoppedMidRun += mid;
            }
        }

    EXPECT_GT (stoppedMidRun, 0) << "no request met a run mid-way";
}

namespace
{
/** What the chain is set up from: the bands' own objects and the two cuts. */
struct ChainDesign
{
    std::array<korvane::EqualiserBand, 4> bands;
    korvane::LowCutFilter lowCut;
    korvane::HighCutFilter highCut;
};

/** Every band clean (a mode past the named ones), with cookbook sections
    designed here; the High mid's gain section is left inactive unless
    `everySectionActive`. */
ChainDesign cleanChain (bool everySectionActive)
{
    using namespace korvane::test;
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
        b.mode = 5;
        b.driveSquared = 0.0;
        b.driveComplement = 1.0;
        b.soloed = false;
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

/** The design's chain over `input` in one run; mono (one channel) runs the left line alone. */
ChainLines runChainOnce (Isa isa, const ChainDesign& design, const ChainLines& input, int channels)
{
    PipelinedChain chain;
    chain.setIsa (isa);
    chain.update (design.bands, design.lowCut, design.highCut);

    const size_t frames = input.left.size();
    ChainLines out { std::vector<float> (frames), std::vector<float> (frames) };
    const std::vector<double> gains (frames, 4.0), reciprocal (frames, 0.25);
    const std::atomic<bool> stop { false };

    korvane::ChainRun run;
    run.inLeft = input.left.data();
    run.inRight = (channels == 2 ? input.right : input.left).data();
    run.outLeft = out.left.data();
    run.outRight = channels == 2 ? out.right.data() : nullptr;
    run.numFrames = static_cast<int> (frames);
    run.inputGain = gains.data();
    run.outputGain = reciprocal.data();
    run.stopRequest = &stop;
    EXPECT_EQ (chain.process (run), run.numFrames);
    return out;
}

/** Index of the first sample whose bits differ, or -1. */
long firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    const auto differs = std::mismatch (a.begin(), a.end(), b.begin(), b.end(), [] (float x, float y) { return bitsOf (x) == bitsOf (y); });
    return differs.first == a.end() && differs.second == b.end() ? -1 : static_cast<long> (differs.first - a.begin());
}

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

TEST (PipelinedChain, ASectionThatRunsAwayStartsAgainAtTheSameFrameOnEveryKernel)
{
    // The Low mid isolation section made unstable (poles at radius 1.095):
    // it passes the limit every few hundred frames, inside one long run, and
    // drags the sections after it along. Stereo takes the kernels' plain
    // shape, mono the general one.
    constexpr int frames = 20000;
    const ChainLines input { testSignal (frames, 5), testSignal (frames, 6) };

    for (const bool everySectionActive : { false, true })
    {
        for (const int channels : { 2, 1 })
        {
            auto settings = cleanChain (everySectionActive);
            settings.bands[1].isolation.setCoefficients ({ 1.0, 0.3, -0.2, 1.0, -1.8, 1.2 }, true); // a0 = 1

            ReferenceChain reference (settings);
            ChainLines expected { std::vector<float> (frames), std::vector<float> (frames) };

            for (size_t i = 0; i < frames; ++i)
            {
                const float* in[2] = { &input.left[i], &input.right[i] };
                float* out[2] = { &expected.left[i], &expected.right[i] };
                reference.process (in, out, channels, 4.0, 0.25);
            }

            ASSERT_GT (reference.restarts, 40) << "the section must run away again and again";

            for (const auto& [isa, name] : supportedKernels())
            {
                const auto pipelined = runChainOnce (isa, settings, input, channels);
                const std::string what = name + (channels == 2 ? ", stereo" : ", mono")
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

