#pragma once

// The equaliser's signal path, free of any host: four bands that each isolate
// their region, drive a share of it and bring it to its level, then the low cut
// and the high cut, with the drive meters. The processor maps its parameters to
// EqualiserSettings whenever they change and calls process once per frame.

#include "BandFilters.h"
#include "DriveMeters.h"
#include "DriveModels.h"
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

/** What may change from one frame to the next: the internal gain's linear factor
    and its reciprocal, and each band's drive amount as it stands now (the
    compressors' make-up follows the drive at once, while the split between the
    clean and the driven share follows it at the next update). */
struct FrameControls
{
    double internalGain = 1.0;
    double outputGain = 1.0;
    std::array<float, 4> drive {};
};

class EqualiserCore
{
public:
    static constexpr size_t numBands = 4;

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

    /** One frame, (left, right), in double precision. Only while enabled. */
    StereoPair process (StereoPair input, const FrameControls& frame) noexcept
    {
        StereoPair signal = input * frame.internalGain;
        StereoPair solo {};
        bool anySolo = false;
        std::array<StereoPair, numBands> deviations;

        // Treble first, bass last; each band works on what the one before left.
#pragma GCC unroll 4
        for (size_t b = numBands; b-- > 0;)
            deviations[b] = processBand (b, signal, solo, anySolo, frame.drive[b]);

        signal = highCut.process (lowCut.process (signal));

        const StereoPair out = (anySolo ? solo * soloGain : signal) * frame.outputGain;
        meters.addFrame (deviations);
        return out;
    }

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
    struct Band
    {
        PeakingBiquad isolation, gain;
        CompressorState fastCompressor, slowCompressor;
        int32_t mode = 0;
        bool soloed = false;
        double driveSquared = 0.0, driveComplement = 0.0;
    };

    std::array<Band, numBands> bands;
    LowCutFilter lowCut;
    HighCutFilter highCut;
    DriveMeters meters;
    double rate = 96000.0;
    bool enabled = true;

    [[gnu::always_inline]] inline StereoPair shape (Band& band, StereoPair driveInput, float drive) noexcept
    {
        // Inlined into the band loop, so that the compressors keep the frame in
        // registers. With the drive at 0 both curves have their input at exactly 0,
        // where their output is known without calling into libm.
        switch (band.mode)
        {
            case transistorMode:     return isZero (driveInput) ? driveInput : drive::transistor (driveInput);
            case tubeMode:           return isZero (driveInput) ? splat (drive::tubeAtZero) : drive::tube (driveInput);
            case fastCompressorMode: return band.fastCompressor.process (driveInput, drive);
            case slowCompressorMode: return band.slowCompressor.process (driveInput, drive);
            default:                 return driveInput; // the mode steps past the named modes leave the band clean
        }
    }

    /** Runs one band on the signal; returns what its drive model added beyond the clean band. */
    [[gnu::always_inline]] inline StereoPair processBand (size_t b, StereoPair& signal, StereoPair& solo, bool& anySolo,
                                                          float drive) noexcept
    {
        auto& band = bands[b];

        // The band's region: ten times what the +12 dB section adds to the signal.
        const StereoPair isolated = __builtin_expect (band.isolation.isActive(), true) ? band.isolation.process (signal) : signal;
        const StereoPair region = (isolated - signal) * 10.0;
        const StereoPair shaped = shape (band, region * band.driveSquared, drive);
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
