#pragma once

// Runs the chain at 2, 4 or 8 times the host rate: each block is upsampled
// through a cascade of linear-phase half-band stages, processed, and brought
// back down through the same stages. Linear phase keeps the band-limited
// result exactly what the chain gives at the higher rate, only delayed, and
// makes that delay a whole number of host frames, which the host compensates.
//
// The stages are designed for the host rate: flat to 20 kHz at 44.1 and
// 48 kHz, images and aliases 110 dB down from the rate less 20 kHz (24.1 or
// 28 kHz); the 48 kHz design's share of the rate above. The latency follows
// the factor and the rate. Everything is allocated by the constructor, for
// the longest designs: choosing a factor or a rate allocates nothing.

#include "PipelinedChain.h"

#include <array>
#include <vector>

namespace korvane
{

class Oversampler
{
public:
    static constexpr int maxFactor = 8;
    static constexpr int maxStages = 3;

    /** Host frames that one upsample / downsample pair takes at most. */
    static constexpr int maxFrames = 256;

    /** The internal rate that no factor goes past. */
    static constexpr double maxInternalRate = 384000.0;

    Oversampler();

    /** 1, 2, 4 or 8; anything else is taken as 1. */
    static int validFactor (int factor) noexcept;

    /** The factor that runs for a wanted one at a host rate: halved until the
        internal rate is within maxInternalRate. */
    static int factorAtRate (int wanted, double hostRate) noexcept;

    /** The factor nearest a host's value for it (a control that may pass
        between the four, or beyond them): ties go to the lower, anything
        below 1 or not a number is 1, anything above 8 is 8. */
    static int nearestFactor (float value) noexcept;

    /** The round trip's delay in host frames at a factor and host rate (0 at 1). */
    static int latencyOf (int factor, double hostRate) noexcept;

    /** The most latencyOf gives for any factor and rate. */
    static int maxLatency() noexcept;

    /** Chooses the factor, designs for the host rate and clears every history.
        Allocates nothing, takes no lock and makes no system call. */
    void setFactor (int factor, double hostRate) noexcept;
    int getFactor() const noexcept { return factor; }

    /** Upsamples numFrames (1 .. maxFrames) host frames into the lines of
        numFrames * factor frames; right may be the left line again (mono). */
    void upsample (const float* left, const float* right, int numFrames) noexcept;

    /** The lines at the internal rate, for the chain to process in place. */
    float* internalLeft() noexcept { return lineLeft.data(); }
    float* internalRight() noexcept { return lineRight.data(); }

    /** Downsamples the lines back into numFrames host frames; right may be null (mono). */
    void downsample (float* left, float* right, int numFrames) noexcept;

    /** The half-band filter of a stage (0 is the one next to the host rate),
        as a full impulse response, for tests and measurements. */
    static std::vector<double> halfBandOf (int stage, double hostRate);

private:
    /** One half-band stage between rate R and 2R, both directions; stereo
        frames interleaved (left, right). */
    struct Stage
    {
        int halfLength = 0;                         // M: 2M taps in the filtered branch, centre at 2M - 1
        int delay = 0;                              // extra frames at rate R that make the total latency whole
        std::vector<float> upTaps, downTaps;        // the filtered branch, 2M taps each
        std::vector<float> upHistory;               // rate R input, history first
        std::vector<float> evenHistory, oddHistory; // rate 2R input split by phase

        int upHistoryFrames() const noexcept { return 2 * halfLength - 1 + delay; }
        int downHistoryFrames() const noexcept { return 2 * halfLength - 1; }
        void clear() noexcept;
    };

    std::array<Stage, maxStages> stages;
    std::vector<float> lineLeft, lineRight;
    std::vector<float> scratch;  // interleaved frames between the stages and the lines
    std::vector<float> filtered; // an upsampling stage's filtered branch
    int factor = 1;
    int numStages = 0;
    PipelinedChain::Isa isa = PipelinedChain::baseline; // which loops run

    void designStage (int index, double hostRate) noexcept;
    void filter (const float* input, const float* taps, int numTaps, int numOutputs, float* out) const noexcept;
    void upStage (Stage& stage, int inFrames, float* out) noexcept;
    void splitPhases (Stage& stage, const float* interleaved, int inFrames) noexcept;
    void downStage (Stage& stage, int outFrames, float* out) noexcept;
};

} // namespace korvane
