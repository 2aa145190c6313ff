#pragma once

// The equaliser's signal path, free of any host: four bands that each isolate
// their region, drive a share of it and bring it to its level, then the low cut
// and the high cut, with the drive meters. The processor maps its parameters to
// EqualiserSettings whenever they change and calls process once per frame.

#include "BandFilters.h"
#include "DriveMeters.h"
#include "DriveModels.h"
#include "EqualiserBand.h"
#include "PipelinedChain.h"
#include "StereoPair.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvane
{

/** One band's plain settings. */
struct BandSettings
{
    double frequency = 1000.0; // Hz
    double bandwidth = 1.0;    // octaves
    float levelDb = 0.0f;      // -12 .. +12
    int mode = tubeMode;       // drive mode index; past the named modes the band is clean
    float drive = 0.0f;        // drive amount W, 0 .. 1
    bool soloed = false;
};

/** Everything that shapes the sound, in plain units; band 0 is "Bass", 3 "Treble". */
struct EqualiserSettings
{
    std::array<BandSettings, 4> bands {};
    double lowCut = 5.0;      // Hz
    double highCut = 30000.0; // Hz
    bool enabled = true;
};

/** The internal gain of one frame: its linear factor and the reciprocal that
    undoes it at the output. */
struct FrameGain
{
    double internalGain = 1.0;
    double outputGain = 1.0;
};

class EqualiserCore
{
public:
    static constexpr size_t numBands = DriveMeters::numBands;

    /** The rate that the next update designs for. The running state carries over
        a change of rate, as it carries over any change of settings. */
    void prepare (double processingRate) noexcept { rate = processingRate; }

    /** Back to silence: filter histories cleared, compressor gains at their start.
        The designs, the settings and the meters stay. */
    void reset() noexcept;

    /** Takes new settings. Allocates nothing and keeps every filter's state;
        sections whose inputs did not change are not redesigned. */
    void update (const EqualiserSettings& settings) noexcept;

    /** When false, a frame passes untouched and nothing may advance. */
    bool isEnabled() const noexcept { return enabled; }

    /** One frame, (left, right), in double precision. Only while enabled.
        driveNow (band) gives a band's drive amount as it stands at that moment; a
        compressor asks for it when it runs, so that its make-up follows the drive
        at once, while the split into clean and driven share follows it at the
        next update. */
    template <typename DriveNow>
    [[gnu::always_inline]] inline StereoPair process (StereoPair input, FrameGain gain, DriveNow&& driveNow) noexcept
    {
        StereoPair signal = input * gain.internalGain;
        StereoPair solo {};
        bool anySolo = false;
        // Treble first, bass last; each band works on what the one before left.
        // Written out, so that every band index is a constant.
        std::array<StereoPair, numBands> deviations;
        deviations[3] = processBand (3, signal, solo, anySolo, driveNow);
        deviations[2] = processBand (2, signal, solo, anySolo, driveNow);
        deviations[1] = processBand (1, signal, solo, anySolo, driveNow);
        deviations[0] = processBand (0, signal, solo, anySolo, driveNow);
        static_assert (numBands == 4);

        signal = highCut.process (lowCut.process (signal));

        const StereoPair out = (anySolo ? solo * soloGain : signal) * gain.outputGain;
        meters.addFrame (deviations);
        return out;
    }

    //==============================================================================
    /** Whether frames go through the pipelined chain in runs (processRun) instead
        of one at a time (process), and on which instruction set; one the
        processor lacks falls back to SSE2. Choose before the first frame: the
        two keep their filter states apart. */
    void setPipelined (bool shouldPipeline, PipelinedChain::Isa isa) noexcept;
    bool isPipelined() const noexcept { return pipelined; }
    PipelinedChain::Isa getPipelineIsa() const noexcept { return chain.getIsa(); }
    pipelined::Shape getLastRunShape() const noexcept { return chain.getLastShape(); }

    /** A run of frames through the pipelined chain, while enabled: `run` comes
        with its lines, gains, drives and stop request; the meters and the
        compressors' running gains are seen to here. The run may end early (at
        a change in how the meters count, or at the stop request); returns how
        many frames it took. */
    int processRun (ChainRun run) noexcept;

    //==============================================================================
    DriveMeters& getMeters() noexcept { return meters; }
    const DriveMeters& getMeters() const noexcept { return meters; }

    double getProcessingRate() const noexcept { return rate; }
    const PeakingBiquad& getIsolationSection (size_t band) const noexcept { return bands[band].isolation; }
    const PeakingBiquad& getGainSection (size_t band) const noexcept { return bands[band].gain; }
    const CompressorState& getFastCompressor (size_t band) const noexcept { return bands[band].fastCompressor; }
    const CompressorState& getSlowCompressor (size_t band) const noexcept { return bands[band].slowCompressor; }
    const LowCutFilter& getLowCut() const noexcept { return lowCut; }
    const HighCutFilter& getHighCut() const noexcept { return highCut; }

    /** The solo mix level, 0.3162 as a float. */
    static constexpr double soloGain = static_cast<double> (0.3162f);

private:
    std::array<EqualiserBand, numBands> bands;
    LowCutFilter lowCut;
    HighCutFilter highCut;
    DriveMeters meters;
    double rate = 96000.0;
    bool enabled = true;

    PipelinedChain chain;
    bool pipelined = false;

    template <typename DriveNow>
    [[gnu::always_inline]] inline StereoPair shape (size_t b, StereoPair driveInput, DriveNow& driveNow) noexcept
    {
        auto& band = bands[b];

        // Inlined into the band loop, so that the compressors keep the frame in
        // registers. With the drive at 0 both curves have their input at exactly 0,
        // where their output is known without calling into libm.
        switch (band.mode)
        {
            case transistorMode:     return isZero (driveInput) ? driveInput : drive::transistor (driveInput);
            case tubeMode:           return isZero (driveInput) ? splat (drive::tubeAtZero) : drive::tube (driveInput);
            case fastCompressorMode: return band.fastCompressor.process (driveInput, driveNow (b));
            case slowCompressorMode: return band.slowCompressor.process (driveInput, driveNow (b));
            default:                 return driveInput; // the mode steps past the named modes leave the band clean
        }
    }

    /** Runs one band on the signal; returns what its drive model added beyond the clean band. */
    template <typename DriveNow>
    [[gnu::always_inline]] inline StereoPair processBand (size_t b, StereoPair& signal, StereoPair& solo, bool& anySolo,
                                                          DriveNow& driveNow) noexcept
    {
        auto& band = bands[b];

        // The band's region: ten times what the +12 dB section adds to the signal.
        const StereoPair isolated = __builtin_expect (band.isolation.isActive(), true) ? band.isolation.process (signal) : signal;
        const StereoPair region = (isolated - signal) * 10.0;
        const StereoPair shaped = shape (b, region * band.driveSquared, driveNow);
        const StereoPair contribution = (region * band.driveComplement + shaped) * 0.1;

        signal = signal + contribution;

        if (band.soloed)
        {
            anySolo = true;
            solo = solo + contribution;
        }

        if (band.gain.isActive())
            signal = band.gain.process (signal);

        return contribution - 0.1 * region;
    }
};

} // namespace korvane
