// The pipelined chain's kernel, written once over the SIMD layer (VectorRow.h)
// and compiled once per instruction set, with KORVANE_KERNEL_WIDTH doubles per
// register (2 for SSE2 and NEON, 4 for AVX2, 8 for AVX-512) and the entry
// point named by KORVANE_KERNEL_ENTRY (see CMakeLists.txt). Everything but
// the entry point is in an unnamed namespace, so the copies compiled for
// different instruction sets never stand in for one another at link time.
//
// A row holds eight doubles, one per band and channel (left in lanes 0-3,
// right in 4-7; lane p is band 3 - p). Three rows of stages work at each step:
//   S1, the isolation sections, on frame s - 3p,
//   S2, the band signal, drive model and contribution, on frame s - 3p - 1,
//   S3, the gain sections, on frame s - 3p - 2;
// what S3 of lane p gives at one step is S1's input in lane p + 1 at the next,
// and lane 3's goes to the low and high cut, which finish frame s - 12. Every
// value sees the same operations in the same order as in the frame-by-frame
// path; no multiply and add are ever fused (the library builds with
// -ffp-contract=off and the layer adds no FMA).

#include "DriveRows.h"
#include "KernelShapes.h"
#include "PipelinedChain.h"
#include "VectorRow.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#ifndef KORVANE_KERNEL_ENTRY
#error "KORVANE_KERNEL_ENTRY names the kernel's entry point (runSse2, runAvx2, runAvx512, runNeon)"
#endif

namespace korvane::pipelined
{
namespace
{
using namespace simd;

constexpr int lag = 12; // steps from a frame entering S1 of the Treble to leaving the cuts' input

//==============================================================================
/** One row of peaking sections: coefficients, history, and which are active. */
struct SectionRow
{
    BandRow b0, b1, b2, a1, a2;
    Row x1, x2, y1, y2;
    MaskRow active;
    bool allActive;

    void load (const double* cb0, const double* cb1, const double* cb2, const double* ca1, const double* ca2,
               const double* sx1, const double* sx2, const double* sy1, const double* sy2, const int64_t* activeLanes,
               bool all) noexcept
    {
        b0 = loadBand (cb0);
        b1 = loadBand (cb1);
        b2 = loadBand (cb2);
        a1 = loadBand (ca1);
        a2 = loadBand (ca2);
        x1 = simd::load (sx1);
        x2 = simd::load (sx2);
        y1 = simd::load (sy1);
        y2 = simd::load (sy2);
        active = loadMask (activeLanes);
        allActive = all;
    }

    void save (double* sx1, double* sx2, double* sy1, double* sy2) const noexcept
    {
        store (sx1, x1);
        store (sx2, x2);
        store (sy1, y1);
        store (sy2, y2);
    }
};

constexpr double runawayLimit = 1.0e12;

/** Lanes whose value is not within the runaway limit (NaN included). */
KORVANE_INLINE MaskRow runaway (const Row& y) noexcept
{
    return ~below (magnitude (y), runawayLimit);
}

/** A section row's history and output, as the runaway mend takes and gives them. */
struct SectionHistory
{
    Row y, x1, x2, y1, y2;
};

/** A band whose section ran away in either channel starts again from silence
    with this frame: the history of both channels is dropped, y = b0 x. Rare;
    kept out of line, and by value, so the rows stay in registers otherwise. */
[[gnu::noinline, gnu::cold]] SectionHistory dropRunaways (SectionHistory h, Row x, Row b0, unsigned bad) noexcept
{
    double y[8], x1[8], x2[8], y1[8], y2[8], in[8], gain[8];
    store (y, h.y);
    store (x1, h.x1);
    store (x2, h.x2);
    store (y1, h.y1);
    store (y2, h.y2);
    store (in, x);
    store (gain, b0);

    for (int e = 0; e < 8; ++e)
        if ((bad >> e) & 1u)
        {
            x1[e] = x2[e] = y1[e] = y2[e] = 0.0;
            y[e] = gain[e] * in[e];
        }

    return { load (y), load (x1), load (x2), load (y1), load (y2) };
}

/** One step of a row of sections on x; `valid` marks lanes holding a frame
    (all of them outside the pipeline's start and end). Outside those masked
    steps the history is not moved along: the fields of the previous two
    values swap roles from step to step instead (Swapped: x1 and y1 are in
    the x2 and y2 fields), and every second step puts them back in place. */
template <bool Masked, bool Swapped = false>
KORVANE_INLINE Row runSections (SectionRow& s, const Row& x, const MaskRow& valid) noexcept
{
    static_assert (! (Masked && Swapped), "masked steps keep the history in place");

    Row& x1 = Swapped ? s.x2 : s.x1;
    Row& x2 = Swapped ? s.x1 : s.x2;
    Row& y1 = Swapped ? s.y2 : s.y1;
    Row& y2 = Swapped ? s.y1 : s.y2;

    Row y = s.b0 * x + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2;

    MaskRow live = s.active;
    if constexpr (Masked)
        live = live & valid;

    const MaskRow out = runaway (y) & live;

    if (__builtin_expect (anyLane (out), 0))
    {
        const auto mended = dropRunaways ({ y, x1, x2, y1, y2 }, x, acrossChannels (s.b0), laneBits (out | swapHalves (out)) & laneBits (live));
        y = mended.y;
        x1 = mended.x1;
        x2 = mended.x2;
        y1 = mended.y1;
        y2 = mended.y2;
    }

    if constexpr (Masked)
    {
        s.x2 = select (live, s.x1, s.x2);
        s.x1 = select (live, x, s.x1);
        s.y2 = select (live, s.y1, s.y2);
        s.y1 = select (live, y, s.y1);
        return select (s.active, y, x);
    }
    else
    {
        // The newest values go where the oldest were; the fields swap roles.
        if (s.allActive)
        {
            x2 = x;
            y2 = y;
            return y;
        }

        const Row newX1 = select (live, x, x1), newX2 = select (live, x1, x2);
        const Row newY1 = select (live, y, y1), newY2 = select (live, y1, y2);
        x2 = newX1;
        x1 = newX2;
        y2 = newY1;
        y1 = newY2;
        return select (s.active, y, x);
    }
}

/** After an odd number of unmasked steps: the history back in its fields. */
KORVANE_INLINE void putHistoryInPlace (SectionRow& s) noexcept
{
    const Row x1 = s.x2, y1 = s.y2;
    s.x2 = s.x1;
    s.x1 = x1;
    s.y2 = s.y1;
    s.y1 = y1;
}

//==============================================================================
/** Lanes (of a row whose stage is `stage` steps behind S1's first lane) that hold a frame at step s. */
KORVANE_INLINE MaskRow validLanes (int step, int stage, int admitted) noexcept
{
    // How many steps each lane's band is behind the Treble's: three per band.
    alignas (64) static constexpr double bandLag[8] = { 0.0, 3.0, 6.0, 9.0, 0.0, 3.0, 6.0, 9.0 };
    const Row frame = splatRow (static_cast<double> (step - stage)) - load (bandLag);
    return atLeast (frame, 0.0) & below (frame, static_cast<double> (admitted));
}

// The shapes a run is compiled in: KernelShapes.h says which run takes which.
// "S2 first" (beginsWithStage2): the busy steps begin S2 (up to its drive
// model's long chain: Tube's division) before the cuts, S3 and S1, and end it
// (the rest of Tube, the contribution) after them. The long chain then runs
// while the rest is worked out instead of holding up the processor's window
// on it.

/** The shapes that start Tube's arctangent before the rest of the step. */
constexpr bool splitsTube (Shape shape) noexcept
{
    return shape == Shape::tubeOnlyCurves || shape == Shape::tubeOnlyPacked;
}

/** The shape whose Tube works on the lanes of its one or two bands gathered
    into one register (see packedTubeEnd); AVX2's alone. */
[[maybe_unused]] constexpr bool packsTube ([[maybe_unused]] Shape shape) noexcept
{
#if KORVANE_PACKS_CURVES
    return shape == Shape::tubeOnlyPacked;
#else
    return false;
#endif
}

constexpr bool beginsWithStage2 (Shape shape) noexcept
{
    return splitsTube (shape);
}

struct Pipeline
{
    SectionRow isolation, gain;
    CompressorRow compressors;
    CurveConstants curves;
    BandRow driveSquared, driveComplement;
    Row tubeAtZero; // "Tube" at 0, in every lane
    BandMaskRow transistorLanes, tubeLanes, tubeAtRestLanes, soloLanes;
    bool anyTransistor, anyTube, anyTubeAtRest, anyCompressor, anySolo;

#if KORVANE_PACKS_CURVES
    // Where a curve's lanes gather into one register (see packedTransistor).
    LanePacking transistorPacking, tubePacking;
    bool packTransistor, packTube;
#endif

    // Each stage's result of the last step, read by the next stage at this one.
    Row s1In {}, s1Out {}, s1Solo {}, s2Out {}, s2Solo {}, s3Out {}, s3Solo {};

    Row energy {}; // lanes 0-3: the drive meters of the lane's band (4-7 unused)
    bool metering;

    Pair lowCutX1, lowCutY1, highCut;
    Pair lowCutB0, lowCutB1, lowCutFeedback, highCutCoefficient, highCutComplement; // each coefficient in both lanes

    template <bool Masked, bool Swapped = false, Shape shape = Shape::general>
    KORVANE_INLINE void step (int s, int admitted, double left, double right, const ChainRun& run) noexcept
    {
        constexpr bool general = shape == Shape::general;

        MaskRow valid1 {}, valid2 {}, valid3 {};
        if constexpr (Masked)
        {
            valid1 = validLanes (s, 0, admitted);
            valid2 = validLanes (s, 1, admitted);
            valid3 = validLanes (s, 2, admitted);
        }

        // Each stage reads what the stage before it gave at the last step, and
        // every result replaces its input in place. S2 either goes between S3
        // and S1, or begins first and ends last (see beginsWithStage2).
        constexpr bool s2AroundTheRest = beginsWithStage2 (shape);

        Stage2 s2;
        if constexpr (s2AroundTheRest)
            s2 = beginStage2<Masked, shape> (s1In, s1Out, compressors.runningGain, valid2);

        // The cuts finish the frame that left the Bass band's gain section.
        const int frame = s - lag;
        if (! Masked || (frame >= 0 && frame < admitted))
            finish<general> (frame, lastLanes (s3Out), lastLanes (s3Solo), run);

        const Row x = shiftIn (s3Out, left, right);

        // S3: the gain sections.
        s3Out = runSections<Masked, Swapped> (gain, s2Out, valid3);

        if constexpr (! s2AroundTheRest)
            endStage2<Masked, shape> (beginStage2<Masked, shape> (s1In, s1Out, compressors.runningGain, valid2), valid2, s2Out,
                                      energy, compressors.runningGain);

        // S1: the isolation sections.
        s1Out = runSections<Masked, Swapped> (isolation, x, valid1);
        s1In = x;

        if constexpr (s2AroundTheRest)
            endStage2<Masked, shape> (s2, valid2, s2Out, energy, compressors.runningGain);
    }

    /** What S2 works out from S1's last results before the rest of the step. */
    struct Stage2
    {
        Row band, driveInput, bandInput, compressed;
        Row clean; // what the lanes without a driven curve or compressor give
        TubeStart tube;
    };

    /** S2 begins: the band's region and its drive input, then Tube's first
        half, or (in their shape) the compressors whole. */
    template <bool Masked, Shape shape>
    KORVANE_INLINE Stage2 beginStage2 (const Row& bandInput, const Row& isolated, FloatRow& compressorGain,
                                       const MaskRow& valid2) const noexcept
    {
        Stage2 s2;
        s2.band = (isolated - bandInput) * 10.0;
        s2.driveInput = s2.band * driveSquared;
        s2.bandInput = bandInput;

        // The lanes without a driven curve or compressor give their band
        // clean (the mode steps past the named modes too), Tube lanes at rest
        // the curve's value at 0. Tube's shapes choose here, before the
        // arctangent's long chain: the step then carries this one row across
        // its other stages, where a branch on the curve's result at the end
        // had the compiler carry two in memory (llvm-mca's Zen 3 model: 2 %
        // fewer cycles). The other shapes choose at the end (see endStage2).
        s2.clean = s2.driveInput;
        if (splitsTube (shape) && anyTubeAtRest)
            s2.clean = select (tubeAtRestLanes, tubeAtZero, s2.driveInput);

        // Tube's shapes always have a driven Tube (see shapeTable): no test at run
        // time. A test joins the curve's result with the value it replaces, and
        // GCC then gave both one stack slot, a store and a load more per
        // register at the end of every step (see endStage2).
        if (splitsTube (shape))
        {
#if KORVANE_PACKS_CURVES
            if constexpr (packsTube (shape))
                s2.tube.halves[0] = curves::reduceForArctangent<true> (gatherLanes (s2.driveInput, tubePacking) - 1.0);
            else
#endif
                s2.tube = startTube (s2.driveInput);
        }

        if (shape == Shape::compressors && anyCompressor)
            s2.compressed = compressors.process<Masked> (compressorGain, s2.driveInput, s2.driveInput, valid2);

        return s2;
    }

#if KORVANE_PACKS_CURVES
    // On AVX2 a curve that one or two bands take works on their lanes gathered
    // into one register, the same operations on the same values: in the
    // general shape where the packing allows, in the packed shapes always.
    // With every band in another mode, 0.79 of the time on Zen 5
    // (lv2_comparison_benchmark's mixed row), and 168.6 / 206.6 / 281.1 cycles
    // a frame against 201.1 / 243.1 / 339.1 in llvm-mca's Zen 3 / Skylake /
    // Haswell (scripts/kernel-cycles.sh).

    /** "Transistor" of `x` in its lanes, `other` elsewhere, gathered. */
    KORVANE_INLINE Row packedTransistor (const Row& x, const Row& other) const noexcept
    {
        const V curve = transistorCurve (gatherLanes (x, transistorPacking), curves.transistorCeiling);
        return select (transistorLanes, scatterLanes (curve, transistorPacking), other);
    }

    /** "Tube" of `x` in its lanes, `other` elsewhere, gathered. */
    KORVANE_INLINE Row packedTube (const Row& x, const Row& other) const noexcept
    {
        return select (tubeLanes, scatterLanes (tubeCurve (gatherLanes (x, tubePacking)), tubePacking), other);
    }

    /** Tube's end in its own packed shape, whose start gathered the lanes
        (see beginStage2): the sign from `other`, as finishTube takes it. */
    KORVANE_INLINE Row packedTubeEnd (curves::ArctangentReduction<V> half, const Row& other) const noexcept
    {
        half.signSource = gatherLanes (other, tubePacking) - 1.0;
        const V curve = curves::finishArctangent<true> (half) + 2.0 * tubeOffset;
        return select (tubeLanes, scatterLanes (curve, tubePacking), other);
    }
#endif

    /** S2 ends: the band's drive, its contribution (into `out`), the solo rows and the meters. */
    template <bool Masked, Shape shape>
    KORVANE_INLINE void endStage2 (const Stage2& s2, const MaskRow& valid2, Row& out, Row& meters,
                                   FloatRow& compressorGain) noexcept
    {
        constexpr bool general = shape == Shape::general;

        Row shaped = s2.clean;

        // What began with S2. The compressors' lanes are no Tube lanes at
        // rest, so their order against the select for those does not matter.
        if (shape == Shape::compressors && anyCompressor)
            shaped = s2.compressed;

        if (general && anyTransistor)
        {
#if KORVANE_PACKS_CURVES
            if (general && packTransistor)
                shaped = packedTransistor (s2.driveInput, shaped);
            else
#endif
                shaped = transistor (s2.driveInput, shaped, transistorLanes, curves);
        }

        if (splitsTube (shape))
        {
#if KORVANE_PACKS_CURVES
            if constexpr (packsTube (shape))
                shaped = packedTubeEnd (s2.tube.halves[0], shaped);
            else
#endif
                shaped = finishTube<true> (s2.tube, shaped, tubeLanes, tubeAtZero);
        }

        if (shape == Shape::general && anyTube)
        {
#if KORVANE_PACKS_CURVES
            if (packTube)
                shaped = packedTube (s2.driveInput, shaped);
            else
#endif
                shaped = finishTube<false> (startTube (s2.driveInput), shaped, tubeLanes, tubeAtZero);
        }

        if (! splitsTube (shape) && anyTubeAtRest)
            shaped = select (tubeAtRestLanes, tubeAtZero, shaped);

        if (general && anyCompressor)
            shaped = compressors.process<Masked> (compressorGain, s2.driveInput, shaped, valid2);

        const Row contribution = (s2.band * driveComplement + shaped) * 0.1;
        out = s2.bandInput + contribution;

        if (general && anySolo)
        {
            const Row soloIn = shiftIn (s3Solo, 0.0, 0.0);
            s3Solo = s2Solo;
            s2Solo = select (soloLanes, s1Solo + contribution, s1Solo);
            s1Solo = soloIn;
        }

        if (metering)
        {
            // What the drive model added beyond the clean band, left then right.
            const Row deviation = contribution - 0.1 * s2.band;
            const Row squares = deviation * deviation;
            const Row crossed = swapHalves (squares);

            // The meters are floats: each frame's sum is rounded to one. The
            // row holds the sum as it came and rounds it when the next frame
            // adds to it (savePipeline rounds the last). The values are the
            // same, and the two conversions are off the end of the step's
            // longest chain, at whose end the squares come.
            // Only lanes 0-3 are read back, so a row of two or more registers
            // leaves its right half alone.
            for (int k = 0; k < (regs > 1 ? regs / 2 : 1); ++k)
            {
                const V sum = widen (__builtin_convertvector (meters.v[k], FV)) + squares.v[k] + crossed.v[k];
                meters.v[k] = Masked ? (valid2.v[k] ? sum : meters.v[k]) : sum;
            }
        }
    }

    template <bool general>
    KORVANE_INLINE void finish (int frame, Pair x, Pair solo, const ChainRun& run) noexcept
    {
        const Pair y = lowCutB0 * x + lowCutB1 * lowCutX1 + lowCutFeedback * lowCutY1;
        lowCutX1 = x;
        lowCutY1 = y;
        highCut = highCutComplement * highCut + highCutCoefficient * y;

        // The solo mix level, 0.3162 as a float.
        constexpr double soloGain = static_cast<double> (0.3162f);
        const Pair out = (general && anySolo ? solo * soloGain : highCut) * run.outputGain[frame];
        run.outLeft[frame] = static_cast<float> (out[0]);

        if (! general || run.outRight != nullptr)
            run.outRight[frame] = static_cast<float> (out[1]);
    }
};

KORVANE_INLINE void loadPipeline (Pipeline& p, const ChainLanes& l, const ChainRun& run) noexcept
{
    p.isolation.load (l.isoB0, l.isoB1, l.isoB2, l.isoA1, l.isoA2, l.isoX1, l.isoX2, l.isoY1, l.isoY2, l.isoActive,
                      l.allIsoActive);
    p.gain.load (l.gainB0, l.gainB1, l.gainB2, l.gainA1, l.gainA2, l.gainX1, l.gainX2, l.gainY1, l.gainY2, l.gainActive,
                 l.allGainActive);
    p.curves = { l.transistorCeiling, l.transistorFloor };
    p.tubeAtZero = splatRow (l.tubeAtZero);
    p.driveSquared = loadBand (l.driveSquared);
    p.driveComplement = loadBand (l.driveComplement);
    p.transistorLanes = loadBandMask (l.transistor);
    p.tubeLanes = loadBandMask (l.tube);
    p.tubeAtRestLanes = loadBandMask (l.tubeAtRest);
    p.soloLanes = loadBandMask (l.soloed);
    p.anyTransistor = l.anyTransistor;
    p.anyTube = l.anyTube;
    p.anyTubeAtRest = l.anyTubeAtRest;
    p.anyCompressor = l.anyCompressor;
    p.anySolo = l.anySolo;
#if KORVANE_PACKS_CURVES
    p.packTransistor = packingOf (l.transistor, p.transistorPacking);
    p.packTube = packingOf (l.tube, p.tubePacking);
#endif

    alignas (32) float gains[8], driveMakeUp[8];
    alignas (64) double release[8];

    for (int e = 0; e < 8; ++e)
    {
        const int band = 3 - e % 4;
        const float* const owned = run.compressorGains[band];
        gains[e] = owned != nullptr ? owned[e / 4] : 0.5f; // the lanes without a compressor keep theirs unused
        const float w = run.drive[band];
        driveMakeUp[e] = w * w + 1.0f;
        release[e] = static_cast<double> (l.release[e]);
    }

    auto& c = p.compressors;
    c.runningGain = loadFloats (gains);
    c.threshold = loadFloatBand (l.threshold);
    c.attack = loadFloatBand (l.attack);
    c.release = loadBand (release);
    c.gainScale = loadFloatBand (l.gainScale);
    c.gainOffset = loadFloatBand (l.gainOffset);
    c.makeUp = loadFloatBand (l.makeUp);
    c.driveMakeUp = loadFloatBand (driveMakeUp);
    c.plainScale = loadFloatBandMask (l.plainScale);
    c.lanes = loadBandMask (l.compressor);
    c.floatLanes = narrow (c.lanes);

    p.metering = run.meterAccumulates;
    alignas (64) double energy[8] {};
    if (p.metering)
        for (int e = 0; e < 4; ++e)
            energy[e] = static_cast<double> (run.meterEnergy[3 - e]);
    p.energy = load (energy);

    p.lowCutX1 = Pair { l.lowCutX1[0], l.lowCutX1[1] };
    p.lowCutY1 = Pair { l.lowCutY1[0], l.lowCutY1[1] };
    p.highCut = Pair { l.highCutState[0], l.highCutState[1] };
    p.lowCutB0 = Pair { l.lowCutB0, l.lowCutB0 };
    p.lowCutB1 = Pair { l.lowCutB1, l.lowCutB1 };
    p.lowCutFeedback = Pair { l.lowCutFeedback, l.lowCutFeedback };
    p.highCutCoefficient = Pair { l.highCutCoefficient, l.highCutCoefficient };
    p.highCutComplement = Pair { l.highCutComplement, l.highCutComplement };
}

KORVANE_INLINE void savePipeline (const Pipeline& p, ChainLanes& l, const ChainRun& run) noexcept
{
    p.isolation.save (l.isoX1, l.isoX2, l.isoY1, l.isoY2);
    p.gain.save (l.gainX1, l.gainX2, l.gainY1, l.gainY2);

    alignas (32) float gains[8];
    storeFloats (gains, p.compressors.runningGain);

    for (int e = 0; e < 8; ++e)
        if (float* const owned = run.compressorGains[3 - e % 4]; owned != nullptr)
            owned[e / 4] = gains[e];

    if (p.metering)
    {
        // The last frame's sum, rounded as the next frame would (see endStage2).
        alignas (64) double energy[8];
        store (energy, toDouble (toFloat (p.energy)));

        for (int e = 0; e < 4; ++e)
            run.meterEnergy[3 - e] = static_cast<float> (energy[e]);
    }

    for (int channel = 0; channel < 2; ++channel)
    {
        l.lowCutX1[channel] = p.lowCutX1[channel];
        l.lowCutY1[channel] = p.lowCutY1[channel];
        l.highCutState[channel] = p.highCut[channel];
    }
}

/** Reads true when the owner wants the run to stop before the next frame. */
KORVANE_INLINE bool stopRequested (const ChainRun& run) noexcept
{
    return run.stopRequest != nullptr && run.stopRequest->load (std::memory_order_relaxed);
}

/** The steps with every lane busy, from step s while frames remain to be
    admitted, two at a time (the section history swaps fields at every step
    and is back in place after two). Returns the next step; `admitted` drops
    to it when the run stops early. */
template <Shape shape>
int runBusySteps (Pipeline& p, int s, int& admitted, const ChainRun& run) noexcept
{
    const auto busyStep = [&] (auto swapped) __attribute__ ((always_inline)) {
        // A compiler barrier, no instruction: the step reads the pipeline from
        // memory afresh. Without it GCC hoists loop-invariant rows out of the
        // loop and, short of registers with AVX2 and SSE2, keeps them in stack
        // slots it copies in and out; as an out-of-line call the step paid for
        // the call instead. Without it SSE2's defaults took 165.1 against
        // 103.1 cycles a frame in llvm-mca's Zen 3 model and 18 % longer
        // timed, its Tube and compressors 9 to 15 % longer.
        asm volatile ("" ::: "memory");
        const double d = run.inputGain[s];
        p.step<false, decltype (swapped)::value, shape> (s, admitted, static_cast<double> (run.inLeft[s]) * d,
                                                         static_cast<double> (run.inRight[s]) * d, run);
        ++s;
    };

    while (s < admitted)
    {
        if (stopRequested (run))
        {
            admitted = s;
            break;
        }

        busyStep (std::false_type {});

        if (s == admitted || stopRequested (run))
        {
            admitted = s;
            putHistoryInPlace (p.isolation);
            putHistoryInPlace (p.gain);
            break;
        }

        busyStep (std::true_type {});
    }

    return s;
}

#if KORVANE_KERNEL_WIDTH == 4
/** The same for the busy steps of runs with every section active
    (runActiveSteps), where the general shape also gains from it (AVX2:
    1.5 % fewer instructions, no slower), and Tube's loses 5 to 10 % of its
    speed without it. */
constexpr bool activeStepsBeginWithStage2 (Shape shape) noexcept
{
    return beginsWithStage2 (shape) || shape == Shape::general;
}

/** The sections' history from two frames back, which a busy step of a run
    with every section active reads once and replaces (see runActiveSteps). */
struct OlderHistory
{
    Row isolationX2, isolationY2, gainX2, gainY2;
};

/** A row of sections, every one active, on x: the newer history (x1, y1) as
    the caller holds it, the older (x2, y2) as OlderHistory does. */
KORVANE_INLINE Row runActiveSections (const SectionRow& c, Row& x1, Row& y1, Row& x2, Row& y2, const Row& x) noexcept
{
    Row y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;

    if (__builtin_expect (! allLanes (below (magnitude (y), runawayLimit)), 0))
    {
        const MaskRow out = runaway (y);
        const auto mended = dropRunaways ({ y, x1, x2, y1, y2 }, x, acrossChannels (c.b0), laneBits (out | swapHalves (out)));
        y = mended.y;
        x1 = mended.x1;
        x2 = mended.x2;
        y1 = mended.y1;
        y2 = mended.y2;
    }

    x2 = x1;
    y2 = y1;
    x1 = x;
    y1 = y;
    return y;
}

/** The busy steps of a run in which every section is active and no band
    soloed, from step s while frames remain to be admitted: the same steps as
    runBusySteps, shaped for a register file that cannot hold every row
    (AVX2's sixteen). S1's input and result are then the isolation sections'
    newest history, and S3's result the gain sections', so only the newest
    history, S2's result, the meters and the running gains are held from step
    to step; the settings, the older history and the cuts are read from
    memory where they are used. Returns the next step; `admitted` drops to it
    when the run stops early. */
template <Shape shape>
int runActiveSteps (Pipeline& p, int s, int& admitted, const ChainRun& owners) noexcept
{
    // What the rows hold is as described only once the pipeline has filled
    // with frames in every lane, which a run of fewer frames never does.
    if (s >= admitted)
        return s;

    // The lines and gains in registers too (the stop request's atomic load
    // would otherwise have them read afresh from the owner's run at every step).
    const ChainRun run = owners;

    constexpr bool general = shape == Shape::general;
    constexpr bool s2AroundTheRest = activeStepsBeginWithStage2 (shape);

    Row isolationX1 = p.isolation.x1, isolationY1 = p.isolation.y1, gainX1 = p.gain.x1, gainY1 = p.gain.y1;
    Row s2Out = p.s2Out, energy = p.energy;
    FloatRow compressorGain = p.compressors.runningGain;
    OlderHistory older { p.isolation.x2, p.isolation.y2, p.gain.x2, p.gain.y2 };

    const auto step = [&] () __attribute__ ((always_inline)) {
        // No instruction: the compiler takes the pointers for new, so that
        // it reads what they point to at every step, as operands of the
        // arithmetic, and keeps its registers for the rows held above.
        // Without it the defaults took 53.8 against 36.9 cycles a frame in
        // the Zen 3 model and 20 % longer timed, Tube 16 % and 6 %.
        Pipeline* q = &p;
        OlderHistory* o = &older;
        asm volatile ("" : "+r"(q), "+r"(o));

        const MaskRow busy {}; // unused: every lane holds a frame
        const double d = run.inputGain[s];
        const double left = static_cast<double> (run.inLeft[s]) * d, right = static_cast<double> (run.inRight[s]) * d;

        typename Pipeline::Stage2 s2;
        if constexpr (s2AroundTheRest)
            s2 = q->beginStage2<false, shape> (isolationX1, isolationY1, compressorGain, busy);

        q->finish<general> (s - lag, lastLanes (gainY1), Pair {}, run);
        const Row x = shiftIn (gainY1, left, right);

        // S3, then S2 (or its end), then S1, as in Pipeline::step.
        runActiveSections (q->gain, gainX1, gainY1, o->gainX2, o->gainY2, s2Out);

        if constexpr (! s2AroundTheRest)
            q->endStage2<false, shape> (q->beginStage2<false, shape> (isolationX1, isolationY1, compressorGain, busy), busy,
                                        s2Out, energy, compressorGain);

        runActiveSections (q->isolation, isolationX1, isolationY1, o->isolationX2, o->isolationY2, x);

        if constexpr (s2AroundTheRest)
            q->endStage2<false, shape> (s2, busy, s2Out, energy, compressorGain);

        ++s;
    };

    // Two steps to a pass of the loop let the compiler alternate the
    // registers of the newest history instead of moving them at every step.
    // The general shape has too few registers left for it to pay. Tube-only
    // steps gain from it since they carry one row fewer (see beginStage2):
    // 8 fewer instructions a step, 3 % fewer cycles in llvm-mca's Zen 3,
    // Skylake and Haswell models.
    constexpr bool twoAtATime = shape == Shape::plain || shape == Shape::tubeOnlyCurves || shape == Shape::tubeOnlyPacked;

    while (s < admitted)
    {
        if (stopRequested (run))
        {
            admitted = s;
            break;
        }

        step();

        if constexpr (twoAtATime)
        {
            if (s == admitted)
                break;

            if (stopRequested (run))
            {
                admitted = s;
                break;
            }

            step();
        }
    }

    p.isolation.x1 = p.s1In = isolationX1;
    p.isolation.y1 = p.s1Out = isolationY1;
    p.gain.x1 = gainX1;
    p.gain.y1 = p.s3Out = gainY1;
    p.isolation.x2 = older.isolationX2;
    p.isolation.y2 = older.isolationY2;
    p.gain.x2 = older.gainX2;
    p.gain.y2 = older.gainY2;
    p.s2Out = s2Out;
    p.energy = energy;
    p.compressors.runningGain = compressorGain;
    return s;
}
#endif

/** The busy steps in the run's shape: runActiveSteps where every section is
    active, on AVX2, where it measured faster in every shape (thread CPU time
    per frame, 512-frame stereo runs through the LV2, every band at +6 dB and
    drive 0.5: defaults 0.90 against 1.02 x LSP's, Transistor 1.89 against
    1.96, Tube 1.80 against 1.92, compressors 1.56 against 1.73). AVX-512's
    thirty-two registers hold every row, and there a second loop in the
    kernel costs the general one its register allocation (the defaults
    measured a third slower); with SSE2's two doubles to a register it
    measured no faster (compressors and Transistor 2 to 4 % slower). */
template <Shape shape>
int runBusyStepsOf (Pipeline& p, int s, int& admitted, const ChainRun& run) noexcept
{
#if KORVANE_KERNEL_WIDTH == 4
    if (p.isolation.allActive && p.gain.allActive && ! p.anySolo)
        return runActiveSteps<shape> (p, s, admitted, run);
#endif

    return runBusySteps<shape> (p, s, admitted, run);
}

/** A run in `shape`: its busy steps in that shape; the masked steps that fill
    and drain the pipeline (24 of a 512-frame run's) in the general one, where
    a shape of their own measured at most 1 % faster. */
template <Shape shape>
int runInShape (Pipeline& p, const ChainRun& run) noexcept
{
    int admitted = run.numFrames;

    // Enters frame s (if there is one still to take) and advances every stage by one.
    const auto input = [&] (int s, double& left, double& right) {
        left = right = 0.0;

        if (s >= admitted)
            return;

        if (s > 0 && stopRequested (run))
        {
            admitted = s;
            return;
        }

        const double d = run.inputGain[s];
        left = static_cast<double> (run.inLeft[s]) * d;
        right = static_cast<double> (run.inRight[s]) * d;
    };

    int s = 0;
    double left, right;

    // Filling: the later lanes have no frame yet.
    for (; s < lag && s < admitted + lag; ++s)
    {
        input (s, left, right);
        p.step<true, false, Shape::general> (s, admitted, left, right, run);
    }

    s = runBusyStepsOf<shape> (p, s, admitted, run);

    // Draining: the frames in flight leave, no new ones enter.
    for (; s < admitted + lag; ++s)
    {
        input (s, left, right);
        p.step<true, false, Shape::general> (s, admitted, left, right, run);
    }

    return admitted;
}

/** What the run asks for, as the shape table reads it. */
KORVANE_INLINE RunDemand demandOf (const ChainLanes& lanes, const ChainRun& run) noexcept
{
    RunDemand d;
    d.stereo = run.outRight != nullptr;
    d.anySolo = lanes.anySolo;
    d.transistor = lanes.anyTransistor;
    d.tube = lanes.anyTube;
    d.compressor = lanes.anyCompressor;
#if KORVANE_PACKS_CURVES
    d.tubePacks = packable (lanes.tube);
#endif
    return d;
}

/** A run in `shape` where this kernel compiles it. */
template <Shape shape>
KORVANE_INLINE int runIfCompiled (Pipeline& p, const ChainRun& run) noexcept
{
    if constexpr (compiles (width, shape))
        return runInShape<shape> (p, run);
    else
        return 0; // never chosen here (shapeFor reads the same table)
}

int runKernel (ChainLanes& lanes, const ChainRun& run) noexcept
{
    Pipeline p;
    loadPipeline (p, lanes, run);

    const Shape shape = shapeFor (width, demandOf (lanes, run));
    lanes.lastShape = shape;

    int admitted = 0;

    switch (shape)
    {
        case Shape::plain:            admitted = runIfCompiled<Shape::plain> (p, run); break;
        case Shape::tubeOnlyCurves:   admitted = runIfCompiled<Shape::tubeOnlyCurves> (p, run); break;
        case Shape::tubeOnlyPacked:   admitted = runIfCompiled<Shape::tubeOnlyPacked> (p, run); break;
        case Shape::compressors:      admitted = runIfCompiled<Shape::compressors> (p, run); break;
        case Shape::general:          admitted = runIfCompiled<Shape::general> (p, run); break;
    }

    savePipeline (p, lanes, run);
    return admitted;
}

} // namespace

int KORVANE_KERNEL_ENTRY (ChainLanes& lanes, const ChainRun& run) noexcept
{
    return runKernel (lanes, run);
}
} // namespace korvane::pipelined
