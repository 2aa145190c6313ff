/*
 * Turns the bands' filter designs and drive settings into lanes of numbers, keeps the filter
 * histories between runs and hands each run to a kernel for the processor's instruction set. One
 * ChainLanes object holds both halves: update rewrites the settings, reset clears the histories,
 * and process passes the whole object to the kernel. The lanes are copies, so a change in a band
 * reaches the sound only after another update. The compressors' running gains are not held here;
 * each run points to them.
 */
#include "PipelinedChain.h"

#include "BandFilters.h"
#include "DriveModels.h"
#include "EqualiserBand.h"

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string_view>

namespace korvane
{

namespace
{
constexpr int64_t allBits = -1;

int64_t maskOf (bool condition) noexcept { return condition ? allBits : 0; }

/** One peaking section's coefficients divided by a0, as the lanes hold them. */
struct Normalised
{
    double b0, b1, b2, a1, a2;

    // Dividing once per update leaves the recursion with no division by a0. The signs of a1 and a2
    // stay as the section has them.
    explicit Normalised (const PeakingBiquad& section) noexcept
    {
        const auto& c = section.getCoefficients();
        b0 = c.b0 / c.a0;
        b1 = c.b1 / c.a0;
        b2 = c.b2 / c.a0;
        a1 = c.a1 / c.a0;
        a2 = c.a2 / c.a0;
    }
};

// The string_view makes the comparison with the environment's text go by characters, where two
// plain pointers would compare addresses.
struct KernelName
{
    PipelinedChain::Isa isa;
    std::string_view environmentName;
    const char* displayName;
};

constexpr KernelName kernelNames[] = { { PipelinedChain::Isa::sse2, "sse2", "SSE2" },
                                       { PipelinedChain::Isa::avx2, "avx2", "AVX2" },
                                       { PipelinedChain::Isa::avx512, "avx512", "AVX-512" },
                                       { PipelinedChain::Isa::neon, "neon", "NEON" } };

// Row i must hold the kernel with enum value i, and no kernel may lack a row. With the avx2 and
// avx512 rows swapped, row 1 would hold value 2 and the build would stop.
constexpr bool namesInEnumOrder() noexcept
{
    for (size_t i = 0; i < std::size (kernelNames); ++i)
        if (static_cast<size_t> (kernelNames[i].isa) != i)
            return false;

    return std::size (kernelNames) == PipelinedChain::allIsas().size();
}

static_assert (namesInEnumOrder(), "nameOf looks a kernel's names up by its index");
} // namespace

PipelinedChain::PipelinedChain() noexcept
{
    // The drive models' own values, from the same libm.
    lanes.transistorCeiling = drive::transistorCeiling;
    lanes.transistorFloor = drive::transistorFloor;
    lanes.tubeAtZero = drive::tubeAtZero;

    // The settings lanes have no initial values of their own, so four default bands fill them
    // before a run can read them. This leaves the histories alone, which is why reset follows.
    update ({}, LowCutFilter {}, HighCutFilter {});
    reset();
    isa_ = widestSupported();
}

const char* PipelinedChain::nameOf (Isa isa) noexcept
{
    return kernelNames[static_cast<int> (isa)].displayName;
}

bool PipelinedChain::isSupported (Isa isa) noexcept
{
#if defined(__aarch64__)
    return isa == Isa::neon; // NEON is part of every arm64 processor
#else
    __builtin_cpu_init();

    switch (isa)
    {
        case Isa::sse2:   return true;
        case Isa::avx2:   return __builtin_cpu_supports ("avx2");
        // Only the foundation subset is tested, so a kernel that uses further AVX-512 extensions
        // needs them tested here too.
        case Isa::avx512: return __builtin_cpu_supports ("avx512f");
        case Isa::neon:   return false;
    }

    return false;
#endif
}

PipelinedChain::Isa PipelinedChain::widestSupported() noexcept
{
    Isa widest = baseline;

    // The list runs from narrow to wide, so the last supported entry wins. On x86-64 neon comes
    // last but is never supported, and on arm64 it is the only one that is.
    for (const Isa isa : allIsas())
        if (isSupported (isa))
            widest = isa;

    return widest;
}

// The constructor does not consult this, so the environment variable takes effect only when a
// caller passes the result to setIsa. On a processor whose widest kernel is AVX2, "sse2" selects
// SSE2, while "avx512" or "AVX2" leaves the widest.
PipelinedChain::Isa PipelinedChain::preferred() noexcept
{
    const Isa widest = widestSupported();
    const char* const named = std::getenv ("KORVANE_KERNEL");

    if (named == nullptr)
        return widest;

    // Only a narrower kernel this processor runs; names are exact.
    for (const auto& kernel : kernelNames)
        if (kernel.environmentName == named && isSupported (kernel.isa) && kernel.isa < widest)
            return kernel.isa;

    return widest;
}

bool PipelinedChain::hasVectorCurves() noexcept
{
    return KORVANE_VECTOR_CURVES != 0;
}

void PipelinedChain::update (const std::array<EqualiserBand, ChainRun::numBands>& bands, const LowCutFilter& lowCut,
                             const HighCutFilter& highCut) noexcept
{
    auto& l = lanes;
    // The "all" flags are gathered with and, the "any" flags with or, so each update must start
    // them afresh or a band's earlier settings would linger.
    l.allIsoActive = l.allGainActive = true;
    l.anySolo = l.anyTransistor = l.anyTube = l.anyTubeAtRest = l.anyCompressor = false;

    for (int b = 0; b < ChainRun::numBands; ++b)
    {
        const auto& band = bands[static_cast<size_t> (b)];
        const Normalised iso (band.isolation), gain (band.gain);
        const bool isoActive = band.isolation.isActive(), gainActive = band.gain.isActive();
        const int mode = band.mode;
        const bool isCompressor = drive::isCompressor (mode);

        // Without drive a curve's input is exactly 0 (of either sign): "Transistor"
        // gives it back, as a clean band does, and "Tube" its value at 0.
        const bool driven = band.driveSquared != 0.0;
        const bool transistor = mode == transistorMode && driven, tube = mode == tubeMode && driven;
        const bool tubeAtRest = mode == tubeMode && ! driven;
        // EqualiserCore::processRun picks the running gains by the same test; the two must agree,
        // or one compressor's settings would move the other's gains. In the other modes the fast
        // compressor's values merely fill the lanes, with the compressor mask at 0.
        const auto& compressor = mode == slowCompressorMode ? band.slowCompressor : band.fastCompressor;

        l.allIsoActive = l.allIsoActive && isoActive;
        l.allGainActive = l.allGainActive && gainActive;
        l.anySolo = l.anySolo || band.soloed;
        l.anyTransistor = l.anyTransistor || transistor;
        l.anyTube = l.anyTube || tube;
        l.anyTubeAtRest = l.anyTubeAtRest || tubeAtRest;
        l.anyCompressor = l.anyCompressor || isCompressor;

        for (int channel = 0; channel < 2; ++channel)
        {
            // Band 3 left lands in lane 0, band 2 right in 4 + 1 = 5 and band 0 right in 7.
            const int e = laneOf (b, channel);
            l.isoB0[e] = iso.b0;
            l.isoB1[e] = iso.b1;
            l.isoB2[e] = iso.b2;
            l.isoA1[e] = iso.a1;
            l.isoA2[e] = iso.a2;
            l.gainB0[e] = gain.b0;
            l.gainB1[e] = gain.b1;
            l.gainB2[e] = gain.b2;
            l.gainA1[e] = gain.a1;
            l.gainA2[e] = gain.a2;
            l.isoActive[e] = maskOf (isoActive);
            l.gainActive[e] = maskOf (gainActive);
            l.soloed[e] = maskOf (band.soloed);
            l.transistor[e] = maskOf (transistor);
            l.tube[e] = maskOf (tube);
            l.tubeAtRest[e] = maskOf (tubeAtRest);
            l.compressor[e] = maskOf (isCompressor);
            l.driveSquared[e] = band.driveSquared;
            l.driveComplement[e] = band.driveComplement;
            l.threshold[e] = compressor.threshold;
            l.attack[e] = compressor.attack;
            l.release[e] = compressor.release;
            l.gainScale[e] = compressor.gainScale;
            l.gainOffset[e] = compressor.gainOffset;
            l.makeUp[e] = compressor.makeUp;
            // This mask sits beside the float lanes, so it is 32 bits wide, unlike those from
            // maskOf.
            l.plainScale[e] = compressor.gainScale == 1.0f && compressor.gainOffset == 0.0f ? -1 : 0;
        }
    }

    // Both channels share one set of cut coefficients, so these are single values and not lanes.
    l.lowCutB0 = lowCut.b0;
    l.lowCutB1 = lowCut.b1;
    l.lowCutFeedback = lowCut.feedback;
    l.highCutCoefficient = highCut.coefficient;
    l.highCutComplement = highCut.complement;
}

void PipelinedChain::reset() noexcept
{
    auto& l = lanes;

    for (int e = 0; e < ChainLanes::numLanes; ++e)
    {
        l.isoX1[e] = l.isoX2[e] = l.isoY1[e] = l.isoY2[e] = 0.0;
        l.gainX1[e] = l.gainX2[e] = l.gainY1[e] = l.gainY2[e] = 0.0;
    }

    for (int channel = 0; channel < 2; ++channel)
        l.lowCutX1[channel] = l.lowCutY1[channel] = l.highCutState[channel] = 0.0;
}

int PipelinedChain::process (const ChainRun& run) noexcept
{
    if (run.numFrames <= 0)
        return 0;

#if defined(__aarch64__)
    return pipelined::runNeon (lanes, run);
#else
    // The constructor and setIsa store only supported kernels, which keeps this from running
    // instructions the processor lacks.
    switch (isa_)
    {
        case Isa::avx512: return pipelined::runAvx512 (lanes, run);
        case Isa::avx2:   return pipelined::runAvx2 (lanes, run);
        case Isa::sse2:
        case Isa::neon:   break;
    }

    return pipelined::runSse2 (lanes, run);
#endif
}

} // namespace korvane
