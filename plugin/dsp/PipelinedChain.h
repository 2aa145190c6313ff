#pragma once

// The band chain as a pipeline across SIMD lanes.
//
// The chain is a cascade of stages in series: per band (Treble first) the
// isolation section, the drive and contribution step, and the gain section;
// then the low and high cut. Each stage is recursive only in its own state, so
// all of them can work at once on different frames: a frame enters the first
// stage at step s, reaches the next stage at step s + 1, and so on. Every lane
// of a row of eight doubles holds one band and channel (left in lanes 0-3,
// right in 4-7; lane p is band 3 - p), and each value goes through exactly the
// operations, in the same order, that the frame-by-frame path applies to it,
// so the output is bit-identical. Kernels exist for SSE2, AVX2 and AVX-512 on
// x86-64 (the widest the processor has is chosen at run time) and NEON on arm64.

#include "KernelShapes.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace korvane
{

// The objects the chain reads its settings from (EqualiserBand.h), only
// declared: the kernels include this header under wider instruction sets and
// must not compile the frame-by-frame path's inline code.
struct EqualiserBand;
class LowCutFilter;
class HighCutFilter;

/** One run of frames with settings that hold still. */
struct ChainRun
{
    static constexpr int numBands = 4;

    const float* inLeft = nullptr;
    const float* inRight = nullptr; // the left line again for mono
    float* outLeft = nullptr;
    float* outRight = nullptr;      // null for mono
    int numFrames = 0;

    /** Per frame: the internal gain factor and its reciprocal at the output. */
    const double* inputGain = nullptr;
    const double* outputGain = nullptr;

    /** The drive parameters (normalised), for the compressors' make-up. */
    float drive[numBands] {};

    /** By band: the running gains (left, then right) of the compressor the
        band uses, which the run reads and moves on; null for the other modes. */
    float* compressorGains[numBands] {};

    /** Whether these frames add to the drive meters, and the energies to add to (band index). */
    bool meterAccumulates = false;
    float* meterEnergy = nullptr;

    /** Checked before every frame after the first: once it reads true, the run
        stops before that frame, so that a recalculation can come first. */
    const std::atomic<bool>* stopRequest = nullptr;
};

/** The chain's settings and state laid out as lanes: element e of each array
    is channel e / 4 (left, right) of band 3 - e % 4. */
struct ChainLanes
{
    static constexpr int numLanes = 8;

    // Settings, laid out from the bands' own objects: both channels' lanes of
    // a band hold the same values (the AVX2 kernel reads one channel's for both).
    alignas (64) double isoB0[numLanes], isoB1[numLanes], isoB2[numLanes], isoA1[numLanes], isoA2[numLanes];
    alignas (64) double gainB0[numLanes], gainB1[numLanes], gainB2[numLanes], gainA1[numLanes], gainA2[numLanes];
    alignas (64) int64_t isoActive[numLanes], gainActive[numLanes], soloed[numLanes];
    // The curves' lanes with a drive, and the "Tube" lanes without one (whose
    // input is then always 0: the band signal is finite, the sections see to it).
    alignas (64) int64_t transistor[numLanes], tube[numLanes], tubeAtRest[numLanes], compressor[numLanes];
    alignas (64) double driveSquared[numLanes], driveComplement[numLanes];
    alignas (32) float threshold[numLanes], attack[numLanes], release[numLanes], gainScale[numLanes],
        gainOffset[numLanes], makeUp[numLanes];
    alignas (32) int32_t plainScale[numLanes]; // gainScale 1 and gainOffset 0: the scaled gain is the gain
    double lowCutB0 = 0.0, lowCutB1 = 0.0, lowCutFeedback = 0.0, highCutCoefficient = 1.0, highCutComplement = 0.0;

    // The curves at their clamp and at 0, as the frame-by-frame path has them.
    double transistorCeiling = 0.0, transistorFloor = 0.0, tubeAtZero = 0.0;

    bool allIsoActive = false, allGainActive = false, anySolo = false, anyTransistor = false, anyTube = false,
         anyTubeAtRest = false, anyCompressor = false;

    // State carried from run to run.
    alignas (64) double isoX1[numLanes] {}, isoX2[numLanes] {}, isoY1[numLanes] {}, isoY2[numLanes] {};
    alignas (64) double gainX1[numLanes] {}, gainX2[numLanes] {}, gainY1[numLanes] {}, gainY2[numLanes] {};
    double lowCutX1[2] {}, lowCutY1[2] {}, highCutState[2] {};

    // The shape the last run took (KernelShapes.h), for the tests.
    pipelined::Shape lastShape = pipelined::Shape::general;
};

/** Lane index of a band's channel. */
constexpr int laneOf (int band, int channel) noexcept { return channel * 4 + (3 - band); }

class PipelinedChain
{
public:
    /** Kernels, each architecture's from the narrowest to the widest
        (preferred() relies on the order). */
    enum class Isa
    {
        sse2,
        avx2,
        avx512,
        neon
    };

    /** The kernel every processor of this architecture runs. */
#if defined(__aarch64__)
    static constexpr Isa baseline = Isa::neon;
#else
    static constexpr Isa baseline = Isa::sse2;
#endif

    static constexpr std::array<Isa, 4> allIsas() noexcept { return { Isa::sse2, Isa::avx2, Isa::avx512, Isa::neon }; }

    /** "SSE2", "AVX2", "AVX-512" or "NEON". */
    static const char* nameOf (Isa isa) noexcept;

    PipelinedChain() noexcept;

    /** Whether this processor can run the kernel (and this build has it). */
    static bool isSupported (Isa isa) noexcept;
    static Isa widestSupported() noexcept;

    /** The widest supported kernel, or a narrower one named in the environment
        variable KORVANE_KERNEL ("sse2", "avx2", "avx512" or "neon"), which a
        benchmark or a user chasing a fault can use to run a processor on a
        narrower path. */
    static Isa preferred() noexcept;

    /** True when this build shapes the drive curves with the kernels' own vector
        sine and arctangent (within one ulp, so a last bit may differ from the
        libm values the frame-by-frame path uses); false when it calls libm lane
        by lane and so matches it to the bit. */
    static bool hasVectorCurves() noexcept;

    /** The kernel to use; an unsupported one falls back to the baseline. */
    void setIsa (Isa isa) noexcept { isa_ = isSupported (isa) ? isa : baseline; }
    Isa getIsa() const noexcept { return isa_; }

    /** New designs and settings, read from the bands' own objects (bands[0] is
        "Bass"); the filter and compressor state carries on. */
    void update (const std::array<EqualiserBand, ChainRun::numBands>& bands, const LowCutFilter& lowCut,
                 const HighCutFilter& highCut) noexcept;

    /** Silence in every filter (the compressors' running gains are the owner's, see ChainRun). */
    void reset() noexcept;

    /** Processes frames from the first up to the first one before which the
        stop request reads true (never before the first); returns how many. */
    int process (const ChainRun& run) noexcept;

    /** The shape the last run took (see KernelShapes.h). */
    pipelined::Shape getLastShape() const noexcept { return lanes.lastShape; }

private:
    ChainLanes lanes;
    Isa isa_ = baseline;
};

namespace pipelined
{
#if defined(__aarch64__)
int runNeon (ChainLanes& lanes, const ChainRun& run) noexcept;
#else
int runSse2 (ChainLanes& lanes, const ChainRun& run) noexcept;
int runAvx2 (ChainLanes& lanes, const ChainRun& run) noexcept;
int runAvx512 (ChainLanes& lanes, const ChainRun& run) noexcept;
#endif
} // namespace pipelined

} // namespace korvane
